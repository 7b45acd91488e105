#include "boards/key_activity.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "platform/hid/hid_descriptor_builder.h"
#include "platform/hid/sim_hid.h"
#include "platform/session/ovik_run.h"
#include "platform/files/settings.h"
#include "support/gate.h"
#include "support/log_capture.h"
#include "support/loop_sleeps.h"

namespace ovik {
namespace {

using platform::HidDescriptorBuilder;

using testing_support::LogCapture;

TEST(KeyActivity, APlainRuleKeepsTheMinutesUnderTheIdOfItsBoard) {
    EXPECT_EQ(IdleRule::plain("made68v2").minutesKey, "lights.made68v2.idleMinutes");
    EXPECT_FALSE(IdleRule::plain("made68v2").wireless);
}

TEST(KeyActivity, MinutesDefaultToTwoForWirelessRulesOnly) {
    const IdleRule wireless{"lights.rx.idleMinutes", true};
    const IdleRule wired{"lights.cable.idleMinutes", false};
    EXPECT_EQ(KeyActivity::minutes(wireless), 2.0);
    EXPECT_EQ(KeyActivity::limit(wireless), 120.0);
    EXPECT_EQ(KeyActivity::minutes(wired), 0.0);
    EXPECT_TRUE(std::isinf(KeyActivity::limit(wired)));
    // A stored value wins over either default, 0 included; only the rule's
    // own key is read.
    platform::settings().set("lights.rx.idleMinutes", 0.0);
    platform::settings().set("lights.cable.idleMinutes", 1.5);
    platform::settings().set("lights.idleMinutes", 9.0);
    EXPECT_EQ(KeyActivity::minutes(wireless), 0.0);
    EXPECT_TRUE(std::isinf(KeyActivity::limit(wireless)));
    EXPECT_EQ(KeyActivity::limit(wired), 90.0);
    // Two rules under one key with different defaults keep their own answers.
    platform::settings().remove("lights.rx.idleMinutes");
    EXPECT_EQ(KeyActivity::minutes(IdleRule{"lights.rx.idleMinutes", false}), 0.0);
    EXPECT_EQ(KeyActivity::minutes(wireless), 2.0);
    platform::settings().remove("lights.cable.idleMinutes");
    platform::settings().remove("lights.idleMinutes");
}

// Keyboards listened to on the test's own run loop.
class ActivityTest : public ::testing::Test {
  protected:
    // Runs the loop until nothing is left: a start queues the watch, the
    // watch queues what it finds.
    void pump() {
        for (int i = 0; i < 100 && platform::RunLoop::current()->runPending() > 0; ++i) {
        }
    }

    std::shared_ptr<platform::SimDevice> keyboard(
        uint32_t vid, uint32_t pid,
        std::vector<uint8_t> descriptor = HidDescriptorBuilder::bootKeyboard()) {
        return sim->add({.vendorId = vid,
                         .productId = pid,
                         .product = "KB",
                         .descriptor = std::move(descriptor)});
    }

