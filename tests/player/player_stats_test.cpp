// The bookkeeping beside the frame step: press-to-send latency of the measured
// boards, and the scheduling and frame statistics under game load reduction.
// Every time is set on a fake clock; nothing sleeps.
#include <gtest/gtest.h>

#include "chain_fixture.h"
#include "player_fixture.h"

namespace ovik::playertest {
namespace {

// Ships one frame with the clock at exactly `at`.
void shipAt(ChainRig& rig, double at) {
    rig.clock.set(at);
    rig.player->step();
}

// Presses and lets go of the key on `slot` at `t`.
void tap(ChainRig& rig, int64_t slot, double t) {
    rig.player->keys.record(slot, 20 + 40.0 * double(slot), 138, t);
    rig.player->keys.lift(slot, t + 0.001);
}

// A board whose family asks for latency lines.
void measured(Board& b) {
    b.latencyStats = true;
}

TEST(PlayerLatency, OneLineAMinuteWithQuantilesOfLatencyAndFrameGaps) {
    LogCapture log;
    ChainRig rig("made68v2", false, {}, measured);
    rig.player->play(fixedFx("底", Frame(kFrameBytes, 0), true));
    const double t0 = rig.clock.now();
    shipAt(rig, t0);  // opens the minute
    tap(rig, 0, t0 + 0.990);
    shipAt(rig, t0 + 1.000);  // latency 10 ms; a gap of 1 s or more is not a frame gap
    tap(rig, 1, t0 + 1.010);
    shipAt(rig, t0 + 1.050);  // 40 ms; gap 50 ms
    tap(rig, 2, t0 + 1.070);
    tap(rig, 3, t0 + 1.080);
    shipAt(rig, t0 + 1.100);  // 30 and 20 ms; gap 50 ms
    shipAt(rig, t0 + 1.300);  // gap 200 ms
    shipAt(rig, t0 + 59.9);   // not a minute yet
    EXPECT_EQ(log.count("[卡顿]"), 0u);
    shipAt(rig, t0 + 60.0);  // gap 100 ms
    // Latencies sorted 10, 20, 30, 40: p50 is entry 2, p95 entry 3. Gaps
    // sorted 50, 50, 100, 200: the same entries.
    EXPECT_EQ(log.count("[卡顿] made68v2 按键到发出 1 分钟 4 次:p50 30ms、p95 40ms、最长 40ms;"
                        "出画面间隔 p50 100ms、p95 200ms、最长 200ms\n"),
              1u)
        << log.text();
    // A minute without presses writes nothing.
    shipAt(rig, t0 + 120.5);
    EXPECT_EQ(log.count("[卡顿]"), 1u);
}

TEST(PlayerLatency, OnlyMeasuredBoardsAndAtMost240Lines) {
    LogCapture log;
    for (const std::string id : {"chainkb", "kzzi-i98"}) {
        ChainRig rig(id, false, {}, [&id](Board& b) { b.latencyStats = id != "chainkb"; });
        rig.player->play(fixedFx("底", Frame(kFrameBytes, 0), true));
        const double t0 = rig.clock.now();
        shipAt(rig, t0);
        for (int m = 0; m < 245; ++m) {
            const double at = t0 + 60.0 * m + 30;
            tap(rig, m % 4, at);
            shipAt(rig, at + 0.02);
            shipAt(rig, t0 + 60.0 * (m + 1));
        }
    }
    EXPECT_EQ(log.count("[卡顿] chainkb"), 0u);
    EXPECT_EQ(log.count("[卡顿] kzzi-i98 按键到发出 1 分钟 1 次:p50 20ms"), 240u);
}

class PlayerGameEco : public ::testing::Test {
  protected:
    PlayerGameEco() {
        LightPlayer::Env env;
        env.gameEco = [this] { return eco; };
        env.schedule = [this](bool reduced) { scheduled.push_back(reduced); };
        rig = std::make_unique<ChainRig>("ecokb", false, env);
        rig->player->play(fixedFx("底", Frame(kFrameBytes, 0), true));
    }

    // One turn of the player's loop, starting at `t1 + k`.
    void turnAt(double k) {
        rig->clock.set(t1 + k);
        rig->player->runOnce();
    }

