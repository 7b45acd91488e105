// Shows as effects: previews, the per-board and per-zone clocks, the status
// line, the thumbnail frame and a show played by a LightPlayer on a
// simulated K99.
#include <gtest/gtest.h>

#include "boards/key_activity.h"
#include "boards/key_map.h"
#include "boards/render_board.h"
#include "drivers/k99/k99_catalog.h"
#include "drivers/k99/sim/sim_k99.h"
#include "light_show/light_show_store.h"
#include "platform/threads/clock.h"
#include "platform/hid/sim_hid.h"
#include "platform/files/settings.h"
#include "player/light_player.h"

namespace ovik {
namespace {

namespace LS = LightShowStore;

// Two rows of six keys.
KeySlots fixtureKeys() {
    KeySlots keys;
    for (int i = 0; i < 12; ++i) {
        KeySlot k;
        k.slot = i;
        k.name = "K" + std::to_string(i);
        k.code = 4 + i;
        k.rect = Rect{double(i % 6) * 50, i < 6 ? 0.0 : 50.0, 45, 45};
        keys.push_back(k);
    }
    return keys;
}

// Two effects a light show may play that draw something and keep no state
// between frames (so a frame can be rendered again for comparison).
std::pair<std::string, std::string> twoPickable() {
    static const std::pair<std::string, std::string> two = [] {
        const KeySlots keys = fixtureKeys();
        std::vector<std::string> found;
        for (const auto& [name, e] : LS::pickable(false)) {
            auto at = [&](double t) {
                return e.renderT ? e.renderT(t, 1, keys, {}) : e.render(t, {}, {}, 1, keys);
            };
            const Frame f = at(3);
            (void)at(9);
            (void)at(1);
            if (f == at(3) && f != Frame(f.size(), 0) && at(9) == at(9)) found.push_back(name);
            if (found.size() == 2) break;
        }
        return std::pair{found.at(0), found.at(1)};
    }();
    return two;
}

ShowDef twoSegs(const std::string& trans, double trSec = 2) {
    const auto [a, b] = twoPickable();
    ShowDef d;
    d.name = "测试秀";
    d.segs = {{a, 10}, {b, 10}};
    d.fixed = true;
    d.trFixed = trans;
    d.trSec = trSec;
    return d;
}

class ShowPlay : public testing::Test {
  protected:
    void SetUp() override {
        LS::resetForTesting();
        LS::setWallClockForTesting(&wall);
        RenderContext::setBoard(std::nullopt);
        LS::setZoneRun(std::nullopt);
    }
    void TearDown() override {
        RenderContext::setBoard(std::nullopt);
        LS::setZoneRun(std::nullopt);
        LS::setWallClockForTesting(nullptr);
        LS::resetForTesting();
    }
    platform::FakeClock wall{1'000'000.0};
    const KeySlots keys = fixtureKeys();
};

TEST_F(ShowPlay, PreviewsAreRepeatableAndMakeNoRuns) {
    const auto fx = LS::make(twoSegs("wipe"));
    EXPECT_EQ(fx.name, "灯光秀:测试秀");
    EXPECT_TRUE(fx.ambient);
    EXPECT_EQ(fx.renderT(5, 1, keys, {}), fx.renderT(5, 1, keys, {}));
    RenderContext::setBoard("tb");
    (void)fx.renderT(5, 1, keys, {});  // a small time is a preview even on a player thread
    EXPECT_TRUE(LS::runKeys().empty());
}

TEST_F(ShowPlay, FadeMixesAndFlashLiftsToWhite) {
    // Preview time 9: the last 2 s of segment 0 blend into segment 1, p = 0.5.
    const auto d = twoSegs("fade");
    const auto& A = LS::pickable(false).at(d.segs[0].effect);
    const auto& B = LS::pickable(false).at(d.segs[1].effect);
    auto render = [&](const ReactiveEffect& e, double t) {
        return e.renderT ? e.renderT(t, 1, keys, {}) : e.render(t, {}, {}, 1, keys);
    };
    const Frame a = render(A, 9), b = render(B, 1);
    const Frame mix = LS::make(d).renderT(9, 1, keys, {});
    for (const auto& k : keys) {
        for (size_t c = 0; c < 3; ++c) {
            const size_t i = size_t(k.slot) * 3 + c;
            EXPECT_EQ(int(mix[i]), int(std::round((a[i] + b[i]) / 2.0))) << "byte " << i;
        }
    }
    // Uncovered slots keep the playing segment's bytes.
    EXPECT_EQ(mix[3 * 100], a[3 * 100]);

    // Flash at p = 0.42: t = 8 + 0.84.
    const Frame white = LS::make(twoSegs("flash")).renderT(8.84, 1, keys, {});
    for (const auto& k : keys) {
        for (size_t c = 0; c < 3; ++c) EXPECT_GE(white[size_t(k.slot) * 3 + c], 230);
    }
}

TEST_F(ShowPlay, MissingEffectsPlayBlackOrAreSkipped) {
    ShowDef gone;
    gone.name = "空";
    gone.segs = {{"没有这个灯效", 5}, {"也没有", 5}};
    const auto fx = LS::make(gone);
    for (double t : {0.5, 2.0, 6.0, 8.0}) {  // outside the transitions (their glow is white)
        EXPECT_EQ(fx.renderT(t, 1, keys, {}), Frame(KeyMap::slotCount * 3, 0));
    }
    // One missing segment among others is left out: 12 s in, the show
    // plays its last segment, not the missing one.
    ShowDef one = twoSegs("fade");
    one.segs.insert(one.segs.begin() + 1, {"没有这个灯效", 10});
    const auto fx1 = LS::make(one);
    RenderContext::setBoard("tb");
    (void)fx1.renderT(1.7e9, 1, keys, {});
    for (double t = 1; t <= 12; t += 1) (void)fx1.renderT(1.7e9 + t, 1, keys, {});
    EXPECT_EQ(LS::status("tb", fx1, std::nullopt),
              "正在放：第 2 段 · " + LS::title(one.segs[2].effect) + " · 4.0 秒");
}

TEST_F(ShowPlay, BoardAndZoneRunsKeepTheirOwnClocks) {
    const auto fx = LS::make(twoSegs("fade"));
    const double t0 = 1.7e9;
    RenderContext::setBoard("tb");
    (void)fx.renderT(t0, 1, keys, {});
    LS::setZoneRun("分区#0");
    (void)fx.renderT(t0, 1, keys, {});
    LS::setZoneRun("分区#1");
    (void)fx.renderT(t0, 1, keys, {});
    LS::setZoneRun(std::nullopt);
    EXPECT_EQ(LS::runKeys(),
              (std::vector<std::string>{"lights.tb", "lights.tb|分区#0", "lights.tb|分区#1"}));
}

TEST_F(ShowPlay, ClockAdvancesRestartsAndTells) {
    const auto d = twoSegs("fade");
    const auto fx = LS::make(d);
    const std::string title0 = LS::title(d.segs[0].effect);
    RenderContext::setBoard("tb");
    EXPECT_EQ(LS::status("tb", fx, std::nullopt), std::nullopt);  // not rendered yet
    const double t0 = 1.7e9;
    (void)fx.renderT(t0, 1, keys, {});
    EXPECT_EQ(LS::status("tb", fx, std::nullopt), "正在放：第 1 段 · " + title0 + " · 0.0 秒");
    (void)fx.renderT(t0 + 2, 1.5, keys, {});  // speed 1.5: 3 s into the show
    EXPECT_EQ(LS::status("tb", fx, std::nullopt), "正在放：第 1 段 · " + title0 + " · 3.0 秒");
    (void)fx.renderT(t0 + 1.96, 1, keys, {});  // jitter: no step back
    EXPECT_EQ(LS::status("tb", fx, std::nullopt), "正在放：第 1 段 · " + title0 + " · 3.0 秒");
    (void)fx.renderT(t0 + 4.96, 1, keys, {});
    (void)fx.renderT(t0 + 7.96, 1, keys, {});  // 9 s: in the fade
    EXPECT_EQ(LS::status("tb", fx, std::nullopt),
              "正在过渡：" + title0 + " → " + LS::title(d.segs[1].effect) + "（淡入淡出）");
    EXPECT_EQ(LS::status("tb", fx, 2), "单段预览：第 3 段 · 循环回到开头（淡入淡出）");
    (void)fx.renderT(t0 + 11.5, 1, keys, {});  // 3.5 s gap: a new run from the start
    EXPECT_EQ(LS::status("tb", fx, 2), "单段预览：第 3 段 · " + title0 + " · 0.0 秒（循环）");

    // Another show, or the music show of the same name, is not this board's.
    ShowDef m = d;
    m.music = true;
    EXPECT_EQ(LS::status("tb", LS::make(m), std::nullopt), std::nullopt);
    EXPECT_EQ(LS::status("other", fx, std::nullopt), std::nullopt);
    LS::restart("tb");
    EXPECT_TRUE(LS::runKeys().empty());
}

TEST_F(ShowPlay, RunsAreRebornAndPruned) {
    const auto fx = LS::make(twoSegs("fade"));
    RenderContext::setBoard("tb");
    const double t0 = 1.7e9;
    for (int i = 0; i < 5; ++i) {
        LS::setZoneRun("old#" + std::to_string(i));
        (void)fx.renderT(t0, 1, keys, {});
    }
    for (int i = 0; i < 28; ++i) {
        LS::setZoneRun("new#" + std::to_string(i));
        (void)fx.renderT(t0 + 10, 1, keys, {});
    }
    EXPECT_EQ(LS::runKeys().size(), 33u);
    LS::setZoneRun("last");
    (void)fx.renderT(t0 + 10, 1, keys, {});
    EXPECT_EQ(LS::runKeys().size(), 29u);
}

TEST_F(ShowPlay, StartsWithinTwoSecondsShareTheirSeed) {
    ShowDef d;
    d.name = "洗牌";
    for (const auto& [name, e] : LS::pickable(false)) {
        if (d.segs.size() < 6) d.segs.push_back({name, 5});
    }
    d.shuffle = true;
    const auto fx = LS::make(d);
    auto statuses = [&](const std::string& board, double from) {
        RenderContext::setBoard(board);
        std::vector<std::string> out;
        for (double t = 0; t < 60; t += 1) {
            (void)fx.renderT(from + t, 1, keys, {});
            out.push_back(LS::status(board, fx, std::nullopt).value_or("-"));
        }
        return out;
    };
    const auto a = statuses("a", 1.7e9);
    wall.advance(1.5);
    const auto b = statuses("b", 1.8e9);
    EXPECT_EQ(a, b);
    wall.advance(2.5);
    const auto c = statuses("c", 1.9e9);
    EXPECT_NE(a, c);
}

TEST_F(ShowPlay, ThumbnailOfMissingEffectsIsBlack) {
    ShowDef gone;
    gone.name = "空";
    gone.segs = {{"没有这个灯效", 5}};
    EXPECT_EQ(LS::compositeFrame(gone, keys, "tb"), Frame(KeyMap::slotCount * 3, 0));
    const auto d = twoSegs("fade");
    const Frame f = LS::compositeFrame(d, keys, "tb");
    EXPECT_EQ(f.size(), size_t(KeyMap::slotCount) * 3);
    EXPECT_EQ(LS::compositeFrame(d, keys, "tb"), f);
}

TEST(ShowOnK99, PlaysThroughTheLightPlayer) {
    LS::resetForTesting();
    platform::FakeClock clock;
    KeyActivity activity{clock};
    auto hid = platform::SimHid::create(clock);
    platform::ScopedHidService scoped{hid};
    sim::SimK99 rx(*hid, sim::SimK99::receiverProfile());
    const auto& board = catalog::k99();
    auto player = LightPlayer::make(board, LightPlayer::Env{&clock, &activity, false});
    RenderContext::setBoard(board->id);  // as the player thread does
    const auto fx = LS::make(twoSegs("fade"));
    player->play(fx);
    player->step();
    clock.advance(1.0);
    player->step();
    EXPECT_EQ(LS::runKeys(), std::vector<std::string>{"lights.k99"});
    const auto st = LS::status("k99", fx, std::nullopt);
    ASSERT_TRUE(st);
    EXPECT_TRUE(st->starts_with("正在放：第 1 段")) << *st;
    EXPECT_GT(rx.reportsWith(0xDD), 0);
    EXPECT_EQ(rx.badReports(), 0);
    EXPECT_EQ(player->state().lastSent().size(), size_t(KeyMap::slotCount) * 3);
    player->stop();
    RenderContext::setBoard(std::nullopt);
    LS::resetForTesting();
}

}  // namespace
}  // namespace ovik

