// The music looks of the ambient catalogue: names and order, the fixed looks
// against quiet and loud frames, and one render of every look.
#include "effects/music_ambient.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>

#include "boards/key_map.h"
#include "boards/mus_geo.h"
#include "boards/render_board.h"
#include "effects/color_routines.h"
#include "effects/palettes.h"

#include "support/on_board.h"

namespace ovik {
namespace {

using OnBoard = testing_support::RendersFor;

Music loudFrame(double v) {
    Music m;
    m.bands.fill(v);
    m.peaks.fill(v);
    for (auto& row : m.hist) row.fill(v);
    m.cols.fill(v);
    m.colPeaks.fill(v);
    for (auto& row : m.colHist) row.fill(v);
    m.level = m.bass = m.treble = v;
    return m;
}

double brightness(const Rgb& c) {
    return c.r + c.g + c.b;
}

// Total light of a look over the K99 keys for one frame.
double total(const MusicFn& f, const Music& m, double t) {
    const KeySlots& keys = KeyMap::k99();
    MusGeo::use(MusGeo::of(keys));
    const Rect box = MusGeo::current().box;
    double sum = 0;
    for (const KeySlot& k : keys) {
        const double x = (k.rect.midX() - box.x) / box.w;
        const double y = (k.rect.midY() - box.y) / box.h;
        sum += brightness(f(m, t, x, y, k));
    }
    return sum;
}

TEST(AmbientMusic, NamesAndOrder) {
    const auto& list = ambientMusic();
    ASSERT_EQ(list.size(), 333u);
    const auto& pal = palettes();
    ASSERT_EQ(pal.size(), 18u);
    std::vector<std::string> want;
    for (const Palette& p : pal) {
        want.push_back("频谱柱·" + p.name);
        want.push_back("节拍闪光·" + p.name);
    }
    for (const char* n : {"经典均衡器", "霓光频谱", "霓光频谱(流彩)", "频谱瀑布", "律动爱心",
                          "低音上涌", "律动星空", "律动火焰"}) {
        want.emplace_back(n);
    }
    want.emplace_back("柔光频谱·原版");
    for (const Palette& p : pal) want.push_back("柔光频谱·" + p.name);
    const char* block4[] = {"镜像频谱·", "声浪·",     "律动环绕·",     "冲击波·",
                            "节拍星火·", "能量核心·", "音量呼吸·",     "频谱彩光·",
                            "双向频谱·", "频谱圆环·", "底部能量核心·", "底部频谱圆环·",
                            "节拍涟漪·", "节拍扫光·", "节拍棋盘·"};
    for (const Palette& p : pal) {
        for (const char* prefix : block4) want.push_back(prefix + p.name);
    }
    ASSERT_EQ(want.size(), 333u);
    std::set<std::string> seen;
    for (size_t i = 0; i < list.size(); ++i) {
        EXPECT_EQ(list[i].name, want[i]) << i;
        EXPECT_TRUE(list[i].ambient && list[i].music) << i;
        EXPECT_FALSE(list[i].screen) << i;
        seen.insert(list[i].name);
    }
    EXPECT_EQ(seen.size(), 333u);
    EXPECT_EQ(list[2].name, "频谱柱·彩虹");
    EXPECT_EQ(&ambientMusic(), &list);  // built once
}

// In silence the bar looks stay dark, the heart glows at 0.45 and the stars
// still twinkle; with every level at 0.9 each look shows more light.
TEST(AmbientMusic, FixedLooksAnswerALouderFrame) {
    struct Case {
        FixedMusicLook look;
        bool darkInSilence;
    };
    const Case cases[] = {
        {FixedMusicLook::classicEq, true},  {FixedMusicLook::neon, true},
        {FixedMusicLook::neonFlow, true},   {FixedMusicLook::waterfall, true},
        {FixedMusicLook::heart, false},     {FixedMusicLook::bassSurge, false},
        {FixedMusicLook::starfield, false}, {FixedMusicLook::flame, true},
    };
    const Music quiet;
    Music loud = loudFrame(0.9);
    loud.beatAge = 0.05;
    loud.beatHit = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.look));
        const MusicFn f = fixedMusicLook(c.look);
        const double q = total(f, quiet, 10.3);
        if (c.darkInSilence) {
            EXPECT_EQ(q, 0);
        }
        EXPECT_GT(total(f, loud, 10.3), q + 1);
    }
}

