// The FGG effect lists: names and flags, the key grid of a board, per-thread
// runs, live versus preview, speed and mirroring, and one render of every
// effect on the K99.
#include "effects/vendor/fgg_effects.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "boards/key_map.h"
#include "boards/render_board.h"
#include "boards/transform.h"
#include "effects/ambient_groups.h"
#include "effects/render_context.h"

namespace ovik {
namespace {

using FggCore::Grid;

// Runs the function on a new thread, whose runs start empty and which
// renders for no board unless the function says so.
void onFreshThread(const std::function<void()>& fn) {
    std::thread th(fn);
    th.join();
}

bool allDark(const Frame& f) {
    return std::all_of(f.begin(), f.end(), [](uint8_t b) { return b == 0; });
}

const ReactiveEffect& named(const std::string& name) {
    for (const auto* list : {&fggMusic(), &fggAmbient()}) {
        for (const ReactiveEffect& e : *list) {
            if (e.name == name) return e;
        }
    }
    ADD_FAILURE() << "no effect " << name;
    return fggAmbient().front();
}

TEST(FggEffects, ListsInOrderWithTheirFlags) {
    const auto& music = fggMusic();
    ASSERT_EQ(music.size(), 61u);
    EXPECT_EQ(music[0].name, "波形跳动·霓虹青");
    EXPECT_EQ(music[1].name, "中央律动·霓虹青");
    EXPECT_EQ(music[5].name, "S线律动·霓虹青");
    EXPECT_EQ(music[6].name, "波形跳动·霓虹紫");
    EXPECT_EQ(music[42].name, "波形跳动·霓虹彩虹");
    EXPECT_EQ(music[59].name, "S线律动·火焰红");
    EXPECT_EQ(music[60].name, "等离子闪电");
    EXPECT_NE(music[0].name.find("\xC2\xB7"), std::string::npos) << "U+00B7 joins mode and theme";
    for (size_t i = 0; i < 60; ++i) {
        const std::string want =
            std::string(FggCore::modes()[i % 6]) + "·" + fggThemes()[i / 6].name;
        EXPECT_EQ(music[i].name, want);
    }
    for (const ReactiveEffect& e : music) {
        EXPECT_TRUE(e.ambient && e.music && !e.screen) << e.name;
        EXPECT_TRUE(e.renderT && e.render) << e.name;
    }
    ASSERT_EQ(fggAmbient().size(), 1u);
    const ReactiveEffect& aurora = fggAmbient()[0];
    EXPECT_EQ(aurora.name, "霓虹极光");
    EXPECT_TRUE(aurora.ambient && !aurora.music && !aurora.screen);
}

// A simulation that paints key i in a colour made of its index and its
// canvas x, and counts its steps in blue.
class Painter : public FggCore::Sim {
  public:
    using Sim::Sim;
    void tick(std::span<const double>, double) override {
        ++steps;
        for (size_t i = 0; i < out.size(); ++i) {
            out[i] = {(static_cast<double>(i) + 1.5) / 255, g.pts[i].x / 1000, (steps + 0.5) / 255};
        }
    }
    int steps = 0;
};

ReactiveEffect painter(const std::string& name, bool music = false) {
    return fggEffect(name, music, [](const Grid& g) { return std::make_unique<Painter>(g); });
}

KeySlots row(std::vector<int64_t> leds) {
    KeySlots keys;
    for (size_t i = 0; i < leds.size(); ++i) {
        keys.push_back(KeySlot{leds[i], "k", 0, Rect{19.0 * static_cast<double>(i), 0, 18, 18}});
    }
    return keys;
}

TEST(FggEffects, EachKeyGetsItsOwnColourAtItsSlot) {
    onFreshThread([] {
        // Slots out of order, one twice (the later key wins) and one outside
        // the frame.
        const KeySlots keys = row({7, 2, 30, 2, 200});
        const Frame f = painter("fgg-test-paint").renderT(1000, 1, keys, Transform{});
        ASSERT_EQ(f.size(), kFrameBytes);
        EXPECT_EQ(f[3 * 7], 1);
        EXPECT_EQ(f[3 * 30], 3);
        EXPECT_EQ(f[3 * 2], 4);
        EXPECT_EQ(f[3 * 2 + 2], 93) << "a preview's first frame has taken 93 steps";
        int lit = 0;
        for (size_t s = 0; s < kFrameSlots; ++s) lit += f[3 * s] > 0 ? 1 : 0;
        EXPECT_EQ(lit, 3);
    });
}

TEST(FggEffects, MirroringMovesKeysOnTheGridButNotInTheFrame) {
    const KeySlots keys = row({0, 1, 2, 3, 4});
    const auto plain = fggGrid(keys, false, false);
    const auto flipped = fggGrid(keys, true, false);
    EXPECT_NE(plain->tag, flipped->tag);
    EXPECT_EQ(plain, fggGrid(keys, false, false)) << "built once per layout";
    for (size_t i = 0; i < keys.size(); ++i) {
        EXPECT_EQ(plain->pts[i].x + flipped->pts[i].x, 801) << i;
        EXPECT_EQ(plain->pts[i].y, flipped->pts[i].y) << i;
    }
    onFreshThread([&] {
        const ReactiveEffect e = painter("fgg-test-mirror");
        const Frame a = e.renderT(1000, 1, keys, Transform{});
        const Frame b = e.renderT(1000.1, 1, keys, Transform{true, false, false});
        // Key 0 still shows its own index; its place is now on the right.
        EXPECT_EQ(b[0], 1);
        EXPECT_EQ(a[1], static_cast<uint8_t>(plain->pts[0].x / 1000 * 255));
        EXPECT_EQ(b[1], static_cast<uint8_t>(flipped->pts[0].x / 1000 * 255));
        EXPECT_EQ(b[2], 93) << "a new grid restarts the simulation";
    });
}

// Layouts that agree on their key count and their first and last key but
// differ in between each get a grid of their own; an equal layout shares one.
TEST(FggEffects, OnlyEqualLayoutsShareTheGrid) {
    const KeySlots flat = row({10, 11, 12, 13, 14});
    const auto g = fggGrid(flat, false, false);
    ASSERT_EQ(g->rows.size(), 1u);
    EXPECT_FALSE(g->inHeart(2));

    // The middle key one row down: two rows, the lower one holding it alone.
    KeySlots dropped = flat;
    dropped[2].rect.y = 19;
    const auto d = fggGrid(dropped, false, false);
    EXPECT_NE(d, g);
    EXPECT_NE(d->tag, g->tag);
    ASSERT_EQ(d->rows.size(), 2u);
    ASSERT_EQ(d->rows[1].size(), 1u);
    EXPECT_EQ(d->rows[1][0].id, 2);
    EXPECT_EQ(g->pts[2].y, g->pts[0].y);
    EXPECT_GT(d->pts[2].y, d->pts[0].y);
    EXPECT_EQ(d->pts[1].y, d->pts[0].y);

    // The middle key is I (a heart key) instead of none.
    KeySlots recoded = flat;
    recoded[2].code = 12;
    const auto r = fggGrid(recoded, false, false);
    EXPECT_NE(r, g);
    EXPECT_TRUE(r->inHeart(2));

    // Another slot in the middle is another layout too; a copy is the same one.
    KeySlots renumbered = flat;
    renumbered[2].slot = 40;
    EXPECT_NE(fggGrid(renumbered, false, false), g);
    const KeySlots copy = flat;
    EXPECT_EQ(fggGrid(copy, false, false), g);
}

// A player thread names its board's keys as the thread's layout; what the
// effects keep of it is read again when it is set again, and any other list
// is drawn from its own keys meanwhile.
TEST(FggEffects, ThePlayersOwnLayoutDrawsAsAnyOther) {
    onFreshThread([] {
        KeySlots keys = row({7, 2, 30});
        const ReactiveEffect e = painter("fgg-test-layout");
        RenderContext::setLayout(&keys);
        const Frame a = e.renderT(1000, 1, keys, Transform{});
        EXPECT_EQ(a[3 * 7], 1);
        EXPECT_EQ(a[3 * 2], 2);
        EXPECT_EQ(a[3 * 30], 3);
        const auto grid = fggGrid(keys, false, false);
        EXPECT_EQ(grid, fggGrid(row({7, 2, 30}), false, false)) << "an equal list, one grid";

        // Another list while the layout is set: its own slots and grid.
        const KeySlots other = row({5, 6, 8, 9});
        const Frame b = e.renderT(1000.1, 1, other, Transform{});
        EXPECT_EQ(b[3 * 5], 1);
        EXPECT_EQ(b[3 * 9], 4);
        EXPECT_EQ(b[3 * 7], 0);
        EXPECT_NE(fggGrid(other, false, false), grid);

        // The layout changed in the middle and set again: the new slot, a
        // new grid.
        keys[1].slot = 40;
        RenderContext::setLayout(&keys);
        const Frame c = e.renderT(1000.2, 1, keys, Transform{});
        EXPECT_EQ(c[3 * 40], 2);
        EXPECT_EQ(c[3 * 2], 0);
        EXPECT_NE(fggGrid(keys, false, false), grid);
        EXPECT_EQ(fggGrid(keys, false, false), fggGrid(row({7, 40, 30}), false, false));

        // Cleared: the list is read as any other.
        keys[1].slot = 41;
        RenderContext::setLayout(nullptr);
        const Frame d = e.renderT(1000.3, 1, keys, Transform{});
        EXPECT_EQ(d[3 * 41], 2);
        EXPECT_EQ(d[3 * 40], 0);
    });
}

TEST(FggEffects, HeartKeysFollowTheBoardsHeartCodes) {
    // I (12) and right Alt (230) belong to the heart; A (4) does not.
    KeySlots keys = row({0, 1, 2});
    keys[0].code = 12;
    keys[1].code = 4;
    keys[2].code = 230;
    keys[0].rect.y = 0.25;  // a layout of its own
    const auto g = fggGrid(keys, false, false);
    EXPECT_TRUE(g->inHeart(0));
    EXPECT_FALSE(g->inHeart(1));
    EXPECT_TRUE(g->inHeart(2));
}

TEST(FggEffects, EachThreadAndBoardRunsItsOwnSimulation) {
    const KeySlots& keys = KeyMap::k99();
    const ReactiveEffect& aurora = named("霓虹极光");
    Frame fresh;
    onFreshThread([&] { fresh = aurora.renderT(5000, 1, keys, Transform{}); });
    ASSERT_FALSE(allDark(fresh));

    Frame busyFirst, busyLater, otherBoard;
    onFreshThread([&] {
        busyFirst = aurora.renderT(5000, 1, keys, Transform{});
        for (int i = 1; i <= 10; ++i) busyLater = aurora.renderT(5000 + 0.1 * i, 1, keys, {});
        // The same thread rendering for a board runs another simulation.
        RenderContext::setBoard("fgg-test-board");
        otherBoard = aurora.renderT(5001, 1, keys, Transform{});
        RenderContext::setBoard(std::nullopt);
    });
    EXPECT_EQ(busyFirst, fresh) << "a thread's first frame does not depend on other threads";
    EXPECT_NE(busyLater, fresh);
    // A board's player thread starts live at its first frame: no steps yet.
    EXPECT_TRUE(allDark(otherBoard));

    Frame meanwhile;
    onFreshThread([&] { meanwhile = aurora.renderT(5000, 1, keys, Transform{}); });
    EXPECT_EQ(meanwhile, fresh);
}

TEST(FggEffects, SpeedPacesOnlyTheAmbientEffect) {
    const KeySlots& keys = KeyMap::k99();
    auto run = [&](const ReactiveEffect& e, double speed) {
        Frame f;
        onFreshThread([&] {
            for (int i = 0; i <= 10; ++i) f = e.renderT(7000 + 0.2 * i, speed, keys, Transform{});
        });
        return f;
    };
    const ReactiveEffect& music = named("行音柱·霓虹绿");
    EXPECT_EQ(run(music, 0.05), run(music, 1));
    const ReactiveEffect& aurora = named("霓虹极光");
    EXPECT_NE(run(aurora, 0.05), run(aurora, 1));
    EXPECT_EQ(run(aurora, 0.01), run(aurora, 0.05)) << "0.05 is the slowest pace";
}

TEST(FggEffects, PlayerThreadHearsTheMeterAndShowsTheIdleHeartInSilence) {
    const KeySlots& keys = KeyMap::k99();
    const ReactiveEffect& heart = named("万键穿心·霓虹青");
    onFreshThread([&] {
        RenderContext::setBoard("fgg-test-live");
        // The meter of a player thread is silent while nothing is captured.
        Frame f;
        for (int i = 0; i <= 10; ++i) f = heart.renderT(9000 + 0.2 * i, 1, keys, Transform{});
        int lit = 0;
        for (size_t s = 0; s < kFrameSlots; ++s) {
            const uint8_t* p = &f[3 * s];
            if (p[0] + p[1] + p[2] == 0) continue;
            ++lit;
            EXPECT_EQ(p[0], 255) << "slot " << s;
            EXPECT_EQ(p[1], 45) << "slot " << s;
            EXPECT_EQ(p[2], 85) << "slot " << s;
        }
        EXPECT_GE(lit, 15) << "the heart figure";
        // After 5 s of silence the picture goes black.
        for (int i = 11; i <= 30; ++i) f = heart.renderT(9000 + 0.2 * i, 1, keys, Transform{});
        EXPECT_TRUE(allDark(f));
        RenderContext::setBoard(std::nullopt);
    });
}

TEST(FggEffects, EveryEffectLightsTheK99OnTheDemoSpectrum) {
    const KeySlots& keys = KeyMap::k99();
    std::vector<const ReactiveEffect*> all;
    for (const ReactiveEffect& e : fggMusic()) all.push_back(&e);
    all.push_back(&fggAmbient()[0]);
    onFreshThread([&] {
        for (const ReactiveEffect* e : all) {
            bool lit = false;
            // Two seconds of warm-up, then up to four more seconds of frames.
            for (int i = 0; i <= 60 && !lit; ++i) {
                const Frame f = e->renderT(20000 + 0.1 * i, 1, keys, Transform{});
                ASSERT_EQ(f.size(), kFrameBytes) << e->name;
                lit = i >= 20 && !allDark(f);
            }
            EXPECT_TRUE(lit) << e->name;
            const Frame plain = e->render(20006.1, {}, {}, 1, keys);
            EXPECT_EQ(plain.size(), kFrameBytes) << e->name;
        }
    });
}

TEST(FggEffects, NoKeysNoLight) {
    const Frame f = named("等离子闪电").renderT(1000, 1, {}, Transform{});
    EXPECT_EQ(f.size(), kFrameBytes);
    EXPECT_TRUE(allDark(f));
}

}  // namespace
}  // namespace ovik
