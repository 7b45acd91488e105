// The meters' timers: a failed start leaves exactly one watchdog, restarts
// never add a second one, and once nobody listens no timer is left to wake
// the meter's thread.
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>

#include "effects/meters.h"
#include "platform/threads/clock.h"
#include "platform/audio/feeder_capture.h"
#include "platform/screen/screen_feeder.h"

namespace ovik {
namespace {

using Stream = platform::AudioCapture::Stream;

struct AudioRig {
    platform::FakeClock clock;
    std::shared_ptr<platform::FeederCapture> feeder = std::make_shared<platform::FeederCapture>();
    AudioMeter meter{clock, feeder};

    // One watchdog second; the meter kept wanted or not.
    void second(bool touching = true) {
        if (touching) meter.touch();
        clock.advance(1.0);
        meter.settle();
    }
};

TEST(MeterTimers, FailedAudioStartKeepsOneWatchdogAndIdleLeavesNone) {
    AudioRig rig;
    EXPECT_EQ(rig.meter.timersPending(), 0u) << "an untouched meter sleeps";
    rig.feeder->failWith("Connection refused");
    rig.meter.touch();
    rig.meter.settle();
    ASSERT_TRUE(rig.meter.problem());
    EXPECT_EQ(rig.meter.timersPending(), 1u);
    // Touches of the failed meter add no timer.
    for (int i = 0; i < 5; ++i) {
        rig.second();
        EXPECT_EQ(rig.meter.timersPending(), 1u) << "second " << i;
    }
    // Nobody touches: the watchdog ends the meter and is gone with it.
    for (int i = 0; i < 32; ++i) rig.second(false);
    EXPECT_EQ(rig.meter.timersPending(), 0u);
    // A later start that fails again has one watchdog again, not two.
    rig.meter.touch();
    rig.meter.settle();
    EXPECT_TRUE(rig.meter.problem());
    EXPECT_EQ(rig.meter.timersPending(), 1u);
}

// The watchdog's own restarts (the output changed, the chosen applications'
// streams changed, the filter changed) each leave one watchdog.
TEST(MeterTimers, AudioRestartsNeverStackWatchdogs) {
    AudioRig rig;
    rig.meter.touch();
    rig.meter.settle();
    ASSERT_TRUE(rig.feeder->running());
    rig.feeder->setDefaultOutput("other-output");
    for (int i = 0; i < 4; ++i) rig.second();
    EXPECT_EQ(rig.feeder->starts(), 2) << "the output change restarted capture";
    EXPECT_EQ(rig.meter.timersPending(), 1u);

    rig.feeder->setStreams({Stream{7, ::getpid() + 1, "player.app", true}});
    rig.meter.setAppFilter(std::vector<std::string>{"player.app"});
    rig.second();
    rig.second();
    EXPECT_EQ(rig.meter.timersPending(), 1u);
    rig.feeder->setStreams({Stream{7, ::getpid() + 1, "player.app", true},
                            Stream{9, ::getpid() + 2, "player.app", true}});
    rig.second();
    rig.second();
    EXPECT_EQ(rig.meter.timersPending(), 1u);
    for (int i = 0; i < 32; ++i) rig.second(false);
    EXPECT_FALSE(rig.feeder->running());
    EXPECT_EQ(rig.meter.timersPending(), 0u);
}

struct ScreenRig {
    platform::FakeClock clock;
    std::shared_ptr<platform::ScreenFeeder> feeder = std::make_shared<platform::ScreenFeeder>();
    ScreenMeter meter{clock, feeder};

    void step(bool touching = true) {
        if (touching) meter.touch();
        clock.advance(ScreenMeter::kPictureGap);
        meter.settle();
    }
};

TEST(MeterTimers, FailedScreenOpenKeepsOneWatchdogAndIdleLeavesNone) {
    ScreenRig rig;
    rig.feeder->failOpen("连不上 X11 显示");
    rig.meter.touch();
    rig.meter.settle();
    EXPECT_EQ(rig.meter.timersPending(), 1u);
    for (int i = 0; i < 40; ++i) rig.step();
    EXPECT_EQ(rig.meter.timersPending(), 1u);
    for (int i = 0; i < 80; ++i) rig.step(false);
    EXPECT_EQ(rig.meter.timersPending(), 0u);
    EXPECT_EQ(rig.feeder->opens(), 1);
}

// A capture that runs has its watchdog and its picture tick; when the
// pictures fail, the retry replaces the tick; once idle nothing is left.
TEST(MeterTimers, ScreenCaptureTimersEndWithTheMeter) {
    ScreenRig rig;
    rig.feeder->push(platform::solidPicture(256, 144, 10, 20, 30));
    rig.step();
    EXPECT_EQ(rig.meter.timersPending(), 2u);
    rig.feeder->failGrab("X11 连接已断开");
    rig.step();
    rig.step();
    EXPECT_EQ(rig.meter.timersPending(), 2u) << "watchdog and one reopen";
    rig.feeder->failGrab(std::nullopt);
    for (int i = 0; i < 50; ++i) rig.step();
    EXPECT_EQ(rig.meter.timersPending(), 2u);
    for (int i = 0; i < 80; ++i) rig.step(false);
    EXPECT_EQ(rig.meter.timersPending(), 0u);
}

}  // namespace
}  // namespace ovik
