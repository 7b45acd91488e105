/*
 * Checks the list that refEffects() returns, first its names, order and flags, then the frames its
 * effects render on real board layouts. The frame tests pick an effect, often by name through
 * find, call renderT and read three colour bytes per key starting at 3 * slot. The stripe and
 * replay tests work out the expected bytes themselves from the cells of refCells and the RefCore
 * functions, so both sides must use the same layout and time. The last test compares frames
 * rendered on several threads with frames rendered beforehand on one.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "boards/key_map.h"
#include "effects/palettes.h"
#include "effects/showcase/ref_core.h"
#include "effects/showcase/ref_effects.h"
#include "effects/showcase/ref_looks.h"
#include "effects/showcase/ref_replay.h"

namespace ovik {
namespace {

// Names are compared byte for byte, including the middle dot. The first match wins and an unknown
// name gives nullptr.
const ReactiveEffect* find(const std::string& name) {
    for (const ReactiveEffect& e : refEffects()) {
        if (e.name == name) return &e;
    }
    return nullptr;
}

TEST(ShowcaseRefEffects, ListHoldsTheFamiliesInOrder) {
    std::vector<std::string> want = {"四色流纹·原版", "四色流纹·柔和"};
    for (const Palette& p : palettes()) want.push_back("四色流纹·" + p.name);
    for (const char* n :
         {"马卡龙", "莫兰迪", "复古", "电竞", "圣诞", "万圣", "海盐", "可可", "黑白", "玫瑰金"}) {
        want.push_back(std::string("四色流纹·") + n);
    }
    for (const char* n :
         {"日落光带·原版", "日落光带·平滑", "火焰跳动·原版", "火焰跳动·冰蓝火", "火焰跳动·紫焰"}) {
        want.push_back(n);
    }
    std::vector<std::string> got;
    for (const ReactiveEffect& e : refEffects()) {
        got.push_back(e.name);
        EXPECT_TRUE(e.ambient) << e.name;
        EXPECT_FALSE(e.music) << e.name;
        EXPECT_FALSE(e.screen) << e.name;
        EXPECT_TRUE(e.renderT) << e.name;
        EXPECT_TRUE(e.render) << e.name;
    }
    // Comparing vectors checks the order as well as the names; the set below would shrink if a
    // name occurred twice, and find could then reach only the first of the two.
    EXPECT_EQ(got, want);
    EXPECT_EQ(std::set<std::string>(got.begin(), got.end()).size(), got.size());
    // With the current 18 palettes.
    EXPECT_EQ(got.size(), 2 + palettes().size() + 10 + 2 + 3);
    EXPECT_EQ(palettes().size(), 18u);
    // The 18 palette effects follow the two fixed ones and so fill indices 2 to 19. Adding or
    // removing a palette shifts the second index and the count above.
    EXPECT_EQ(got[2], "四色流纹·光谱");
    EXPECT_EQ(got[19], "四色流纹·葡萄");
}

TEST(ShowcaseRefEffects, EveryEffectRendersALitFrameOnTheK99) {
    const KeySlots& keys = KeyMap::k99();
    ASSERT_FALSE(keys.empty());
    for (const ReactiveEffect& e : refEffects()) {
        SCOPED_TRACE(e.name);
        for (double t : {0.0, 3.7, 61.25}) {
            const Frame f = e.renderT(t, 1, keys, Transform{});
            // Three bytes for each of 128 slots. This must hold before the bytes are indexed by
            // slot below.
            ASSERT_EQ(f.size(), 384u);
            // The limit further down uses whole-number division and a strict comparison: 95 keys
            // would give 855 / 10 = 85, so at least 86 must be lit.
            const size_t lit =
                static_cast<size_t>(std::count_if(keys.begin(), keys.end(), [&](const KeySlot& k) {
                    const size_t i = static_cast<size_t>(3 * k.slot);
                    return f[i] + f[i + 1] + f[i + 2] > 0;
                }));
            // Every look lights the whole board (no key of the K99 is left out).
            EXPECT_GT(lit, keys.size() * 9 / 10) << t;
        }
    }
}

TEST(ShowcaseRefEffects, StripeEffectsUseTheirOwnPalettes) {
    // The effect of a stripe set shows that set's colours: at a key whose
    // cell shows stripe colour k purely, the colour is set colour k scaled.
    const KeySlots& keys = KeyMap::k99();
    const auto grid = refCells(keys);
    const ReactiveEffect* e = find("四色流纹·电竞");
    ASSERT_NE(e, nullptr);
    // Written out here rather than read from the effect, so a changed or swapped colour in the
    // effect's own set makes the comparison fail.
    const std::array<Rgb, 4> set = {RefCore::hex("#FF0040"), RefCore::hex("#00FF66"),
                                    RefCore::hex("#0080FF"), RefCore::hex("#FFE600")};
    const double t = 2.0;
    const Frame f = e->renderT(t, 1, keys, Transform{});
    int checked = 0;
    for (const KeySlot& k : keys) {
        const auto& entry = grid->bySlot[static_cast<size_t>(k.slot)];
        ASSERT_TRUE(entry.has);
        const Rgb want = RefCore::stripes(set, t, entry.cell.c, entry.cell.r);
        const size_t i = static_cast<size_t>(3 * k.slot);
        // The clamp covers colour values outside 0 to 1. The tolerance of 1 accepts either way of
        // turning a fraction into a byte: 127.6 may arrive as 127 or 128.
        EXPECT_NEAR(f[i], std::clamp(want.r * 255, 0.0, 255.0), 1.0) << k.name;
        EXPECT_NEAR(f[i + 1], std::clamp(want.g * 255, 0.0, 255.0), 1.0) << k.name;
        EXPECT_NEAR(f[i + 2], std::clamp(want.b * 255, 0.0, 255.0), 1.0) << k.name;
        ++checked;
    }
    EXPECT_EQ(checked, static_cast<int>(keys.size()));
    // A palette effect differs from the soft reference one.
    EXPECT_NE(find("四色流纹·光谱")->renderT(t, 1, keys, {}),
              find("四色流纹·柔和")->renderT(t, 1, keys, {}));
}

TEST(ShowcaseRefEffects, ReplayEffectsShowTheRecordedBytesOfTheNearestLed) {
    const KeySlots& keys = KeyMap::k99();
    const auto grid = refCells(keys);
    struct Case {
        const char* name;
        const std::optional<RefCore::Replay>* rec;
    };
    // The table holds pointers to the optionals, so no recording is copied. has_value() has to be
    // asserted before the double dereference.
    for (const Case& c : {Case{"四色流纹·原版", &RefCore::replay4c()},
                          Case{"日落光带·原版", &RefCore::replaySun()}}) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.rec->has_value());
        const RefCore::Replay& r = **c.rec;
        // A whole loop frame past the seam: no mixing, no interpolation.
        const int64_t frame = r.seam + 3;
        // Makes the playback time fall on a recorded frame: a seam of 12 at 25 fps gives frame 15
        // and t = 0.6. The recording must be longer than seam + 3 frames, because frame also
        // indexes r.rgb.
        const double t = static_cast<double>(frame) / r.fps;
        const Frame f = find(c.name)->renderT(t, 1, keys, Transform{});
        for (const KeySlot& k : keys) {
            const auto& cell = grid->bySlot[static_cast<size_t>(k.slot)].cell;
            const int64_t led = RefCore::replayIndex(r, cell.c, cell.r);
            // A negative index would turn into a huge offset in the cast below.
            ASSERT_GE(led, 0);
            // Frames lie back to back, with three bytes per LED. With 100 LEDs, frame 15 and LED 7
            // start at 3 * (1500 + 7) = 4521.
            const size_t src = static_cast<size_t>(3 * (frame * r.leds() + led));
            const size_t dst = static_cast<size_t>(3 * k.slot);
            EXPECT_EQ(f[dst], r.rgb[src]) << k.name;
            EXPECT_EQ(f[dst + 1], r.rgb[src + 1]) << k.name;
            EXPECT_EQ(f[dst + 2], r.rgb[src + 2]) << k.name;
        }
    }
}

TEST(ShowcaseRefEffects, MirroringTheBoardMirrorsTheLook) {
    // The sunset's rows flip with flipV: the bottom row turns dark red.
    const KeySlots& keys = KeyMap::k99();
    const ReactiveEffect* e = find("日落光带·平滑");
    ASSERT_NE(e, nullptr);
    const Frame plain = e->renderT(0, 1, keys, Transform{});
    // flipV turns row r into 5 - r, so Space takes the colour of the top row and Esc that of the
    // bottom row.
    const Frame flipped = e->renderT(0, 1, keys, Transform{false, true, false});
    for (const KeySlot& k : keys) {
        if (k.name != "Space" && k.name != "Esc") continue;
        // The + 1 selects the green byte, which is expected to be higher at the bottom of the
        // plain look than at the top.
        const size_t i = static_cast<size_t>(3 * k.slot + 1);
        if (k.name == "Space") {
            EXPECT_GT(plain[i], flipped[i]);
        } else {
            EXPECT_LT(plain[i], flipped[i]);
        }
    }
}

TEST(ShowcaseRefEffects, PlayerThreadsRenderTogetherAsTheyWouldAlone) {
    // Several boards (here: the K99 and the F98) render at once on their own
    // threads; the shared cell cache must give each the frame it gets alone.
    const std::vector<const KeySlots*> boards = {&KeyMap::k99(), &KeyMap::f98()};
    const ReactiveEffect* e = find("火焰跳动·原版");
    ASSERT_NE(e, nullptr);
    std::vector<Frame> alone;
    for (const KeySlots* keys : boards) alone.push_back(e->renderT(4.5, 1, *keys, Transform{}));
    // One list per thread, sized before any thread starts. Each thread appends only to its own
    // list, so the test needs no lock.
    std::vector<std::vector<Frame>> got(4);
    std::vector<std::thread> threads;
    for (size_t n = 0; n < got.size(); ++n) {
        // n is captured by value because the loop goes on changing it while the threads run.
        threads.emplace_back([&, n] {
            for (int i = 0; i < 20; ++i) {
                // Threads 0 and 2 render the K99, 1 and 3 the F98, so equal and different layouts
                // are both requested at the same time.
                got[n].push_back(e->renderT(4.5, 1, *boards[n % boards.size()], Transform{}));
            }
        });
    }
    // Joining comes before got is read, and a std::thread destroyed while still joinable would end
    // the program.
    for (std::thread& t : threads) t.join();
    for (size_t n = 0; n < got.size(); ++n) {
        for (const Frame& f : got[n]) EXPECT_EQ(f, alone[n % boards.size()]);
    }
}

}  // namespace
}  // namespace ovik