namespace ovik {
namespace {

TEST(ShowThumbnail, LitSegmentsSplitTheBoardIntoStrips) {
    namespace LS = LightShowStore;
    LS::resetForTesting();
    // Two looks that light every key with a colour that does not move.
    const std::string a = "侧向扫动", b = "光晕·光谱";
    if (!LS::pickable(false).count(a) || !LS::pickable(false).count(b)) {
        GTEST_SKIP() << "the catalogue has no such looks";
    }
    // One row of 17 keys with centres 0, 10, ... 160.
    KeySlots keys;
    for (int i = 0; i < 17; ++i) keys.push_back({i, "K", 4 + i, Rect{i * 10 - 2.5, 0, 5, 5}});
    auto frameOf = [&](const std::string& n) {
        const auto& e = LS::pickable(false).at(n);
        return e.renderT ? e.renderT(1, 1, keys, {}) : e.render(1, {}, {}, 1, keys);
    };
    const Frame A = frameOf(a), B = frameOf(b);
    ShowDef d;
    d.name = "条";
    d.segs = {{a, 10}, {b, 10}};
    const Frame f = LS::compositeFrame(d, keys, "tb");
    for (size_t i = 0; i < 17; ++i) {
        for (size_t c = 0; c < 3; ++c) {
            const size_t p = i * 3 + c;
            const int expect = i < 8 ? A[p] : i > 8 ? B[p] : int(std::round((A[p] + B[p]) / 2.0));
            EXPECT_EQ(int(f[p]), expect) << "key " << i;
        }
    }
    // One such segment alone: its frame over the whole board.
    ShowDef one = d;
    one.segs = {{b, 10}};
    const Frame g = LS::compositeFrame(one, keys, "tb");
    EXPECT_EQ(Frame(g.begin(), g.begin() + 17 * 3), Frame(B.begin(), B.begin() + 17 * 3));
    // Renaming does not change the cache key; the board does.
    ShowDef renamed = d;
    renamed.name = "别名";
    EXPECT_EQ(LS::compositeFrame(renamed, keys, "tb"), f);
    LS::resetForTesting();
}

}  // namespace
}  // namespace ovik
