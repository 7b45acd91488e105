/*
 * Drives the lifecycle watch on a fake clock and checks which applies, stops and change notices
 * come out, when, and with what reason. The watch reaches the engine only through the callbacks in
 * its Env; here they record the call or return a flag that the test sets. Most tests raise an
 * event or call refresh, advance the scheduler and read the records. The last one also supplies
 * the two thread hops and runs their queues by hand, to show on which side each part of the
 * permission check happens.
 */
#include "keymap/km_lifecycle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/fake_scheduler.h"

namespace ovik {
namespace {

using testing_support::FakeScheduler;

// at is the fake time of the call, so a test can check the exact delay and not just that something
// came.
struct Call {
    double at;
    std::string reason;
    bool quiet;
};

// The callbacks capture the fixture and read its flags when called, so a test can change a flag
// halfway and the watch sees it the next time it asks.
class LifecycleTest : public ::testing::Test {
  protected:
    void SetUp() override {
        KMLifecycle::Env env;
        env.apply = [this](const std::string& r, bool q) {
            applies.push_back({clock.now(), r, q});
        };
        env.hasAnyMapping = [this] { return mappings; };
        env.recordingPause = [this] { return paused; };
        env.recheckWanted = [this] { return wanted; };
        env.trusted = [this] { return trusted; };
        env.onChange = [this] { ++changes; };
        env.stopMacros = [this](const std::string& r) { stops.push_back(r); };
        life = std::make_unique<KMLifecycle>(std::move(env), sched);
    }

    std::vector<std::string> reasons() const {
        std::vector<std::string> out;
        for (const Call& c : applies) out.push_back(c.reason);
        return out;
    }