TEST(AmbientMusic, ClassicEqualiserFillsRowsGreenToRedWithAPeakCap) {
    const MusicFn f = fixedMusicLook(FixedMusicLook::classicEq);
    MusGeo::use(MusGeo::k99());
    const int64_t R = MusGeo::current().rows;
    const KeySlot key{0, "k", 4, Rect{}};
    auto at = [&](const Music& m, int64_t row) {
        return f(m, 0, 0.5, static_cast<double>(row) / static_cast<double>(R - 1), key);
    };
    // A level of 1.5 rows: the bottom row full green, the next half-lit.
    Music m = loudFrame(1.5 / static_cast<double>(R));
    m.colPeaks.fill(0);
    m.peaks.fill(0);
    auto expectNear = [](const Rgb& got, const Rgb& want) {
        EXPECT_NEAR(got.r, want.r, 1e-9);
        EXPECT_NEAR(got.g, want.g, 1e-9);
        EXPECT_NEAR(got.b, want.b, 1e-9);
    };
    expectNear(at(m, R - 1), hsv(0.33, 1, 1));
    const Rgb green = hsv(0.33, 1, 1);
    const Rgb next = hsv(0.33 - 0.33 / static_cast<double>(R - 1), 1, 1);
    expectNear(at(m, R - 2), Rgb{next.r * 0.5, next.g * 0.5, next.b * 0.5});
    EXPECT_GT(next.r, green.r);  // redder one row up
    EXPECT_EQ(at(m, R - 3), Rgb{});
    // The top row is red at full level.
    expectNear(at(loudFrame(1), 0), Rgb{1, 0, 0});

    // A peak one row above the bar's top shows as a pale cap there only.
    Music capped = loudFrame(1.0 / static_cast<double>(R));  // bottom row only
    const double peak = 2.5 / static_cast<double>(R);        // row k = 2
    capped.colPeaks.fill(peak);
    capped.peaks.fill(peak);
    EXPECT_EQ(at(capped, R - 3), (Rgb{0.9, 0.9, 0.9}));
    EXPECT_EQ(at(capped, R - 2), Rgb{});
    // Two rows above the bar: too far, no cap.
    capped.colPeaks.fill(3.5 / static_cast<double>(R));
    capped.peaks.fill(3.5 / static_cast<double>(R));
    EXPECT_EQ(at(capped, R - 4), Rgb{});
}

TEST(AmbientMusic, NeonLooksKeepSeparateStatePerLook) {
    const KeySlots& keys = KeyMap::k99();
    const KeySlot& key = keys[10];
    const MusicFn neon = fixedMusicLook(FixedMusicLook::neon);
    const MusicFn flow = fixedMusicLook(FixedMusicLook::neonFlow);
    MusGeo::use(MusGeo::of(keys));
    OnBoard board("neon-sep");
    // The neon look eases its bottom key from dark; the flowing look starts
    // fresh on the loud frame.
    (void)neon(Music{}, 1, 0.5, 1, key);
    const Rgb eased = neon(loudFrame(0.9), 1.03, 0.5, 1, key);
    const Rgb fresh = flow(loudFrame(0.9), 1.03, 0.5, 1, key);
    EXPECT_LT(std::max({eased.r, eased.g, eased.b}), std::max({fresh.r, fresh.g, fresh.b}));
}

TEST(AmbientMusic, EveryLookRendersOnTheK99) {
    const KeySlots& keys = KeyMap::k99();
    const auto& list = ambientMusic();
    // Previews read the demo groove; sample a few moments so that beat looks
    // catch a beat and rings reach the keys.
    for (const ReactiveEffect& e : list) {
        SCOPED_TRACE(e.name);
        size_t lit = 0;
        for (double t : {3.0, 3.1, 3.25, 3.4}) {
            const Frame f = e.renderT(t, 1, keys, {});
            ASSERT_EQ(f.size(), kFrameBytes);
            lit += static_cast<size_t>(
                std::count_if(f.begin(), f.end(), [](uint8_t b) { return b > 8; }));
        }
        EXPECT_GT(lit, 0u);
    }
}

}  // namespace
}  // namespace ovik
