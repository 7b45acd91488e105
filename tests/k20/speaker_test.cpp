/*
 * Drives a Speaker against a simulated K20 and checks both directions: what setters put on the
 * wire and what a read pass brings back into the record. Calls only queue work, so the tests run
 * settle() before looking at the simulator's list of set reports, its request counts per block or
 * the change counter. Time moves only when a test advances the fake clock or scheduler, which
 * makes the hourly clock report, the notification delay and the coalescer gaps exact. Set reports
 * accumulate over a whole test, so expected counts are running totals.
 */
#include "k20/speaker.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <vector>

#include "drivers/k20/sim/sim_k20.h"
#include "k20/speaker_fixture.h"
#include "platform/hid/sim_hid.h"
#include "platform/threads/run_loop.h"
#include "platform/files/settings.h"
#include "platform/session/sleep_watch.h"
#include "support/fake_scheduler.h"

namespace ovik {
namespace {

using Bytes = std::vector<uint8_t>;
using Set = sim::SimK20::SetReport;

// The rows run in order on one speaker and build on each other: a report carries the fields set by
// earlier rows. Moving or removing a row changes the bytes expected further down.
TEST_F(SpeakerTest, SettersSendTheirReportsByteForByte) {
    // No built-in picture here: a preset choice goes out as a selection.
    const auto noPictures = std::filesystem::temp_directory_path() /
                            ("ovik-k20-nopictures-" + std::to_string(::getpid()));
    // The process id in the name keeps test processes that run at the same time out of each
    // other's directory.
    std::filesystem::create_directories(noPictures / "k20presets");
    speaker->setPresetRoot(noPictures);
    struct Row {
        const char* what;
        std::function<bool(Speaker&)> call;
        // The exact reports the call must cause, in order, each as a parameter number and its
        // payload. A call may need more than one: colour and text both send two.
        std::vector<Set> sent;
    };
    // Colours travel as green, red, blue: 255, 120, 0 goes out as 0x78, 0xFF, 0x00. Report 0x09
    // carries the whole screen state at once: on, the three colour bytes, screen mode, theme, and
    // the picture index of that theme. So the preset row changes only the last two bytes, to 2 and
    // 7, while the screen-off row clears the first byte and keeps the rest. The text row switches
    // the screen back on and sets mode 1.
    const std::vector<Row> rows = {
        {"eq", [](Speaker& s) { return s.setEq(2); }, {{0x01, {2}}}},
        {"voice", [](Speaker& s) { return s.setVoice(true); }, {{0x02, {1}}}},
        {"smart", [](Speaker& s) { return s.setSmartLight(false); }, {{0x06, {0}}}},
        {"light mode", [](Speaker& s) { return s.setLightMode(2); }, {{0x07, {2}}}},
        // Light mode 2 and cycle 56 from the record, brightness 80.
        {"brightness",
         [](Speaker& s) { return s.setLightDetail(80, std::nullopt); },
         {{0x03, {2, 80, 56, 0}}}},
        {"speed 10",
         [](Speaker& s) { return s.setLightDetail(std::nullopt, 10); },
         {{0x03, {2, 80, 2, 0}}}},
        {"speed 1",
         [](Speaker& s) { return s.setLightDetail(std::nullopt, 1); },
         {{0x03, {2, 80, 156, 0}}}},
        {"colour",
         [](Speaker& s) { return s.setLightColor(255, 120, 0); },
         {{0x0E, {0x00, 0x01, 0x78, 0xFF, 0x00}}, {0x1F, {0x78, 0xFF, 0x00}}}},
        {"rotation",
         [](Speaker& s) {
             // A theme in the rotation is sent as its position plus one, a theme left out as 0:
             // flags at 0, 2 and 8 give 1, 0, 3, then zeros, then 9.
             return s.setThemeRotation(
                 {true, false, true, false, false, false, false, false, true});
         },
         {{0x0A, {1, 0, 3, 0, 0, 0, 0, 0, 9}}}},
        {"screen colour",
         [](Speaker& s) { return s.setScreenColor(0x20, 0x10, 0x30); },
         {{0x09, {1, 0x10, 0x20, 0x30, 0, 0, 0}}}},
        {"theme",
         [](Speaker& s) { return s.setTheme(8); },
         {{0x09, {1, 0x10, 0x20, 0x30, 0, 8, 0}}}},
        {"preset",
         [](Speaker& s) { return s.selectPreset(2, 7); },
         {{0x09, {1, 0x10, 0x20, 0x30, 0, 2, 7}}}},
        {"screen off",
         [](Speaker& s) { return s.setScreenOn(false); },
         {{0x09, {0, 0x10, 0x20, 0x30, 0, 2, 7}}}},
        {"text",
         [](Speaker& s) { return s.setText("Hi", false, 2, 1, true); },
         {{0x28, {0, 0, 1, 2, 0, 0, 2, 'H', 'i'}}, {0x09, {1, 0x10, 0x20, 0x30, 1, 2, 7}}}},
        {"power",
         [](Speaker& s) {
             s.shutdown();
             return true;
         },
         {{0x08, {0x02}}}},
    };
    // Index of the first report that belongs to the current row.
    size_t seen = 0;
    for (const Row& r : rows) {
        const int before = changes;
        EXPECT_TRUE(r.call(*speaker)) << r.what;
        settle();
        const auto sets = device.sets();
        // Stops the test on a wrong count, because the slice below starts at seen and would be out
        // of step for the later rows too.
        ASSERT_EQ(sets.size(), seen + r.sent.size()) << r.what;
        EXPECT_EQ(std::vector<Set>(sets.begin() + long(seen), sets.end()), r.sent) << r.what;
        seen = sets.size();
        // One change per setter, even where two reports go out. The power row is left out of this
        // count.
        if (std::string(r.what) != "power") {
            EXPECT_EQ(changes, before + 1) << r.what;
        }
    }
    EXPECT_EQ(device.strange(), 0);
    // The record must hold the sum of all rows: cycle 156 from speed 1, screen mode 1 from the
    // text, index 7 under theme 2 from the preset.
    const auto st = speaker->state();
    EXPECT_EQ(st.color, (Rgb8{255, 120, 0}));
    EXPECT_EQ(st.cycle, 156);
    EXPECT_EQ(st.text, "Hi");
    EXPECT_EQ(st.screenMode, 1);
    EXPECT_EQ(st.themeIndex[2], 7);
    EXPECT_FALSE(device.state().on);
    std::filesystem::remove_all(noPictures);
}

TEST_F(SpeakerTest, OutOfRangeValuesAreRefusedAndNothingIsSent) {
    const K20State before = speaker->state();
    EXPECT_FALSE(speaker->setLightDetail(256, std::nullopt));
    EXPECT_FALSE(speaker->setLightDetail(-1, std::nullopt));
    EXPECT_FALSE(speaker->setLightDetail(std::nullopt, 0));
    EXPECT_FALSE(speaker->setLightDetail(std::nullopt, 11));
    // A valid brightness with a bad speed is refused as a whole; the comparison with the earlier
    // state shows that 50 was not kept.
    EXPECT_FALSE(speaker->setLightDetail(50, 11));
    EXPECT_FALSE(speaker->setTheme(9));
    EXPECT_FALSE(speaker->setTheme(-1));
    EXPECT_FALSE(speaker->selectPreset(9, 0));
    EXPECT_FALSE(speaker->selectPreset(-1, 0));
    EXPECT_FALSE(speaker->selectPreset(0, 256));
    EXPECT_FALSE(speaker->setEq(3));
    EXPECT_FALSE(speaker->setLightMode(8));
    EXPECT_FALSE(speaker->setLightMode(-1));
    EXPECT_FALSE(speaker->setText("x", true, 4, 0, false));
    settle();
    EXPECT_EQ(speaker->state(), before);
    EXPECT_EQ(changes, 0);
    EXPECT_TRUE(device.sets().empty());
    // The limits themselves go through.
    EXPECT_TRUE(speaker->setLightDetail(255, 10));
    EXPECT_TRUE(speaker->setLightDetail(0, 1));
    EXPECT_TRUE(speaker->selectPreset(8, 255));
    EXPECT_TRUE(speaker->setTheme(0));
    settle();
    // One report for each of the four accepted calls.
    EXPECT_EQ(device.sets().size(), 4u);
}

// The character used takes three bytes in UTF-8, so twenty of them need 60 bytes and sixteen fill
// the limit of 48 exactly.
TEST_F(SpeakerTest, TextIsCutToWholeCharactersWithinFortyEightBytes) {
    std::string twenty;
    for (int i = 0; i < 20; ++i) twenty += "歌";
    std::string sixteen;
    for (int i = 0; i < 16; ++i) sixteen += "歌";
    EXPECT_TRUE(speaker->setText(twenty, false, 1, 1, false));
    settle();
    EXPECT_EQ(speaker->state().text, sixteen);
    const auto sets = device.sets();
    ASSERT_EQ(sets.size(), 2u);
    // The last header byte is the text length in bytes, 48, not the 16 characters.
    Bytes want{0, 0, 0, 1, 0, 0, 48};
    want.insert(want.end(), sixteen.begin(), sixteen.end());
    EXPECT_EQ(sets[0], (Set{0x28, want}));
    EXPECT_EQ(device.state().text, sixteen);
}

TEST_F(SpeakerTest, ReadPassFillsTheRecordAndTheCache) {
    // Nearly all fields get a value of their own, so a field read from the wrong offset or block
    // shows up in the checks below.
    sim::SimK20::State st;
    st.flags = 0x80;
    st.eq = 1;
    st.lightMode = 4;
    st.brightness = 33;
    st.cycle = 9;
    st.r = 10;
    st.g = 20;
    st.b = 30;
    st.sg = 1;
    st.sr = 2;
    st.sb = 3;
    st.theme = 5;
    st.themeIndex[5] = 6;
    st.themeOn[1] = 0;
    st.lyric[4] = 9;
    st.text = "abc";
    st.imageName = "mac_1";
    device.setState(st);
    EXPECT_EQ(speaker->menuStatus(), "读取中…");
    speaker->reload();
    settle();
    EXPECT_TRUE(speaker->loaded());
    EXPECT_FALSE(speaker->stale());
    EXPECT_EQ(changes, 1);
    const K20State s = speaker->state();
    EXPECT_TRUE(s.smartLight);
    EXPECT_EQ(s.eqMode, 1);
    EXPECT_EQ(s.lightMode, 4);
    EXPECT_EQ(s.brightness, 33);
    // The speed level is derived from the cycle and runs against it: cycle 2 is level 10, cycle
    // 156 is level 1, and 9 falls on 7.
    EXPECT_EQ(s.speedLevel(), 7);
    EXPECT_EQ(s.color, (Rgb8{10, 20, 30}));
    // The simulator fields are set in the order green 1, red 2, blue 3, and the record gives them
    // back as red, green, blue.
    EXPECT_EQ(s.screenColor, (Rgb8{2, 1, 3}));
    EXPECT_EQ(s.theme, 5);
    EXPECT_EQ(s.themeIndex[5], 6);
    EXPECT_FALSE(s.themeOn[1]);
    EXPECT_EQ(s.lyricAnim, 9);
    EXPECT_EQ(s.text, "abc");
    EXPECT_EQ(s.imageName, "mac_1");
    EXPECT_EQ(speaker->menuStatus(), "游戏 · 音乐律动");
    // Blocks 0, 1, 17, 18 and 16, each once.
    EXPECT_EQ(device.requests(),
              (std::map<uint8_t, int>{{0x00, 1}, {0x01, 1}, {0x10, 1}, {0x11, 1}, {0x12, 1}}));
    // Cache keys use the decimal block number, so 16 is block 0x10. The name is stored behind its
    // length byte, 5 for "mac_1".
    EXPECT_EQ(store->value("k20.cache.16").toByteArray(), QByteArray("\x05mac_1"));
    EXPECT_EQ(store->value("k20.cache.0").toByteArray().size(), 14);

    // A silent speaker: the pass takes every block from the cache.
    speaker->setLightDetail(99, std::nullopt);
    device.setSilent(true);
    speaker->reload();
    settle();
    EXPECT_TRUE(speaker->stale());
    // The cache still holds what the last successful pass read, so brightness returns to 33 and
    // not to the 99 just set.
    EXPECT_EQ(speaker->state().brightness, 33);
}

TEST_F(SpeakerTest, UnpluggedWithoutCacheKeepsTheDefaults) {
    device.device()->unplug();
    device.otherInterface()->unplug();
    settle();            // the controller hears the speaker go
    speaker->refresh();  // absent: nothing queued
    settle();
    EXPECT_FALSE(speaker->loaded());
    // Unlike refresh, reload completes a pass with no speaker present: the record counts as loaded
    // but stale, and with nothing cached it keeps its defaults.
    speaker->reload();
    settle();
    EXPECT_TRUE(speaker->loaded());
    EXPECT_TRUE(speaker->stale());
    EXPECT_EQ(speaker->state(), K20State{});
}

TEST_F(SpeakerTest, NotificationBurstCausesOneReadPassHalfASecondLater) {
    device.notify(0x01);
    // The link thread turns its loop while idle: let it deliver, then run
    // what it handed to the main thread. The link only listens once open.
    speaker->reload();
    settle();
    const int passes = device.requests()[0x00];
    // The notification sent before the link was open has not added a pass of its own.
    EXPECT_EQ(passes, 1);
    device.notify(0x01);
    settle();
    scheduler.advance(0.2);
    device.notify(0x20);
    settle();
    EXPECT_TRUE(speaker->lyricExited);
    // 0.49 s after the first notification of the burst, so still no pass. The lyric flag above did
    // not wait for this delay.
    scheduler.advance(0.29);
    settle();
    EXPECT_EQ(device.requests()[0x00], 1);
    scheduler.advance(0.02);
    settle();
    // At 0.51 s the pass has run. The second notification, 0.2 s in, did not restart the delay, or
    // the pass would be due at 0.7 s; the two further seconds show that it earned no second pass
    // either.
    EXPECT_EQ(device.requests()[0x00], 2);
    scheduler.advance(2.0);
    settle();
    EXPECT_EQ(device.requests()[0x00], 2);
}

TEST_F(SpeakerTest, RefreshSetsTheClockOnceAnHour) {
    speaker->refresh();
    settle();
    // Sunday 1 March 2026, 09:05:07 in the test's time zone.
    const auto want = Speaker::clockPayload(clock.now());
    auto sets = device.sets();
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(sets[0], (Set{0x0F, want}));
    // One second short of the hour no clock report goes out; two seconds later, at 3601, it does.
    clock.advance(3599);
    speaker->refresh();
    settle();
    EXPECT_EQ(device.sets().size(), 1u);
    clock.advance(2);
    speaker->refresh();
    settle();
    EXPECT_EQ(device.sets().size(), 2u);
    // The hour limits only the clock report: each of the three refreshes read the speaker.
    EXPECT_EQ(device.requests()[0x00], 3);
}

TEST_F(SpeakerTest, AWakeSetsTheClockAtOnceAndReadsTheSpeaker) {
    // The pointer form of the cast gives null for another watch type, so the assertion can report
    // it instead of an exception ending the test.
    auto* watch = dynamic_cast<platform::FakeSleepWatch*>(&platform::sleepWatch());
    ASSERT_NE(watch, nullptr) << "the tests run with the fake sleep watch";
    speaker->refresh();
    settle();
    ASSERT_EQ(device.sets().size(), 1u);
    // Far less than an hour, so a second clock report can only come from the wake.
    clock.advance(120);  // minutes after the clock was set
    watch->wake();
    settle();
    const auto sets = device.sets();
    ASSERT_EQ(sets.size(), 2u);
    EXPECT_EQ(sets[1].param, 0x0F);
    EXPECT_EQ(device.requests()[0x00], 2);
    // Away at the wake: the first refresh that finds the speaker sets it.
    device.device()->unplug();
    device.otherInterface()->unplug();
    settle();  // the controller hears the speaker go
    watch->wake();
    settle();
    EXPECT_EQ(device.sets().size(), 2u);
    device.device()->plug();
    settle();  // ... and come back
    // Only a moment has passed, so the third report comes from the wake that found no speaker, not
    // from the hourly rule.
    clock.advance(1);
    speaker->refresh();
    settle();
    EXPECT_EQ(device.sets().size(), 3u);
    EXPECT_EQ(device.sets()[2].param, 0x0F);
}

TEST(SpeakerClock, ClockReportOfALocalTime) {
    setenv("TZ", "UTC", 1);
    // Makes the C library take up the new TZ before the payload is worked out in local time.
    tzset();
    // 2026-03-01 09:05:07 UTC, a Sunday.
    EXPECT_EQ(Speaker::clockPayload(1772355907.0), (Bytes{0x07, 0xEA, 3, 1, 0, 9, 5, 7}));
}

TEST_F(SpeakerTest, EachControlHasItsOwnCoalescer) {
    // A brightness change held by its coalescer is not lost to a colour
    // change that follows within the gap.
    auto& bright = speaker->throttle(Speaker::Control::brightness);
    auto& color = speaker->throttle(Speaker::Control::lightColor);
    bright.run([&] { speaker->setLightDetail(10, std::nullopt); });
    clock.advance(0.03);
    bright.run([&] { speaker->setLightDetail(20, std::nullopt); });
    clock.advance(0.01);
    // Replaces the held 20, which is never sent; only the latest held call of a control survives.
    bright.run([&] { speaker->setLightDetail(30, std::nullopt); });
    color.run([&] { speaker->setLightColor(1, 2, 3); });
    color.run([&] { speaker->setLightColor(4, 5, 6); });
    settle();
    // At once: brightness 10 and colour 1, 2, 3.
    EXPECT_EQ(device.state().brightness, 10);
    EXPECT_EQ(device.state().r, 1);
    // The clock stood 40 ms after the first brightness, so this makes 79 ms, and the next step of
    // 2 ms crosses the 80 ms gap.
    scheduler.advance(0.039);
    settle();
    EXPECT_EQ(device.state().brightness, 10);
    scheduler.advance(0.002);
    settle();
    // 80 ms after the first brightness: the last brightness.
    EXPECT_EQ(device.state().brightness, 30);
    EXPECT_EQ(device.state().r, 1);
    // 80 ms after the first colour: the last colour.
    scheduler.advance(0.04);
    // The first colour ran at 40 ms, so its gap ends at 120 ms; this step reaches 121.
    settle();
    EXPECT_EQ(device.state().r, 4);
    EXPECT_EQ(device.state().brightness, 30);
    std::vector<Bytes> brightness;
    for (const auto& s : device.sets()) {
        if (s.param == 0x03) brightness.push_back(s.payload);
    }
    // Light mode 0 of the default record, cycle 56.
    EXPECT_EQ(brightness, (std::vector<Bytes>{{0, 10, 56, 0}, {0, 30, 56, 0}}));
}

TEST_F(SpeakerTest, StateDumpLine) {
    speaker->uploading = std::nullopt;
    const std::string dump = speaker->stateDump();
    // Checked as a substring because other text comes before it. No read pass has run, so these
    // are the defaults of the record.
    EXPECT_NE(dump.find(" loaded=false eq=0 light=0 bright=100 cycle=56 color=(255, 255, 255) "
                        "smart=false voice=false screen=true mode=0 theme=0 "
                        "idx=[0, 0, 0, 0, 0, 0, 0, 0, 0] rot=[1, 1, 1, 1, 1, 1, 1, 1, 1] "),
              std::string::npos)
        << dump;
    EXPECT_TRUE(dump.ends_with(" np=- lines=0 upload=- note=-")) << dump;
    speaker->uploading = 42;
    speaker->reload();
    settle();
    // While an upload percentage is set, it takes the place of the usual EQ and light text, even
    // after a finished read pass.
    EXPECT_EQ(speaker->menuStatus(), "传图 42%");
}

// The speaker may report values that the setters refuse, such as EQ 3 or light mode 8. Each half
// of the status falls back to a question mark by itself, leaving the other half readable.
TEST_F(SpeakerTest, MenuStatusNamesUnknownModes) {
    sim::SimK20::State st;
    st.eq = 3;
    st.lightMode = 0;
    device.setState(st);
    speaker->reload();
    settle();
    EXPECT_EQ(speaker->menuStatus(), "? · 灯光关");
    st.eq = 0;
    st.lightMode = 8;
    device.setState(st);
    // The new simulator state reaches the record only through another read pass.
    speaker->reload();
    settle();
    EXPECT_EQ(speaker->menuStatus(), "音乐 · ?");
}

}  // namespace
}  // namespace ovik