    // Starts at 0, so the times in the expectations are simply seconds since the test began.
    platform::FakeClock clock{0};
    FakeScheduler sched{clock};
    std::unique_ptr<KMLifecycle> life;
    std::vector<Call> applies;
    std::vector<std::string> stops;
    int changes = 0;
    bool mappings = true;
    bool paused = false;
    bool wanted = true;
    bool trusted = false;
};

TEST_F(LifecycleTest, WakeAppliesThreeSecondsLater) {
    life->didWake();
    sched.advance(2.9);
    EXPECT_TRUE(applies.empty());
    // Passes the 3 s mark by 0.1 s, yet the apply is recorded at 3.0: the fake scheduler runs a
    // job at its due time, not at the end of the advance.
    sched.advance(0.2);
    ASSERT_EQ(applies.size(), 1u);
    EXPECT_EQ(applies[0].reason, "唤醒");
    EXPECT_FALSE(applies[0].quiet);
    EXPECT_DOUBLE_EQ(applies[0].at, 3.0);
}

TEST_F(LifecycleTest, AttachBurstGivesOneApplyThenTwoQuietRechecks) {
    life->deviceAttached();
    sched.advance(0.4);
    life->deviceAttached();
    sched.advance(0.4);
    life->deviceAttached();  // the last notice is at 0.8 s
    sched.advance(20.0 - 0.8);
    ASSERT_EQ(applies.size(), 3u);
    EXPECT_EQ(applies[0].reason, "设备插上");
    EXPECT_FALSE(applies[0].quiet);
    EXPECT_DOUBLE_EQ(applies[0].at, 2.3);
    EXPECT_EQ(applies[1].reason, "设备插上(4 秒后复查)");
    EXPECT_TRUE(applies[1].quiet);
    EXPECT_DOUBLE_EQ(applies[1].at, 6.3);
    EXPECT_EQ(applies[2].reason, "设备插上(10 秒后复查)");
    EXPECT_TRUE(applies[2].quiet);
    EXPECT_DOUBLE_EQ(applies[2].at, 12.3);
}

// With no mappings there is nothing to apply, but the change notice still goes out, once, and no
// re-checks follow.
TEST_F(LifecycleTest, AttachWithoutMappingsOnlyTellsTheWindow) {
    mappings = false;
    life->deviceAttached();
    sched.advance(15);
    EXPECT_TRUE(applies.empty());
    EXPECT_EQ(changes, 1);
}

TEST_F(LifecycleTest, StopsCarryTheirReasons) {
    struct Case {
        void (KMLifecycle::*event)();
        const char* reason;
    };
    const Case cases[] = {
        {&KMLifecycle::willSleep, "睡眠 / 锁屏"},
        {&KMLifecycle::sessionResigned, "睡眠 / 锁屏"},
        {&KMLifecycle::screenLocked, "锁屏"},
        {&KMLifecycle::keyboardRemoved, "设备拔掉"},
    };
    // The stop has to happen inside the event itself: the scheduler is not advanced before the
    // reason is checked.
    for (const Case& c : cases) {
        stops.clear();
        (life.get()->*c.event)();
        ASSERT_EQ(stops.size(), 1u) << c.reason;
        EXPECT_EQ(stops[0], c.reason);
    }
    sched.advance(30);
    EXPECT_TRUE(applies.empty()) << "a stop applies nothing";
}

TEST_F(LifecycleTest, NothingPeriodicWithoutMappings) {
    mappings = false;
    life->refresh();
    EXPECT_FALSE(life->periodicRunning());
    // No one-shot job may stay behind either, so an idle watch leaves nothing waiting in the
    // scheduler.
    EXPECT_EQ(sched.pendingOnce(), 0u);
    // Even a permission change goes unnoticed here, because without mappings nobody polls for it.
    trusted = true;
    sched.advance(100);
    EXPECT_TRUE(applies.empty());
    EXPECT_EQ(changes, 0);
}

TEST_F(LifecycleTest, RecheckEveryTwentySecondsWhileMappingsExist) {
    life->refresh();
    life->refresh();  // a second refresh does not double the timers
    // 61 s holds the marks at 20, 40 and 60 s. Doubled timers would give six applies.
    sched.advance(61);
    ASSERT_EQ(applies.size(), 3u);
    for (size_t i = 0; i < applies.size(); ++i) {
        EXPECT_EQ(applies[i].reason, "定时复查");
        EXPECT_TRUE(applies[i].quiet);
        EXPECT_DOUBLE_EQ(applies[i].at, 20.0 * static_cast<double>(i + 1));
    }
    // The last mapping goes: the timers end with it.
    mappings = false;
    // The timers are stopped by this call, which asks again whether any mapping exists.
    life->refresh();
    EXPECT_FALSE(life->periodicRunning());
    EXPECT_EQ(sched.pendingOnce(), 0u);
    sched.advance(100);
    EXPECT_EQ(applies.size(), 3u);
}

TEST_F(LifecycleTest, RecheckSkipsWhilePausedOrNothingToKeep) {
    struct Case {
        bool paused;
        bool wanted;
        size_t applies;
    };
    // The last row is the control: with neither obstacle the same 20.5 s do give an apply, so the
    // zeros above it mean something.
    for (const Case c : {Case{true, true, 0}, Case{false, false, 0}, Case{false, true, 1}}) {
        applies.clear();
        // Builds a new watch for this row. The clock is not set back, so the 20.5 s count from
        // this row's own refresh.
        SetUp();
        paused = c.paused;
        wanted = c.wanted;
        life->refresh();
        sched.advance(20.5);
        EXPECT_EQ(applies.size(), c.applies) << c.paused << c.wanted;
        sched.clear();
    }
}

TEST_F(LifecycleTest, PermissionChangeApplies) {
    wanted = false;  // no 20 s re-check in the way
    life->refresh();
    sched.advance(7);
    EXPECT_TRUE(applies.empty()) << "no change, no apply";
    trusted = true;
    // Any stretch of 3 s is long enough for a poll to see the change. The 9 s that follow hold
    // several more polls, which find the same answer and stay silent.
    sched.advance(3);
    ASSERT_EQ(applies.size(), 1u);
    EXPECT_EQ(applies[0].reason, "权限变化");
    EXPECT_FALSE(applies[0].quiet);
    sched.advance(9);
    EXPECT_EQ(applies.size(), 1u) << "one apply per change";
    // Losing the permission is a change as well and applies just like gaining it.
    trusted = false;
    sched.advance(3);
    EXPECT_EQ(applies.size(), 2u);
}

// At the reset an attach wait, a wake delay and the periodic timers are all pending. None of them
// may call into the destroyed watch.
TEST_F(LifecycleTest, PendingJobsDieWithTheWatch) {
    life->deviceAttached();
    life->didWake();
    life->refresh();
    life.reset();
    sched.advance(60);
    EXPECT_TRUE(applies.empty());
}


// The permission check opens /dev/uinput and every keyboard: it runs on the
// worker, and only its answer comes back to the main thread, where a change
// applies. The worker and the main queue are held here and run by hand.
TEST(LifecycleAccessCheck, RunsOnTheWorkerAndAnswersOnTheMainThread) {
    platform::FakeClock clock{0};
    FakeScheduler sched{clock};
    std::deque<std::function<void()>> worker;
    std::deque<std::function<void()>> mainQueue;
    int checks = 0;
    bool trusted = false;
    std::vector<std::string> applies;
    // The job is taken off the queue before it runs, so it may add to the same queue. A failed
    // assertion here leaves only this lambda, not the test.
    const auto runFront = [](std::deque<std::function<void()>>& q) {
        ASSERT_FALSE(q.empty());
        auto fn = std::move(q.front());
        q.pop_front();
        fn();
    };
    KMLifecycle::Env env;
    env.apply = [&](const std::string& r, bool) { applies.push_back(r); };
    env.hasAnyMapping = [] { return true; };
    env.recordingPause = [] { return false; };
    env.recheckWanted = [] { return false; };
    env.trusted = [&] {
        ++checks;
        return trusted;
    };
    env.offMain = [&](std::function<void()> fn) { worker.push_back(std::move(fn)); };
    env.toMain = [&](std::function<void()> fn) { mainQueue.push_back(std::move(fn)); };
    auto life = std::make_unique<KMLifecycle>(std::move(env), sched);
    EXPECT_EQ(checks, 0) << "the first check is only queued";
    ASSERT_EQ(worker.size(), 1u);

    life->refresh();
    sched.advance(3.1);
    EXPECT_EQ(checks, 0) << "the poll never checks on the main thread";
    EXPECT_EQ(worker.size(), 1u) << "no second check while one is on its way";

    runFront(worker);  // the first answer: what later ones are compared with
    EXPECT_EQ(checks, 1);
    ASSERT_EQ(mainQueue.size(), 1u);
    // The first answer has nothing before it to differ from, so it only sets the baseline and
    // applies nothing.
    runFront(mainQueue);
    EXPECT_TRUE(applies.empty());

    trusted = true;  // the user installed the udev rule
    sched.advance(3);
    // A new check can be queued because the earlier one has been answered; until then the poll had
    // held back.
    ASSERT_EQ(worker.size(), 1u);
    runFront(worker);
    EXPECT_EQ(checks, 2);
    EXPECT_TRUE(applies.empty()) << "the change applies on the main thread, not on the worker";
    runFront(mainQueue);
    EXPECT_EQ(applies, std::vector<std::string>{"权限变化"});

    // The answer of a check that outlives the watch changes nothing.
    trusted = false;
    sched.advance(3);
    ASSERT_EQ(worker.size(), 1u);
    // The check is already queued when the watch goes, so its job must not touch the dead object.
    // It still posts an answer to the main queue, and that answer, though it is a change from true
    // to false, has to be dropped there.
    life.reset();
    runFront(worker);
    runFront(mainQueue);
    EXPECT_EQ(applies.size(), 1u);
}

}  // namespace
}  // namespace ovik
