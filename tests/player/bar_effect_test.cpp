// Bar effects: the helpers, the catalogue's formulas at known points, the key
// preview and the thumbnail, and how the player sends or draws the bars.
#include "player/bar_effect.h"

#include <gtest/gtest.h>

#include <cmath>

#include "boards/render_board.h"
#include "chain_fixture.h"
#include "effects/meters.h"
#include "player_fixture.h"

namespace ovik::playertest {
namespace {

const BarEffect& named(const std::string& name) {
    for (const BarEffect& e : BarEffect::all()) {
        if (e.name == name) return e;
    }
    ADD_FAILURE() << "no bar effect " << name;
    return BarEffect::all().front();
}

// A press at key-map x (column col(x)) made at t, let go at `up` when given.
Press pressAt(double x, double t, std::optional<double> up = std::nullopt) {
    Press p;
    p.x = x;
    p.t = t;
    p.up = up;
    return p;
}

// The x of the middle of column c.
double colX(int c) {
    return (c + 0.5) * 655.0 / 18;
}

TEST(BarEffectHelpers, ColumnsHeightsAndTheHash) {
    EXPECT_EQ(BarEffect::col(0), 0);
    EXPECT_EQ(BarEffect::col(654), 17);
    EXPECT_EQ(BarEffect::col(700), 17);
    EXPECT_EQ(BarEffect::col(-5), 0);
    EXPECT_EQ(BarEffect::col(colX(7)), 7);

    const BarEffect fixed{"x", false, [](double, const Presses&, double) {
                              return std::vector<double>{0.08, 0.09, 0.5, 1.0, 1.7, -0.3, NAN};
                          }};
    EXPECT_EQ(fixed.heights(0, {}, 1), (Bars{0, 1, 3, 6, 6, 0, 0}));

    // The hash in unsigned 64-bit arithmetic; negative integers by their bits.
    struct Case {
        int64_t a, b;
        double v;
    };
    for (const Case c : {Case{0, 0, 0.0}, Case{1, 0, 0.5339}, Case{0, 1, 0.4461},
                         Case{3, 7, 0.8115}, Case{-1, 2, 0.9728}, Case{17, 123456789, 0.2021}}) {
        EXPECT_DOUBLE_EQ(BarEffect::rnd(c.a, c.b), c.v) << c.a << "," << c.b;
    }

    const std::vector<double> levels = BarEffect::cols([](int i) { return i * 0.1 - 0.3; });
    ASSERT_EQ(levels.size(), 18u);
    EXPECT_EQ(levels[0], 0.0);
    EXPECT_DOUBLE_EQ(levels[5], 0.2);
    EXPECT_EQ(levels[17], 1.0);
}

TEST(BarEffectCatalogue, ElevenEffectsMusicFirst) {
    const std::vector<std::string> names{"音乐频谱",       "波浪",       "双波对撞", "中心扩散",
                                         "扫描",           "心跳",       "弹跳雨",   "均衡器",
                                         "按键弹起(跟手)", "按键冲击波", "打字能量"};
    ASSERT_EQ(BarEffect::all().size(), names.size());
    for (size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(BarEffect::all()[i].name, names[i]);
        EXPECT_EQ(BarEffect::all()[i].music, i == 0) << names[i];
    }
    EXPECT_EQ(BarEffect::musicBar().name, "音乐频谱");
    // Off a player thread (thumbnails, previews) the music bars follow the
    // demo groove, so they move; on a player thread they follow the meter,
    // which hears nothing in tests.
    const Music demo = AudioMeter::demo(3);
    const std::vector<double> shown = BarEffect::musicBar().render(3, {}, 1);
    ASSERT_EQ(shown.size(), 18u);
    for (size_t i = 0; i < 18; ++i) EXPECT_DOUBLE_EQ(shown[i], demo.bands[i]) << i;
    EXPECT_NE(BarEffect::musicBar().heights(3, {}, 1), BarEffect::musicBar().heights(3.3, {}, 1));
    RenderContext::setBoard("f98");
    EXPECT_EQ(BarEffect::musicBar().heights(3, {}, 1), Bars(18, 0));
    RenderContext::setBoard(std::nullopt);
    // Every entry gives 18 levels in 0..1 at any time, speed and presses.
    const Presses some{pressAt(100, 4.9), pressAt(300, 4.0, 4.5), pressAt(600, 5.5)};
    for (const BarEffect& e : BarEffect::all()) {
        for (double t : {0.0, 1.3, 5.0, 1234.5}) {
            const std::vector<double> l = e.render(t, some, 1.7);
            ASSERT_EQ(l.size(), 18u) << e.name;
            for (double v : l) EXPECT_TRUE(v >= 0 && v <= 1) << e.name << " " << v;
        }
    }
}

TEST(BarEffectCatalogue, ProceduralEffectsAtKnownPhases) {
    // "波浪" at t = 0: 0.5 + 0.5 sin(0.55 i).
    const std::vector<double> wave = named("波浪").render(0, {}, 1);
    EXPECT_DOUBLE_EQ(wave[0], 0.5);
    EXPECT_EQ(named("波浪").heights(0, {}, 1)[0], 3);
    EXPECT_DOUBLE_EQ(wave[3], 0.5 + 0.5 * std::sin(1.65));
    // Speed scales the phase: t = 1 at speed 2 is t = 2 at speed 1.
    EXPECT_EQ(named("波浪").render(1, {}, 2), named("波浪").render(2, {}, 1));

    // "扫描" at t = 0 peaks at columns 8 and 9 (centre 8.5).
    const std::vector<double> scan = named("扫描").render(0, {}, 1);
    const auto peak = std::max_element(scan.begin(), scan.end()) - scan.begin();
    EXPECT_TRUE(peak == 8 || peak == 9);
    EXPECT_DOUBLE_EQ(scan[8], scan[9]);
    EXPECT_DOUBLE_EQ(scan[8], std::exp(-0.25 / 2.5));

    // "心跳" at the first beat (p = 0.08): the centre columns at full.
    const std::vector<double> beat = named("心跳").render(0.08 / 1.1, {}, 1);
    EXPECT_NEAR(beat[8], 1 - 0.65 * 0.5 / 9, 1e-9);
    EXPECT_NEAR(beat[0], 1 - 0.65 * 8.5 / 9, 1e-9);

    // "弹跳雨" column 0 at t = 0: phase 10 rnd(0, 7) = 2.198, drop 2, so
    // exp(-3.2 x 0.198) x (0.35 + 0.65 rnd(0, 2)) with rnd(0, 2) = 0.8922.
    EXPECT_NEAR(named("弹跳雨").render(0, {}, 1)[0],
                std::exp(-3.2 * 0.198) * (0.35 + 0.65 * 0.8922), 1e-9);
}

TEST(BarEffectCatalogue, KeyDrivenEffects) {
    // "按键弹起(跟手)": a held key in column 5 raises 5 fully, its neighbours
    // to 0.55 and 0.2; after release it falls with exp(-3.5 dt speed).
    const auto& follow = named("按键弹起(跟手)");
    const std::vector<double> held = follow.render(10, {pressAt(colX(5), 9)}, 1);
    const std::vector<double> expectHeld{0, 0, 0, 0.2, 0.55, 1, 0.55, 0.2, 0,
                                         0, 0, 0, 0,   0,    0, 0,    0,   0};
    EXPECT_EQ(held, expectHeld);
    const std::vector<double> fallen = follow.render(10, {pressAt(colX(5), 9, 9.8)}, 2);
    EXPECT_NEAR(fallen[5], std::exp(-3.5 * 0.2 * 2), 1e-12);

    // "按键冲击波": a ring 22 f columns out from the pressed column, fading
    // over f = 1.2; the column itself also flashes with exp(-6 f).
    const auto& shock = named("按键冲击波");
    const std::vector<double> ring = shock.render(1.0, {pressAt(colX(2), 0.9)}, 1);  // f = 0.1
    EXPECT_NEAR(ring[2],
                std::min(1.0, (1 - 0.1 / 1.2) * std::exp(-0.5 * 2.2 * 2.2) + std::exp(-0.6)),
                1e-12);
    EXPECT_NEAR(ring[4], (1 - 0.1 / 1.2) * std::exp(-0.5 * 0.2 * 0.2), 1e-12);
    EXPECT_EQ(shock.render(3.0, {pressAt(colX(2), 1.0)}, 1), std::vector<double>(18, 0.0));

    // "打字能量": no recent press is dark; 9 presses in the last 1.2 s give
    // full energy (E = 1); presses older than 1.2 s do not count.
    const auto& typing = named("打字能量");
    EXPECT_EQ(typing.render(10, {pressAt(100, 8.7)}, 1), std::vector<double>(18, 0.0));
    Presses nine;
    for (int i = 0; i < 9; ++i) nine.push_back(pressAt(100, 9.0 + 0.1 * i));
    const std::vector<double> full = typing.render(10, nine, 1);
    EXPECT_NEAR(full[9], 0.75 + 0.25 * std::sin(8.1 + 90), 1e-12);
    EXPECT_NEAR(full[0], 0.75 + 0.25 * std::sin(90) - 0.15, 1e-12);
}

// Six rows of keys, one per column: the preview lights each column from the
// bottom to its height, in the column's hue.
TEST(BarEffectPreview, LightsTheBottomRowsOfEachColumnInItsHue) {
    KeySlots keys;
    for (int row = 0; row < 6; ++row) {
        for (int c = 0; c < 18; c += 6) {  // columns 0, 6 and 12
            keys.push_back(
                KeySlot{row * 3 + c / 6, "k", 4, Rect{colX(c) - 10, 200.0 - row * 30, 20, 20}});
        }
    }
    Bars h(18, 0);
    h[0] = 3;
    h[6] = 6;
    const Frame f = BarEffect::preview(h, keys);
    for (int row = 0; row < 6; ++row) {
        EXPECT_EQ(px(f, row * 3 + 0), row < 3 ? (Px{255, 0, 0}) : (Px{0, 0, 0})) << row;
        // Column 6: hue 1/3, pure green.
        EXPECT_EQ(px(f, row * 3 + 1), (Px{0, 255, 0})) << row;
        EXPECT_EQ(px(f, row * 3 + 2), (Px{0, 0, 0})) << row;
    }
    // No keys, or keys all on one row: black.
    EXPECT_EQ(BarEffect::preview(h, {}), Frame(kFrameBytes, 0));
    EXPECT_EQ(BarEffect::preview(h, {KeySlot{0, "a", 4, Rect{0, 0, 10, 10}}}),
              Frame(kFrameBytes, 0));
    // A slot past the frame is skipped.
    keys.push_back(KeySlot{200, "far", 4, Rect{0, 200, 20, 20}});
    EXPECT_EQ(BarEffect::preview(h, keys).size(), kFrameBytes);
}

TEST(BarEffectPreview, ThumbnailOfTheShockwaveShowsItsRing) {
    // Keys in all 18 columns on six rows; the middle key of the list is held
    // from t = 1.1 and the heights are taken at 1.3: f = 0.2, a ring 4.4
    // columns out.
    KeySlots keys;
    for (int row = 0; row < 6; ++row) {
        for (int c = 0; c < 18; ++c) {
            keys.push_back(
                KeySlot{row * 18 + c, "k", 4, Rect{colX(c) - 5, 200.0 - row * 30, 10, 10}});
        }
    }
    const KeySlot& mid = keys[keys.size() / 2];  // row 3, column 0
    ASSERT_EQ(BarEffect::col(mid.rect.midX()), 0);
    const BarEffect& shock = named("按键冲击波");
    Press p;
    p.slot = mid.slot;
    p.x = mid.rect.midX();
    p.y = mid.rect.midY();
    p.t = 1.1;
    EXPECT_EQ(shock.demo(keys), BarEffect::preview(shock.heights(1.3, {p}, 1), keys));
    const Bars h = shock.heights(1.3, {p}, 1);
    EXPECT_EQ(h[4], 5);  // on the ring: (1 - 0.2/1.2) x exp(-0.5 x 0.4^2) = 0.77
    EXPECT_EQ(h[10], 0);
    EXPECT_EQ(BarEffect{}.demo({}), Frame(kFrameBytes, 0));
}

// ------------------------------------------------------------ in the player

TEST(PlayerBars, DrawnOnTheKeysWithBackgroundAndSaturationButNoBrightness) {
    ChainRig rig;
    LightPlayer& p = *rig.player;
    p.look().setBrightness(0.5);
    p.look().setSatOverride(0.0);
    p.look().setBaseBg(Rgb{0, 0, 90});
    p.play(BarEffect{"乐", true, [](double, const Presses&, double) {
                         std::vector<double> l(18, 0.0);
                         l[6] = 1.0;  // only column 6, to the top
                         return l;
                     }});
    p.step();
    EXPECT_TRUE(rig.link->bars.empty());
    ASSERT_EQ(rig.link->sent(), 1u);
    const Frame f = rig.lastFrame();
    // Key "6" (slot 15) is in column 6 on the top row: green, greyed by
    // saturation 0 to Y = 0.587 x 255 = 149.7, not dimmed by the brightness.
    EXPECT_EQ(px(f, 15), (Px{150, 150, 150}));
    // Dark keys take the music background (0, 0, 90), greyed to Y = 10.26.
    EXPECT_EQ(px(f, 1), (Px{10, 10, 10}));
    EXPECT_EQ(px(f, 16), (Px{10, 10, 10}));
    // No key on slot 4: black.
    EXPECT_EQ(px(f, 4), (Px{0, 0, 0}));
}

TEST(PlayerBars, SentAsBarsUnlessSomethingMustShowOnTheKeys) {
    ChainRig rig;
    LightPlayer& p = *rig.player;
    p.play(BarEffect{"全", false,
                     [](double, const Presses&, double) { return std::vector<double>(18, 0.5); }});
    p.step();
    ASSERT_EQ(rig.link->bars.size(), 1u);
    EXPECT_EQ(rig.link->bars[0], Bars(18, 3));
    EXPECT_EQ(rig.link->sent(), 0u);
    // A read-out shows for 1.6 s: the bars go over the keys meanwhile.
    p.look().showBrightOSD();
    p.step();
    EXPECT_EQ(rig.link->bars.size(), 1u);
    EXPECT_EQ(rig.link->sent(), 1u);
    rig.clock.advance(1.6);
    p.step();
    EXPECT_EQ(rig.link->bars.size(), 2u);
}

}  // namespace
}  // namespace ovik::playertest