    LogCapture log;
    bool eco = false;
    std::vector<bool> scheduled;
    std::unique_ptr<ChainRig> rig;
    const double t1 = 1'700'000'100.0;
};

TEST_F(PlayerGameEco, SchedulingFollowsLoadReductionInAndOut) {
    turnAt(-1);
    EXPECT_TRUE(scheduled.empty());
    eco = true;
    turnAt(0);
    turnAt(1);
    EXPECT_EQ(scheduled, (std::vector<bool>{true}));
    eco = false;
    turnAt(2);
    turnAt(3);
    EXPECT_EQ(scheduled, (std::vector<bool>{true, false}));
}

TEST_F(PlayerGameEco, StatisticsLinesAfter10_20_30sThenEveryMinute) {
    eco = true;
    std::vector<int> linesAt;
    for (int k = 0; k <= 200; ++k) {
        const size_t before = log.count("[游戏降载]");
        turnAt(k);
        if (log.count("[游戏降载]") > before) linesAt.push_back(k);
    }
    EXPECT_EQ(linesAt, (std::vector<int>{10, 20, 30, 90, 150}));
    // The first period: the frame of the entering turn and one per turn after
    // it, over the 10 s since the entering turn's statistics began.
    EXPECT_EQ(log.count("[游戏降载] ecokb 游戏降载中 10 秒:发了 11 帧(1.1 帧/秒);Ovik CPU 0.0%\n"),
              1u)
        << log.text();
    EXPECT_EQ(log.count("[游戏降载] ecokb 游戏降载中 60 秒:发了 60 帧(1.0 帧/秒);Ovik CPU 0.0%\n"),
              2u)
        << log.text();
}

TEST_F(PlayerGameEco, ALineDueWhileTheLinkIsNotInUseIsSkippedButCounted) {
    eco = true;
    std::vector<int> linesAt;
    for (int k = 0; k <= 160; ++k) {
        if (k == 15) (void)rig->player->hold("测试", 0);
        if (k == 95) (void)rig->player->unhold();
        const size_t before = log.count("[游戏降载]");
        turnAt(k);
        if (log.count("[游戏降载]") > before) linesAt.push_back(k);
    }
    // Due at 10 (written); at 20, 30 and 90 while held (skipped, but
    // counted, so the minute schedule begins after 30 as usual); then a
    // minute after 90. A held turn ends 0.05 s after it starts, a playing
    // one 0.025 s, so that minute is over in the turn at 151. Were skipped
    // lines not counted, a line would follow 10 s after playback resumed.
    EXPECT_EQ(linesAt, (std::vector<int>{10, 151}));
    // Held turns send nothing: the period counts the frames of the turns
    // from 95 to 151.
    EXPECT_EQ(log.count("发了 57 帧"), 1u) << log.text();
}

// A stopped player takes no turn until a command ends its rest: the lines
// that fell due while it rested count as skipped all the same, and the
// statistics go on from the turn that the command ended.
TEST_F(PlayerGameEco, LinesDueWhileAStoppedPlayerRestsAreCountedWhenItWakes) {
    eco = true;
    std::vector<int> linesAt;
    for (int k = 0; k <= 160; ++k) {
        if (k == 15) {
            rig->player->stop();
            // The turn at 15 hands the keyboard back and rests until the
            // play at 95, the only command meanwhile.
            rig->link->onStopped = [this] {
                rig->clock.set(t1 + 95);
                fromAnotherThread(
                    [this] { rig->player->play(fixedFx("底", Frame(kFrameBytes, 0), true)); });
            };
        }
        if (k > 15 && k < 95) continue;  // resting
        const size_t before = log.count("[游戏降载]");
        turnAt(k);
        if (log.count("[游戏降载]") > before) linesAt.push_back(k);
    }
    // Due at 10 (written); at 20, 30 and 90 while resting, counted at 95 when
    // the play ended the rest, so the minute schedule goes on: the next line
    // a minute after 95, in the turn at 155 (a playing turn ends 0.025 s
    // after it starts). Were they not counted, a line would follow 10 s
    // after playback resumed.
    EXPECT_EQ(linesAt, (std::vector<int>{10, 155}));
    // The turns from 95 to 155 sent a frame each.
    EXPECT_EQ(log.count("[游戏降载] ecokb 游戏降载中 60 秒:发了 61 帧"), 1u) << log.text();
}

}  // namespace
}  // namespace ovik::playertest