    platform::FakeClock clock{5000.0};
    std::shared_ptr<platform::SimHid> sim = platform::SimHid::create(clock);
    platform::ScopedHidService use{sim};
    KeyActivity activity{clock, platform::RunLoop::current()};
};

TEST_F(ActivityTest, IdleCountsFromTheStartOfTrackingThenFromTheLastInput) {
    LogCapture log;
    EXPECT_EQ(activity.idle("kb"), 0.0);  // never started
    activity.start("kb", 1, 2);
    EXPECT_EQ(activity.idle("kb"), 0.0);
    clock.advance(12);
    EXPECT_DOUBLE_EQ(activity.idle("kb"), 12);
    activity.touch("kb");
    clock.advance(30);
    activity.touch("kb");  // exactly 30 s: no line
    clock.advance(90.7);
    EXPECT_NEAR(activity.idle("kb"), 90.7, 1e-6);
    EXPECT_FALSE(activity.isIdle("kb", IdleRule::plain("kb")));  // no limit for this board
    activity.touch("kb");
    EXPECT_EQ(activity.idle("kb"), 0.0);
    EXPECT_EQ(log.count("距上次 30 秒"), 0u);
    EXPECT_EQ(log.count("[kb] 收到按键,距上次 90 秒"), 1u);
}

TEST_F(ActivityTest, ASecondStartDoesNotRestartTheCount) {
    activity.start("kb", 1, 2);
    clock.advance(40);
    activity.start("kb", 1, 2);
    EXPECT_DOUBLE_EQ(activity.idle("kb"), 40);
}

TEST_F(ActivityTest, IdleKeyboardPassesItsLimit) {
    platform::settings().set("lights.idlekb.idleMinutes", 2.0);
    activity.start("idlekb", 1, 2);
    clock.advance(120);
    EXPECT_FALSE(activity.isIdle("idlekb", IdleRule::plain("idlekb")));
    clock.advance(0.5);
    EXPECT_TRUE(activity.isIdle("idlekb", IdleRule::plain("idlekb")));
    activity.touch("idlekb");
    EXPECT_FALSE(activity.isIdle("idlekb", IdleRule::plain("idlekb")));
    platform::settings().set("lights.idlekb.idleMinutes", 0.0);
    clock.advance(100000);
    EXPECT_FALSE(activity.isIdle("idlekb", IdleRule::plain("idlekb")));
    platform::settings().remove("lights.idlekb.idleMinutes");
}

TEST_F(ActivityTest, ReportsOfTheTrackedKeyboardCountAsInput) {
    auto mine = keyboard(0x1234, 0x0001);
    auto other = keyboard(0x1234, 0x0002);
    auto vendorOnly =
        sim->add({.vendorId = 0x1234,
                  .productId = 0x0001,
                  .descriptor = HidDescriptorBuilder::vendor(0xFF00, 1, 0, 64, 64, 0)});
    activity.start("kb", 0x1234, 0x0001);
    pump();
    EXPECT_EQ(mine->openCount(), 1);
    EXPECT_EQ(other->openCount(), 0);
    EXPECT_EQ(vendorOnly->openCount(), 0);

    clock.advance(50);
    other->pushInput({0, 0, 4, 0, 0, 0, 0, 0});
    pump();
    EXPECT_DOUBLE_EQ(activity.idle("kb"), 50);
    // Any report counts, a release as much as a press.
    mine->pushInput({0, 0, 0, 0, 0, 0, 0, 0});
    pump();
    EXPECT_EQ(activity.idle("kb"), 0.0);
}

// A report is counted where it is read: the listening thread, which only
// finds and opens keyboards, is not woken for every key.
TEST_F(ActivityTest, AReportCountsBeforeTheListeningLoopRunsAgain) {
    auto kb = keyboard(0x1234, 0x0001);
    activity.start("kb", 0x1234, 0x0001);
    pump();
    ASSERT_EQ(kb->openCount(), 1);
    clock.advance(40);
    kb->pushInput({0, 0, 4, 0, 0, 0, 0, 0});
    EXPECT_EQ(activity.idle("kb"), 0.0);
    EXPECT_EQ(platform::RunLoop::current()->runPending(), 0u);  // nothing left for the loop
}

TEST_F(ActivityTest, ProductZeroTracksEveryProductOfTheVendor) {
    auto a = keyboard(0x1234, 0x0001);
    auto b = keyboard(0x1234, 0x0002);
    activity.start("any", 0x1234, 0);
    pump();
    EXPECT_EQ(a->openCount() + b->openCount(), 2);
    clock.advance(10);
    b->pushInput({0, 0, 4, 0, 0, 0, 0, 0});
    pump();
    EXPECT_EQ(activity.idle("any"), 0.0);
}

TEST_F(ActivityTest, StatusReportsOfLogitechReceiversAreNotInput) {
    auto desc = HidDescriptorBuilder()
                    .usagePage(1)
                    .usage(6)
                    .collection()
                    .reportId(1)
                    .inputBytes(8)
                    .reportId(16)
                    .inputBytes(6)
                    .reportId(17)
                    .inputBytes(19)
                    .reportId(18)
                    .inputBytes(6)
                    .reportId(19)
                    .inputBytes(6)
                    .endCollection();
    auto rx = keyboard(0x046D, 0xC52B, desc);
    activity.start("logi", 0x046D, 0xC52B);
    pump();
    ASSERT_EQ(rx->openCount(), 1);
    clock.advance(20);
    for (uint8_t id : {16, 17, 18}) {
        rx->pushInput({id, 1, 2, 3});
        pump();
        EXPECT_DOUBLE_EQ(activity.idle("logi"), 20) << int(id);
    }
    rx->pushInput({19, 0});
    pump();
    EXPECT_EQ(activity.idle("logi"), 0.0);
    clock.advance(3);
    rx->pushInput({1, 0, 0, 4, 0, 0, 0, 0, 0});
    pump();
    EXPECT_EQ(activity.idle("logi"), 0.0);
}

TEST_F(ActivityTest, KeyboardsPluggedInLaterArePickedUp) {
    activity.start("late", 0x1234, 0x0001);
    pump();
    clock.advance(30);
    auto kb = keyboard(0x1234, 0x0001);
    pump();
    ASSERT_EQ(kb->openCount(), 1);
    kb->pushInput({0, 0, 4, 0, 0, 0, 0, 0});
    pump();
    EXPECT_EQ(activity.idle("late"), 0.0);

    // Unplugged and plugged back: opened again.
    kb->unplug();
    pump();
    EXPECT_EQ(kb->openCount(), 0);
    kb->plug();
    pump();
    EXPECT_EQ(kb->openCount(), 1);
    EXPECT_EQ(kb->opensEver(), 2);
    clock.advance(9);
    kb->pushInput({0, 0, 0, 0, 0, 0, 0, 0});
    pump();
    EXPECT_EQ(activity.idle("late"), 0.0);
}

TEST_F(ActivityTest, SnapshotModeTracksNothing) {
    auto kb = keyboard(0x1234, 0x0001);
    platform::OvikRun::overrideForTesting(platform::OvikRun::RunFlags{.snapshot = true});
    activity.start("snap", 0x1234, 0x0001);
    platform::OvikRun::overrideForTesting(std::nullopt);
    pump();
    EXPECT_EQ(kb->opensEver(), 0);
    clock.advance(1000);
    EXPECT_EQ(activity.idle("snap"), 0.0);
}

TEST_F(ActivityTest, AWatchAsksOnceTheLimitCouldBePassedAndThenSeesTheLastInput) {
    activity.start("kb", 1, 2);
    const uint64_t asked = activity.asks();
    const double t0 = clock.now();
    IdleWatch watch(activity, "kb");

    EXPECT_EQ(watch.pastLimit(120), std::nullopt);
    EXPECT_EQ(activity.asks() - asked, 1u);
    clock.set(t0 + 60);
    activity.touch("kb");
    // Steps up to the first limit the start could reach ask nothing.
    for (const double at : {60.025, 100.0, 119.9}) {
        clock.set(t0 + at);
        EXPECT_EQ(watch.pastLimit(120), std::nullopt) << at;
    }
    EXPECT_EQ(activity.asks() - asked, 1u);
    // Past it the watch asks and finds the input of 60 s ago: quiet again
    // until 120 s after that input.
    clock.set(t0 + 120.5);
    EXPECT_EQ(watch.pastLimit(120), std::nullopt);
    EXPECT_EQ(activity.asks() - asked, 2u);
    clock.set(t0 + 179.9);
    EXPECT_EQ(watch.pastLimit(120), std::nullopt);
    EXPECT_EQ(activity.asks() - asked, 2u);
    clock.set(t0 + 180.5);
    ASSERT_NE(watch.pastLimit(120), std::nullopt);
    clock.set(t0 + 180.525);
    const std::optional<double> idle = watch.pastLimit(120);
    ASSERT_NE(idle, std::nullopt);
    EXPECT_NEAR(*idle, 120.525, 1e-9);
    EXPECT_EQ(activity.asks() - asked, 2u)
        << "past the limit nothing is asked while no key came since the last ask";

    // A key ends it on the next step, which asks.
    activity.touch("kb");
    clock.set(t0 + 180.55);
    EXPECT_EQ(watch.pastLimit(120), std::nullopt);
    EXPECT_EQ(activity.asks() - asked, 3u);
    // A lower limit is answered from that ask.
    clock.set(t0 + 211);
    const std::optional<double> lower = watch.pastLimit(30);
    ASSERT_NE(lower, std::nullopt);
    EXPECT_NEAR(*lower, 30.475, 1e-9);  // the key came at 180.525
    EXPECT_EQ(activity.asks() - asked, 3u);
    // A key of another keyboard is asked about once, and changes nothing.
    activity.touch("other");
    clock.set(t0 + 212);
    ASSERT_NE(watch.pastLimit(30), std::nullopt);
    clock.set(t0 + 213);
    ASSERT_NE(watch.pastLimit(30), std::nullopt);
    EXPECT_EQ(activity.asks() - asked, 4u);
}

// A keyboard not tracked yet has no idle time; its start is input like a key,
// so a watch that asked before the start sees the time counted from it.
TEST_F(ActivityTest, AWatchSeesATrackingThatStartsAfterItsFirstAsk) {
    IdleWatch watch(activity, "late");
    EXPECT_EQ(watch.pastLimit(30), std::nullopt);
    EXPECT_TRUE(watch.below(0.6));
    const double t0 = clock.now();
    activity.start("late", 1, 3);
    clock.set(t0 + 30.5);
    const std::optional<double> idle = watch.pastLimit(30);
    ASSERT_NE(idle, std::nullopt);
    EXPECT_NEAR(*idle, 30.5, 1e-9);
    EXPECT_FALSE(watch.below(0.6));
}

TEST(KeyActivityThread, ListensOnItsOwnThread) {
    platform::FakeClock clock{100.0};
    auto sim = platform::SimHid::create(clock);
    platform::ScopedHidService use{sim};
    auto kb = sim->add({.vendorId = 0x1234,
                        .productId = 0x0001,
                        .descriptor = HidDescriptorBuilder::bootKeyboard()});
    {
        KeyActivity activity(clock);
        activity.start("threaded", 0x1234, 0x0001);
        clock.advance(10);
        // The activity thread opens the keyboard and reads its reports; keep
        // sending until one arrives (the bound is only a safety net).
        bool seen = false;
        for (int i = 0; i < 10000 && !seen; ++i) {
            kb->pushInput({0, 0, 4, 0, 0, 0, 0, 0});
            seen = activity.idle("threaded") == 0.0;
            if (!seen) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_TRUE(seen);
    }
    // Destroying the tracker closes what it opened.
    EXPECT_EQ(kb->openCount(), 0);
}

// Once its keyboards are found the listening thread has nothing to do
// until one is plugged in or the tracker goes: it sleeps with no deadline,
// however long the program runs.
TEST(KeyActivityThread, TheListeningThreadRestsWithoutWakingOnItsOwn) {
    platform::FakeClock clock{100.0};
    auto sim = platform::SimHid::create(clock);
    platform::ScopedHidService use{sim};
    auto kb = sim->add({.vendorId = 0x1234,
                        .productId = 0x0001,
                        .descriptor = HidDescriptorBuilder::bootKeyboard()});
    testing_support::LoopSleeps sleeps("activity");
    auto activity = std::make_unique<KeyActivity>(clock);
    activity->start("resting", 0x1234, 0x0001);
    ASSERT_TRUE(sleeps.waitFor(1, "the activity thread to rest"));
    // A keyboard plugged in later wakes it; then it rests again.
    const size_t before = sleeps.seconds().size();
    auto late = sim->add({.vendorId = 0x1234,
                          .productId = 0x0001,
                          .descriptor = HidDescriptorBuilder::bootKeyboard()});
    ASSERT_TRUE(sleeps.waitFor(before + 1, "the activity thread to rest after the plug-in"));
    for (const double s : sleeps.seconds()) {
        EXPECT_TRUE(std::isinf(s)) << "the activity thread slept at most " << s << " s";
    }
    testing_support::endsWithin("the resting tracker's end", [&] { activity.reset(); });
    EXPECT_EQ(kb->openCount(), 0);
    EXPECT_EQ(late->openCount(), 0);
}

// A lookup that turns the listening thread's loop while it waits, as one
// that waits for replies would; it lets the test know before each sleep.
class LoopTurningLookup final : public platform::HidService {
  public:
    std::vector<platform::HidDeviceRef> devices(const std::vector<platform::HidMatch>&) override {
        platform::RunLoop::current()->runFor(std::numeric_limits<double>::infinity(), [this] {
            turning.open();
            return false;
        });
        return {};
    }
    platform::HidHandleRef open(const platform::HidDeviceRef&) override { return nullptr; }
    bool hasAccess() override { return true; }
    testing_support::Gate turning;
};

// The tracker's end stops its thread whenever it comes: before the thread
// first rests, while it rests, and while an item it runs turns the loop
// itself (that turn takes the stop, and the thread must still end).
TEST(KeyActivityThread, ItsEndStopsTheListeningThreadWheneverItComes) {
    enum class When { rightAfterTheStart, whileItRests, whileAnItemTurnsTheLoop };
    for (const When when :
         {When::rightAfterTheStart, When::whileItRests, When::whileAnItemTurnsTheLoop}) {
        SCOPED_TRACE(static_cast<int>(when));
        platform::FakeClock clock{100.0};
        std::shared_ptr<platform::HidService> service;
        auto turning = std::make_shared<LoopTurningLookup>();
        if (when == When::whileAnItemTurnsTheLoop) {
            service = turning;
        } else {
            service = platform::SimHid::create(clock);
        }
        platform::ScopedHidService use{service};
        testing_support::LoopSleeps sleeps("activity");
        auto activity = std::make_unique<KeyActivity>(clock);
        activity->start("ending", 0x1234, 0x0001);
        if (when == When::whileItRests) {
            ASSERT_TRUE(sleeps.waitFor(1, "the activity thread to rest"));
        } else if (when == When::whileAnItemTurnsTheLoop) {
            ASSERT_TRUE(turning->turning.wait("the lookup to turn the loop"));
        }
        testing_support::endsWithin(
            "the tracker's end (case " + std::to_string(static_cast<int>(when)) + ")",
            [&] { activity.reset(); });
    }
}

}  // namespace
}  // namespace ovik
