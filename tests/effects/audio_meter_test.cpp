// The music meter's life: capture starts on the first touch and stops when
// nobody touches it, a missing sound server is a problem text and never a
// hang, the watchdog follows output changes, and what each reader gets.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "audio_meter_fixture.h"
#include "effects/music_style.h"
#include "support/log_capture.h"

namespace ovik {
namespace {

using testing_support::LogCapture;
using testing_support::MeterRig;

// Moves the clock by `seconds` one second at a time, letting the watchdog
// run at each step.
void pass(MeterRig& rig, double seconds) {
    for (double done = 0; done < seconds - 1e-9; done += 1) {
        rig.clock.advance(std::min(1.0, seconds - done));
        rig.meter.settle();
    }
}

TEST(AudioMeter, FirstTouchStartsCaptureOnceAndIdleStopsIt) {
    LogCapture log;
    MeterRig rig;
    EXPECT_FALSE(rig.feeder->running());
    rig.begin();
    rig.meter.touch();
    rig.meter.touch();
    rig.meter.settle();
    EXPECT_EQ(rig.feeder->starts(), 1);
    EXPECT_TRUE(rig.feeder->running());
    EXPECT_EQ(log.count("[音乐] 系统音频采集已开启(48000 Hz)"), 1u);

    rig.play(0.3, MeterRig::sine(1000));
    ASSERT_TRUE(rig.meter.live());
    // 30 s after the last touch the meter still runs; the tick after stops.
    pass(rig, 30);
    EXPECT_TRUE(rig.feeder->running());
    pass(rig, 1);
    EXPECT_FALSE(rig.feeder->running());
    EXPECT_EQ(rig.feeder->stops(), 1);
    EXPECT_FALSE(rig.meter.live());
    EXPECT_EQ(log.count("[音乐] 采集已关闭"), 1u);
    // Stopped, a player sees the silent frame again.
    const Music m = rig.meter.read(0);
    EXPECT_EQ(m.bands, Music().bands);
    EXPECT_EQ(m.beatAge, 9.0);

    // The next touch starts again.
    rig.begin();
    EXPECT_EQ(rig.feeder->starts(), 2);
    EXPECT_TRUE(rig.feeder->running());
}

TEST(AudioMeter, TouchesKeepItRunning) {
    MeterRig rig;
    rig.begin();
    for (int i = 0; i < 50; ++i) {
        pass(rig, 1);
        rig.meter.touch();
    }
    EXPECT_TRUE(rig.feeder->running());
    EXPECT_EQ(rig.feeder->starts(), 1);
}

TEST(AudioMeter, NoSoundServerIsAProblemNotAHang) {
    LogCapture log;
    MeterRig rig;
    rig.feeder->failWith("Connection refused");
    rig.begin();
    EXPECT_EQ(rig.meter.problem(), std::optional<std::string>(AudioMeter::kNoServer));
    EXPECT_EQ(log.count("[音乐] 打不开系统声音:Connection refused"), 1u);
    EXPECT_FALSE(rig.meter.live());
    EXPECT_FALSE(rig.meter.hearing());
    EXPECT_EQ(rig.meter.quietFor(), std::numeric_limits<double>::infinity());
    // Players read silence with the style's tune; bars read zeros.
    MusicStyles::set(MusicStyle::strong);
    const Music m = rig.meter.read(5);
    MusicStyles::set(MusicStyle::soft);
    EXPECT_EQ(m.bands, Music().bands);
    EXPECT_EQ(m.tune, MusicTune::strong());
    std::vector<double> bars(18, 0.5);
    EXPECT_EQ(rig.meter.peek(bars), 0.0);
    EXPECT_EQ(bars, std::vector<double>(18, 0.0));
    // The watchdog still ends the idle meter; a later start that works
    // clears the problem.
    pass(rig, 31);
    rig.feeder->failWith(std::nullopt);
    rig.begin();
    EXPECT_EQ(rig.meter.problem(), std::nullopt);
    EXPECT_TRUE(rig.feeder->running());
}

TEST(AudioMeter, QuietStartIsLoggedOnce) {
    LogCapture log;
    MeterRig rig;
    rig.begin();
    pass(rig, 3);
    EXPECT_EQ(log.count("[音乐] 开启 3 秒仍没收到音频数据(输出设备可能没在出声)"), 0u);
    for (int i = 0; i < 5; ++i) {
        rig.meter.touch();
        pass(rig, 1);
    }
    EXPECT_EQ(log.count("[音乐] 开启 3 秒仍没收到音频数据(输出设备可能没在出声)"), 1u);
}

TEST(AudioMeter, OutputChangeRestartsAfterASecond) {
    LogCapture log;
    MeterRig rig;
    rig.begin();
    rig.play(0.1, MeterRig::sine(440));
    rig.feeder->setDefaultOutput("headphones");
    pass(rig, 1);  // first seen: nothing yet
    EXPECT_EQ(rig.feeder->starts(), 1);
    rig.meter.touch();
    pass(rig, 1);  // still there a second later: follow it
    EXPECT_EQ(rig.feeder->starts(), 2);
    EXPECT_TRUE(rig.feeder->running());
    EXPECT_EQ(log.count("[音乐] 输出设备换成了 headphones,重新开始采集"), 1u);
    // No data on the new device: up to two more reopens, each more than 4 s
    // after the previous start, then it waits.
    for (int i = 0; i < 14; ++i) {
        rig.meter.touch();
        pass(rig, 1);
    }
    EXPECT_EQ(rig.feeder->starts(), 4);
    EXPECT_EQ(log.count("[音乐] 换设备后仍没收到音频数据,再重开一次"), 2u);
}

TEST(AudioMeter, OutputFlickerShorterThanASecondIsIgnored) {
    MeterRig rig;
    rig.begin();
    rig.feeder->setDefaultOutput("hdmi");
    pass(rig, 1);
    rig.feeder->setDefaultOutput("sim-output");
    rig.meter.touch();
    pass(rig, 1);
    rig.meter.touch();
    pass(rig, 1);
    EXPECT_EQ(rig.feeder->starts(), 1);
}

TEST(AudioMeter, ReadersGetWhatTheirThreadShouldSee) {
    MeterRig rig;
    rig.begin();
    rig.play(1.0, MeterRig::sine(1000));
    ASSERT_TRUE(rig.meter.live());
    // Off a player thread: the demo groove, even while capture is live.
    RenderContext::setBoard(std::nullopt);
    const Music off = rig.meter.read(12.5);
    EXPECT_EQ(off.bands, AudioMeter::demo(12.5).bands);
    RenderContext::setBoard("k99");
    const Music on = rig.meter.read(12.5);
    EXPECT_NE(on.bands, off.bands);
    // Ages are as of now on the meter's clock.
    rig.clock.advance(0.5);
    const Music later = rig.meter.read(0);
    EXPECT_NEAR(later.histAge - on.histAge, 0.5, 1e-9);
    EXPECT_NEAR(later.beatAge - on.beatAge, 0.5, 1e-9);

    // peek fills as many entries as the caller has, at most 18.
    std::vector<double> ten(10, -1);
    EXPECT_DOUBLE_EQ(rig.meter.peek(ten), on.level);
    for (size_t i = 0; i < 10; ++i) EXPECT_EQ(ten[i], on.bands[i]);
    std::vector<double> wide(24, -1);
    (void)rig.meter.peek(wide);
    for (size_t i = 0; i < 18; ++i) EXPECT_EQ(wide[i], on.bands[i]);
    for (size_t i = 18; i < 24; ++i) EXPECT_EQ(wide[i], -1);
}

TEST(AudioMeter, SoundRunsEndAfterGapsOfMoreThanEightTenths) {
    MeterRig rig;
    rig.begin();
    rig.play(1.0, MeterRig::sine(500));
    EXPECT_NEAR(rig.meter.soundFor(), 1.0, 0.05);
    rig.play(0.5, [](double) { return 0.0; });
    // The tone leaves the window within 2048 samples; the run holds for 0.8 s.
    EXPECT_GT(rig.meter.soundFor(), 0.9);
    rig.play(0.5, [](double) { return 0.0; });
    EXPECT_EQ(rig.meter.soundFor(), 0.0);
    rig.play(0.3, MeterRig::sine(500));
    EXPECT_LT(rig.meter.soundFor(), 0.35);
    EXPECT_EQ(rig.meter.quietFor(), 0.0);
}

TEST(AudioMeter, AppFilter) {
    LogCapture log;
    MeterRig rig;
    // Empty and absent both follow all sound: nothing changes.
    rig.meter.setAppFilter(std::vector<std::string>{});
    EXPECT_FALSE(rig.meter.filterOn());
    EXPECT_EQ(log.count("[音乐] 跟随的软件"), 0u);

    rig.begin();
    rig.meter.setAppFilter(std::vector<std::string>{"org.b.player", "org.a.browser"});
    rig.meter.settle();
    EXPECT_TRUE(rig.meter.filterOn());
    EXPECT_EQ(log.count("[音乐] 跟随的软件:org.a.browser、org.b.player"), 1u);
    // A change stops a running capture; the next touch starts it again.
    EXPECT_FALSE(rig.feeder->running());
    // The same list in another order is no change.
    rig.meter.setAppFilter(std::vector<std::string>{"org.a.browser", "org.b.player"});
    EXPECT_EQ(log.count("[音乐] 跟随的软件"), 1u);
    rig.meter.setAppFilter(std::nullopt);
    EXPECT_EQ(log.count("[音乐] 跟随的软件:所有声音"), 1u);
}

TEST(AudioMeter, MatchesChosenApplicationsAndTheirSubprocesses) {
    const std::vector<std::string> ids{"org.a.browser", "net.tunes"};
    struct Case {
        const char* id;
        bool match;
    };
    for (const Case c :
         {Case{"org.a.browser", true}, Case{"org.a.browser.renderer", true},
          Case{"org.a.browsers", false}, Case{"org.a", false}, Case{"net.tunes.helper.gpu", true},
          Case{"net.tunesx", false}, Case{"", false}}) {
        EXPECT_EQ(AudioMeter::matches(c.id, ids), c.match) << c.id;
    }
    EXPECT_FALSE(AudioMeter::matches("org.a.browser", {}));
}

}  // namespace
}  // namespace ovik
