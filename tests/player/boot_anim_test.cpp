// The start-up animation settings and its per-player tracker: nothing is
// drawn, but a marked run keeps the read-out and the layer hint off the keys
// and sends bar effects over the keys until the next shipped frame.
#include "player/boot_anim.h"

#include <gtest/gtest.h>

#include "chain_fixture.h"
#include "player_fixture.h"

namespace ovik::playertest {
namespace {

class BootSettings : public ::testing::Test {
  protected:
    void TearDown() override {
        for (const char* k : {BootAnim::kEnabledKey, BootAnim::kStyleKey, BootAnim::kOnPlugKey,
                              BootAnim::kOnLaunchKey, BootAnim::kOnWakeKey}) {
            platform::settings().remove(k);
        }
    }
    LogCapture log;
};

TEST_F(BootSettings, TheSwitchIsStoredAndLoggedButAlwaysReadsOff) {
    BootAnim::setEnabled(true);
    EXPECT_TRUE(platform::settings().boolean(BootAnim::kEnabledKey, false));
    EXPECT_FALSE(BootAnim::enabled());
    BootAnim::setEnabled(false);
    EXPECT_EQ(log.count("[开机动画] 开机动画 → 开\n"), 1u);
    EXPECT_EQ(log.count("[开机动画] 开机动画 → 关\n"), 1u);
    EXPECT_FALSE(BootAnim::visible);
}

TEST_F(BootSettings, StyleIsLimitedToTheSevenStyles) {
    struct Case {
        std::optional<int64_t> stored;
        int64_t read;
    };
    for (const Case c : {Case{std::nullopt, 0}, Case{9, 6}, Case{-2, 0}, Case{3, 3}}) {
        if (c.stored) {
            BootAnim::setStyle(*c.stored);
        } else {
            platform::settings().remove(BootAnim::kStyleKey);
        }
        EXPECT_EQ(BootAnim::style(), c.read);
    }
    EXPECT_EQ(BootAnim::styles()[6], "心跳脉冲");
    EXPECT_EQ(BootAnim::text(BootAnim::Reason::wake), "唤醒");
}

TEST_F(BootSettings, WhenToPlayDefaultsToOn) {
    EXPECT_TRUE(BootAnim::onPlug());
    EXPECT_TRUE(BootAnim::onLaunch());
    EXPECT_TRUE(BootAnim::onWake());
    BootAnim::setOnWake(false);
    EXPECT_FALSE(BootAnim::onWake());
    EXPECT_TRUE(BootAnim::onPlug());
}

TEST(BootTracker, FollowsTheLinksConnectionAndTheComputersWakes) {
    platform::FakeClock clock(500.0);
    BootAnim::startObserving(clock);  // once per process: later players change nothing
    const double launched = BootAnim::launchAt();
    BootAnim::startObserving(clock);
    EXPECT_EQ(BootAnim::launchAt(), launched);

    BootAnim::Tracker t(clock);
    t.afterSend(false, "kb");
    EXPECT_EQ(t.downSince(), 500.0);
    clock.advance(3);
    t.afterSend(false, "kb");
    EXPECT_EQ(t.downSince(), 500.0);  // the first time it was seen down
    EXPECT_FALSE(t.everUp());

    BootAnim::noteWake(510.0);
    t.afterSend(true, "kb");
    EXPECT_TRUE(t.everUp());
    EXPECT_EQ(t.downSince(), 0);
    EXPECT_EQ(t.wakeSeen(), BootAnim::wake().seq);
    EXPECT_EQ(BootAnim::wake().at, 510.0);

    t.quietNow();
    EXPECT_TRUE(t.quiet());
    t.afterSend(true, "kb");
    EXPECT_FALSE(t.quiet());
}

TEST(BootTracker, GeometryIsRelativeToTheKeysBox) {
    // Three keys: left, right and bottom middle of a 100 x 50 box.
    const KeySlots keys{{7, "a", 4, Rect{0, 0, 20, 20}},
                        {8, "b", 5, Rect{80, 0, 20, 20}},
                        {9, "c", 6, Rect{40, 30, 20, 20}}};
    const BootAnim::Geo g(keys);
    EXPECT_EQ(g.ledSlots, (std::vector<int64_t>{7, 8, 9}));
    EXPECT_EQ(g.x, (std::vector<double>{0.1, 0.9, 0.5}));
    EXPECT_EQ(g.y, (std::vector<double>{0.2, 0.2, 0.8}));
    // Offsets from the middle with x scaled by 100 / 50: (-0.8, -0.3),
    // (0.8, -0.3), (0, 0.3); the first two are the farthest.
    EXPECT_DOUBLE_EQ(g.r[0], 1.0);
    EXPECT_DOUBLE_EQ(g.r[1], 1.0);
    EXPECT_DOUBLE_EQ(g.r[2], 0.3 / std::hypot(0.8, 0.3));
    EXPECT_DOUBLE_EQ(g.ang[2], std::atan2(0.3, 0.0));
}

// ------------------------------------------------------------ in the player

TEST(PlayerBoot, APreviewLastsUntilTheNextShippedFrameWhichIsTheEffectsOwn) {
    LogCapture log;
    ChainRig rig;
    BootAnim::setStyle(1);
    rig.player->play(fixedFx("底", Frame(kFrameBytes, 100), true));
    rig.player->previewBoot();
    EXPECT_TRUE(rig.player->bootRunning());
    rig.player->step();
    EXPECT_FALSE(rig.player->bootRunning());
    EXPECT_EQ(rig.lastFrame(), Frame(kFrameBytes, 100));
    EXPECT_EQ(log.count("[chainkb] 开机动画:中心绽放(原因:预览)\n"), 1u);
    platform::settings().remove(BootAnim::kStyleKey);
}

TEST(PlayerBoot, PlayStopAndHoldCancelAMarkedRun) {
    LogCapture log;
    ChainRig rig;
    const auto fx = fixedFx("底", Frame(kFrameBytes, 100), true);
    rig.player->play(fx);
    rig.player->previewBoot();
    rig.player->play(fx);  // the same effect again: the run stays
    EXPECT_TRUE(rig.player->bootRunning());
    rig.player->play(fixedFx("另一个", Frame(kFrameBytes, 1), true));
    EXPECT_FALSE(rig.player->bootRunning());
    rig.player->previewBoot();
    rig.player->stop();
    EXPECT_FALSE(rig.player->bootRunning());
    rig.player->previewBoot();
    (void)rig.player->hold("测试", 0);  // nobody steps the player: no wait
    EXPECT_FALSE(rig.player->bootRunning());
}

// A run marked between the start-up mix and the layer hint of a frame (the
// lights page may preview at any moment) keeps both the hint and the read-out
// off that frame; the next frame ends the run and shows them.
TEST(PlayerBoot, AMarkedRunGatesTheLayerHintAndTheReadout) {
    LogCapture log;
    ChainRig rig;
    LightPlayer& p = *rig.player;
    p.play(fixedFx("底", Frame(kFrameBytes, 100), true));
    rig.hint.press(1, 0x04, {{0x05, 0}}, rig.clock.now());
    p.look().showBrightOSD();
    // The first clock read after the link's hint is the one that times the
    // layer hint, after the start-up mix.
    rig.link->onHint = [&] { rig.clock.onRead = [&] { p.previewBoot(); }; };
    p.step();
    EXPECT_EQ(rig.lastFrame(), Frame(kFrameBytes, 100));
    EXPECT_TRUE(p.bootRunning());

    p.step();
    EXPECT_FALSE(p.bootRunning());
    const Frame f = rig.lastFrame();
    EXPECT_EQ(px(f, 10), (Px{40, 255, 90}));  // "1" of the read-out at brightness 1
    // The hint's first frame at level 0.025 / 0.2 (blend 0.043) of white over
    // 100, then 35 % of it under the read-out: 107 -> 37.
    EXPECT_EQ(px(f, 1), (Px{37, 37, 37}));
}

TEST(PlayerBoot, BarsAreDrawnOnTheKeysWhileARunIsMarked) {
    LogCapture log;
    ChainRig rig;
    rig.player->play(BarEffect{"测试", false, [](double, const Presses&, double) {
                                   return std::vector<double>(18, 1.0);
                               }});
    rig.player->previewBoot();
    rig.player->step();
    EXPECT_EQ(rig.link->sent(), 1u);
    EXPECT_TRUE(rig.link->bars.empty());
    EXPECT_FALSE(rig.player->bootRunning());
    rig.player->step();
    EXPECT_EQ(rig.link->sent(), 1u);
    EXPECT_EQ(rig.link->bars.size(), 1u);
}

}  // namespace
}  // namespace ovik::playertest
