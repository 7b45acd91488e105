// The ASUS links against their simulated keyboards: the wired ROG boards,
// the AZOTH through its Omni receiver with the paired-device query, and the
// TX75 with its software mode, for their whole life.
#include <gtest/gtest.h>

#include "drivers/asus/asus_aura_link.h"
#include "drivers/asus/asus_tx75_link.h"
#include "drivers/asus/sim/sim_asus.h"
#include "drivers/driver_log.h"
#include "drivers/held_exchange.h"
#include "platform/files/settings.h"
#include "platform/threads/clock.h"
#include "platform/hid/sim_hid.h"
#include "platform/threads/run_loop.h"
#include "platform/session/will_terminate.h"
#include "sim/fake_link_time.h"

namespace ovik {
namespace {

using platform::FakeClock;
using platform::HidResult;
using platform::ScopedHidService;
using platform::SimHid;
using sim::SimAsus;
using sim::SimAsusProfile;
using Bytes = std::vector<uint8_t>;
using Kind = SimAsusProfile::Kind;

// A frame that depends on the seed, so that two seeds are not taken for an unchanged frame. The
// first byte is seed * 31 + 1 modulo 256: 32 for seed 1, 63 for seed 2. As 31 is odd, seeds 0 to
// 255 all give different first bytes.
Frame distinct(int seed) {
    Frame f(kFrameBytes);
    for (size_t i = 0; i < f.size(); ++i) f[i] = uint8_t(i * 7 + size_t(seed) * 31 + 1);
    return f;
}

// The members build on one another in the order they are declared: the simulated bus and the link
// time run on `clock`, and `use` installs that bus. The stored Omni answer and the quit state live
// outside the fixture, so they are cleared both before and after a test.
class AsusLinkTest : public testing::Test {
  protected:
    void SetUp() override {
        // What a hand-back owes is kept in the settings: each test its own.
        platform::installSettings(platform::makeMemorySettings());
        AuraKb::resetOmniForTesting();
        platform::WillTerminate::resetForTesting();
    }
    void TearDown() override {
        AuraKb::resetOmniForTesting();
        platform::WillTerminate::resetForTesting();
    }
    // A fake clock, so the holds of several seconds tested below pass without the test waiting for
    // them.
    FakeClock clock;
    std::shared_ptr<SimHid> hid = SimHid::create(clock);
    ScopedHidService use{hid};
    std::shared_ptr<sim::FakeLinkTime> time = std::make_shared<sim::FakeLinkTime>(clock);
    testing_support::DriverLog log;

    static std::vector<int> firstSlots(int n) {
        std::vector<int> s;
        for (int i = 0; i < n; ++i) s.push_back(i);
        return s;
    }
};

TEST_F(AsusLinkTest, WiredBoardWritesC081ReportsWithoutWaiting) {
    SimAsus kb(*hid, {.kind = Kind::rog, .pid = 0x1B7E});
    AuraKbLink link(0x1B7E, "asus-falchion-hfx", firstSlots(20), false, 126, 8, time);
    const Frame f = distinct(1);
    ASSERT_TRUE(link.send(f));
    EXPECT_TRUE(link.connected());
    const auto out = kb.device()->outputs();
    // A 64-byte report has 4 bytes of head and room for 15 slots of 4 bytes, so 20 slots make two
    // reports of 15 and 5. Byte 2 holds that count.
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].reportId, 0);
    EXPECT_EQ(out[0].bytes, AuraKb::packets(firstSlots(20), f)[0]);
    EXPECT_EQ(out[1].bytes[2], 5);
    EXPECT_EQ(time->sleeps, (std::vector<double>{0.001})) << "1 ms between reports";
    const auto shown = kb.slotColors(20);
    EXPECT_EQ(shown, Bytes(f.begin(), f.begin() + 60));
    EXPECT_TRUE(
        log.has("[asus-falchion-hfx] 灯光接口已连上(0B05:1B7E FF00 / 1),直驱 C0 81,"
                "每帧 20 颗灯、2 包,不等回包"));
    EXPECT_EQ(kb.strange(), 0);

    // Unchanged: skipped for 0.3 s, then written again.
    clock.advance(0.1);
    // send() returns true for a skipped frame too, so it is the output count that shows the skip.
    // The frame is about 0.1 s old here and 0.35 s old at the next send, which writes it again.
    ASSERT_TRUE(link.send(f));
    EXPECT_EQ(kb.device()->outputs().size(), 2u);
    clock.advance(0.25);
    ASSERT_TRUE(link.send(f));
    EXPECT_EQ(kb.device()->outputs().size(), 4u);

    // For a wired board closing the interface is the whole hand-back, which is why the report
    // count stays at 4.
    link.release();
    EXPECT_FALSE(link.connected());
    EXPECT_TRUE(kb.handedBack());
    EXPECT_EQ(kb.device()->outputs().size(), 4u) << "nothing written at release";
}

TEST_F(AsusLinkTest, WriteErrorHoldsTheLinkClosedForThreeSeconds) {
    SimAsus kb(*hid, {.kind = Kind::rog, .pid = 0x1A83});
    AuraKbLink link(0x1A83, "asus-azoth", firstSlots(30), false, 126, 8, time);
    ASSERT_TRUE(link.send(distinct(1)));
    // A single failed write closes the link, and the 3 s count from it: at 2.0 s send() is
    // refused, at 3.1 s it opens the interface again, which gives the second connection line in
    // the log.
    kb.device()->failWrites(HidResult::error, 1);
    EXPECT_FALSE(link.send(distinct(2)));
    EXPECT_FALSE(link.connected());
    EXPECT_EQ(log.count("[asus-azoth] 发送失败 EIO(输入输出错误),停发 3 秒再重连"), 1);
    clock.advance(2.0);
    EXPECT_FALSE(link.send(distinct(2)));
    clock.advance(1.1);
    EXPECT_TRUE(link.send(distinct(2)));
    EXPECT_EQ(log.count("灯光接口已连上"), 2);
}

TEST_F(AsusLinkTest, MissingInterfaceIsLoggedOncePerStreak) {
    // No simulated keyboard is plugged in, so the interface cannot be found. Four tries spread
    // over more than 3 s still make one log line.
    AuraKbLink link(0x1A83, "asus-azoth", firstSlots(30), false, 126, 8, time);
    for (int i = 0; i < 4; ++i) {
        EXPECT_FALSE(link.send(distinct(i)));
        clock.advance(1.1);
    }
    EXPECT_EQ(log.count("[asus-azoth] 找不到 / 打不开灯光接口(FF00 / 1)"), 1);
}

TEST_F(AsusLinkTest, StatisticsAtMostThreeLinesPerOpening) {
    SimAsus kb(*hid, {.kind = Kind::rog, .pid = 0x1A83});
    AuraKbLink link(0x1A83, "asus-azoth", firstSlots(10), false, 126, 8, time);
    // One frame a second for 60 s spans more than three 10-second windows, so the count of 3 shows
    // the cap. The first window takes in the frames at 0, 1 and so on up to 10 s, both ends
    // included: 11 frames, or 1.1 a second.
    for (int i = 0; i < 60; ++i) {
        ASSERT_TRUE(link.send(distinct(i)));
        clock.advance(1.0);
    }
    EXPECT_EQ(log.count("[asus-azoth] 10 秒统计:发了 "), 3);
    EXPECT_TRUE(log.has("[asus-azoth] 10 秒统计:发了 11 帧(1.1 帧/秒)"));
}

TEST_F(AsusLinkTest, CalibrationPushesEveryCandidateSlot) {
    SimAsus kb(*hid, {.kind = Kind::rog, .pid = 0x1AB5});
    AuraKbLink link(0x1AB5, "asus-scope2", firstSlots(10), false, 181, 6, time);
    static_cast<RawLedLink&>(link).addressRawLeds();  // as the calibration window asks
    ASSERT_TRUE(link.send(distinct(1)));
    // 181 slots, rows 0 to 5 of every column: 23 columns less the two rows
    // of column 22 beyond slot 180 ... counted directly.
    size_t want = 0;
    for (int s = 0; s < 181; ++s) want += (s % 8 < 6);
    // 22 full columns give 22 * 6 = 132 slots, and slots 176 to 180 give 5 more: 137. (137 + 14) /
    // 15 rounds up to 10 reports, the last holding 2 slots. The ten lights given to the
    // constructor no longer limit what is sent.
    EXPECT_EQ(link.scan().size(), want);
    EXPECT_EQ(kb.device()->outputs().size(), (want + 14) / 15);
}

TEST_F(AsusLinkTest, OmniLightsTheAzothBehindItsReceiver) {
    SimAsus rx(*hid, {.kind = Kind::omni, .pid = 0x1ACE});
    std::vector<int> lights(AuraKb::azLeds().begin(), AuraKb::azLeds().end());
    std::sort(lights.begin(), lights.end());
    AuraKbLink link(0x1ACE, "asus-azoth-omni", lights, true, 126, 8, time);
    EXPECT_DOUBLE_EQ(link.frameInterval(), 1.0 / 30);
    const Frame f = distinct(3);
    ASSERT_TRUE(link.send(f));
    EXPECT_EQ(rx.queries(), 1);
    const auto out = rx.device()->outputs();
    // Through the receiver the report number takes the first of the 64 bytes, which leaves room
    // for 14 slots: 1 + 4 + 14 * 4 = 61, and a fifteenth would need 65. So 83 slots make five full
    // reports and one of 13.
    ASSERT_EQ(out.size(), 6u) << "83 slots, 14 a report";
    for (const auto& r : out) {
        EXPECT_EQ(r.reportId, 2);
        ASSERT_EQ(r.bytes.size(), 64u);
        EXPECT_EQ(r.bytes[0], 0x02);
    }
    const auto shown = rx.slotColors(128);
    for (int s : lights) {
        EXPECT_EQ(Bytes(shown.begin() + 3 * s, shown.begin() + 3 * s + 3),
                  Bytes(f.begin() + 3 * s, f.begin() + 3 * s + 3))
            << s;
    }
    EXPECT_TRUE(log.has("[asus-azoth-omni] Omni 接收器后面连的是 0B05:1A83(ROG AZOTH)"));
    EXPECT_TRUE(
        log.has("[asus-azoth-omni] 灯光接口已连上(0B05:1ACE FF00 / 1,报告号 2),直驱 C0 81,"
                "每帧 83 颗灯、6 包,不等回包"));
}

TEST_F(AsusLinkTest, OmniWithAnotherKeyboardIsNeverWritten) {
    SimAsus rx(*hid, {.kind = Kind::omni, .pid = 0x1ACE, .paired = 0x1AB5});
    AuraKbLink link(0x1ACE, "asus-azoth-omni", {0, 1}, true, 126, 8, time);
    EXPECT_FALSE(link.send(distinct(1)));
    // A refusal stands for 5 s: the try after 1.1 s is turned down without a query, while the one
    // after 6.1 s asks again, gets the same product and adds no log line.
    clock.advance(1.1);
    EXPECT_FALSE(link.send(distinct(1))) << "held back for 5 s";
    EXPECT_EQ(rx.queries(), 1);
    clock.advance(5.0);
    EXPECT_FALSE(link.send(distinct(1)));
    EXPECT_EQ(rx.queries(), 2);
    EXPECT_TRUE(rx.device()->outputs().empty());
    EXPECT_EQ(log.count("[asus-azoth-omni] Omni 接收器后面连的是 0B05:1AB5,不是 AZOTH,不推"), 1)
        << "once per receiver and product";
    EXPECT_EQ(log.count("[asus-azoth-omni] Omni 接收器后面不是 ROG AZOTH(或读不到),不推"), 1);
    // The presence test trusts the stored answer.
    EXPECT_FALSE(AuraKb::omniIsAzoth(false, *time));
    EXPECT_EQ(rx.queries(), 2);
}

TEST_F(AsusLinkTest, ASilentReceiverIsNotAskedAgainForFiveSeconds) {
    SimAsus rx(*hid, {.kind = Kind::omni, .pid = 0x1ACE, .answersQuery = false});
    const double t0 = clock.now();
    EXPECT_FALSE(AuraKb::omniIsAzoth(false, *time));
    EXPECT_NEAR(clock.now() - t0, 0.4, 0.021) << "the query gives up after 0.4 s";
    // The missing answer is remembered as well: this call returns false without a new query, and
    // after 5 s the receiver is asked again. Each unanswered query logs its own line, hence the 2
    // at the end.
    EXPECT_FALSE(AuraKb::omniIsAzoth(false, *time));
    EXPECT_EQ(rx.queries(), 1);
    clock.advance(5.0);
    EXPECT_FALSE(AuraKb::omniIsAzoth(false, *time));
    EXPECT_EQ(rx.queries(), 2);
    EXPECT_EQ(log.count("Omni 接收器 A0 没回包,读不到后面连的是什么设备,先不当 AZOTH"), 2);
}

TEST_F(AsusLinkTest, OmniWhitelistStopsSlotsTheReceiverDoesNotPass) {
    SimAsus rx(*hid, {.kind = Kind::omni, .pid = 0x1ACE});
    // Slots 0 and 7 fit in one report, and a slot outside the whitelist stops that whole report,
    // not just its own four bytes. No write has failed, so the link is not closed.
    AuraKbLink link(0x1ACE, "asus-azoth-omni", {0, 7}, true, 126, 8, time);
    EXPECT_FALSE(link.send(distinct(1)));
    EXPECT_TRUE(link.connected()) << "the link stays open";
    EXPECT_TRUE(rx.device()->outputs().empty());
    EXPECT_EQ(log.count("[asus-azoth-omni] 白名单拦下一包,不发"), 1);
}

// --- TX75 ------------------------------------------------------------------------

TEST_F(AsusLinkTest, TheQuitClosesAWiredBoardAfterItsLastFrameAndNothingFollows) {
    SimAsus kb(*hid, {.kind = Kind::rog, .pid = 0x1B7E});
    AuraKbLink link(0x1B7E, "asus-falchion-hfx", firstSlots(20), false, 126, 8, time);
    ASSERT_TRUE(link.send(distinct(1)));
    ASSERT_EQ(kb.device()->outputs().size(), 2u);
    platform::WillTerminate::post();
    EXPECT_EQ(kb.device()->openCount(), 0);
    EXPECT_FALSE(link.connected());
    EXPECT_TRUE(kb.handedBack());
    // 5 s is longer than the 3 s hold after a write error, so the refusal below comes from the
    // quit, and opensEver() staying at 1 shows that the interface was not opened again.
    clock.advance(5);
    EXPECT_FALSE(link.send(distinct(2)));
    link.release();
    EXPECT_EQ(kb.device()->outputs().size(), 2u);
    EXPECT_EQ(kb.device()->opensEver(), 1);
}

// A colour report as the table gives it: `head` (C0 81 n 00 wired, C0 83 00 n
// on the TX75), then slot, red, green, blue for each of the slots.
Bytes colourReport(std::array<uint8_t, 4> head, const std::vector<int>& leds, const Frame& f) {
    // Whole reports are compared, so the unused tail has to be zero too. There is room for (64 -
    // 4) / 4 = 15 slots, and callers must not pass more than that.
    Bytes r(64, 0);
    std::copy(head.begin(), head.end(), r.begin());
    for (size_t j = 0; j < leds.size(); ++j) {
        const size_t s = size_t(leds[j]);
        // If the first slot is 5, byte 4 is 5 and bytes 5 to 7 are frame bytes 15, 16 and 17; the
        // next slot starts at byte 8.
        r[4 + 4 * j] = uint8_t(s);
        r[5 + 4 * j] = f[3 * s];
        r[6 + 4 * j] = f[3 * s + 1];
        r[7 + 4 * j] = f[3 * s + 2];
    }
    return r;
}

// The slots from `from` up to but not including `to`; empty when `to` is not the greater.
std::vector<int> slotRange(int from, int to) {
    std::vector<int> s;
    for (int i = from; i < to; ++i) s.push_back(i);
    return s;
}

// A quit that comes while a frame is on its way leaves out the rest of it
// after the report in the keyboard's write: on a slow hub the quit waits one
// report, not the whole frame.
TEST_F(AsusLinkTest, AQuitDuringAFrameLeavesOutTheRestOfIt) {
    SimAsus kb(*hid, {.kind = Kind::rog, .pid = 0x1B7E});
    AuraKbLink link(0x1B7E, "asus-falchion-hfx", firstSlots(20), false, 126, 8, time);
    // One whole frame goes first, so that the interface is open and the write held below belongs
    // to the second frame and not to connecting.
    ASSERT_TRUE(link.send(distinct(1)));
    ASSERT_EQ(kb.device()->outputs().size(), 2u);
    const Frame cut = distinct(2);
    const auto quit = testing_support::quitDuringAHeldFrame(
        *hid, "asus-falchion-hfx", [&] { return link.send(cut); },
        [&] { return kb.device()->openCount(); });
    testing_support::expectTheFrameCutShortForTheHandBack(quit, "asus-falchion-hfx");

    const auto out = kb.device()->outputs();
    // Uncut, the second frame would be two reports, of 15 slots and 5. The first was already in
    // the keyboard's write and is completed, the second is left out: 2 + 1 = 3.
    ASSERT_EQ(out.size(), 3u) << "only the report on its way went out";
    EXPECT_EQ(out[2].bytes, colourReport({0xC0, 0x81, 15, 0x00}, slotRange(0, 15), cut));
    EXPECT_EQ(kb.device()->openCount(), 0);
    EXPECT_TRUE(kb.handedBack());
    EXPECT_EQ(kb.strange(), 0);
}

// The TX75's hand-back comes right after the report on its way: the switch
// back (74 00) follows it, and no colour report of the frame comes between.
TEST_F(AsusLinkTest, Tx75QuitDuringAFrameSwitchesBackRightAfterTheReportOnItsWay) {
    SimAsus kb(*hid, {.kind = Kind::tx75, .pid = 0x1D68});
    Tx75Link link("asus-tx75", slotRange(0, 20), {}, time);
    ASSERT_TRUE(link.send(distinct(1)));
    ASSERT_EQ(kb.device()->outputs().size(), 3u) << "the switch and two colour reports";
    const Frame cut = distinct(2);
    const auto quit = testing_support::quitDuringAHeldFrame(
        *hid, "asus-tx75", [&] { return link.send(cut); },
        [&] { return kb.device()->openCount(); });
    testing_support::expectTheFrameCutShortForTheHandBack(quit, "asus-tx75");

    const auto out = kb.device()->outputs();
    // Three from the first frame, the colour report that was on its way, and the switch back.
    ASSERT_EQ(out.size(), 5u);
    // Slots off the TX75's grid are left out of its reports.
    const std::vector<int> lights = link.lights();
    // With more than 15 lights a frame needs a second report, so there is something to leave out.
    // It also keeps begin() + 15 below within the list.
    ASSERT_GT(lights.size(), 15u);
    EXPECT_EQ(out[3].bytes, colourReport({0xC0, 0x83, 0x00, 15},
                                         std::vector<int>(lights.begin(), lights.begin() + 15), cut));
    Bytes off(64, 0);
    off[0] = 0x74;
    EXPECT_EQ(out[4].bytes, off) << "74 00: back to the keyboard's own lighting";
    EXPECT_FALSE(kb.softwareMode());
    EXPECT_TRUE(kb.handedBack());
}

TEST_F(AsusLinkTest, AnUnpluggedBoardFailsItsNextReportAndWaitsThreeSeconds) {
    SimAsus kb(*hid, {.kind = Kind::rog, .pid = 0x1A83});
    AuraKbLink link(0x1A83, "asus-azoth", firstSlots(30), false, 126, 8, time);
    ASSERT_TRUE(link.send(distinct(1)));
    kb.device()->unplug();
    // Running the loop lets the removal be delivered, and the link still counts as connected until
    // a write fails.
    platform::RunLoop::current()->runPending();
    EXPECT_TRUE(link.connected()) << "the link learns of it from its next report";
    EXPECT_FALSE(link.send(distinct(2)));
    EXPECT_FALSE(link.connected());
    EXPECT_EQ(log.count("[asus-azoth] 发送失败 ENODEV(设备不在了),停发 3 秒再重连"), 1);
    // Plugging the board back in does not shorten the 3 s hold: at 2.0 s the interface has not
    // been reopened, at 3.1 s it is opened for the second time.
    kb.device()->plug();
    clock.advance(2.0);
    EXPECT_FALSE(link.send(distinct(2)));
    EXPECT_EQ(kb.device()->opensEver(), 1);
    clock.advance(1.1);
    EXPECT_TRUE(link.send(distinct(2)));
    EXPECT_EQ(kb.device()->opensEver(), 2);
}

TEST_F(AsusLinkTest, Tx75SwitchesToSoftwareModeLightsAndSwitchesBack) {
    SimAsus kb(*hid, {.kind = Kind::tx75, .pid = 0x1D68});
    // 112 is column 14, row 0 and 200 is column 25, row 0; both are off the grid and dropped, and
    // so is the extra LED 112. LED 61 is named twice and keeps its first source, slot 29. That
    // leaves four keys and one extra LED, the 5 counted in the report.
    Tx75Link link("asus-tx75", {0, 1, 9, 29, 200, 14 * 8}, {{61, 29}, {61, 0}, {112, 1}}, time);
    EXPECT_EQ(link.lights(), (std::vector<int>{0, 1, 9, 29, 61}))
        << "slots outside the grid are dropped, extra LEDs join";
    EXPECT_EQ(link.extra(), (std::map<int, int>{{61, 29}}));
    const Frame f = distinct(2);
    ASSERT_TRUE(link.send(f));
    const auto out = kb.device()->outputs();
    ASSERT_EQ(out.size(), 2u);
    // The mode switch has to come before the first colour report, and the link then waits 0.15 s
    // before it sends colours.
    EXPECT_EQ(out[0].bytes, Tx75::mode(true));
    EXPECT_EQ(out[1].bytes[0], 0xC0);
    EXPECT_EQ(out[1].bytes[1], 0x83);
    EXPECT_EQ(out[1].bytes[3], 5);
    EXPECT_EQ(time->sleeps.front(), 0.15);
    EXPECT_TRUE(kb.softwareMode());
    const auto shown = kb.slotColors(128);
    EXPECT_EQ(Bytes(shown.begin() + 3 * 61, shown.begin() + 3 * 62),
              Bytes(f.begin() + 3 * 29, f.begin() + 3 * 30))
        << "LED 61 shows slot 29";
    EXPECT_TRUE(
        log.has("[asus-tx75] 灯光接口已连上(0B05:1D68 FF00 / 1),已进软件控灯模式(74 01),"
                "推色 C0 83,每帧 5 颗灯、1 包,不等回包"));
    link.stopped();
    EXPECT_TRUE(kb.handedBack());
    EXPECT_EQ(kb.device()->outputs().back().bytes, Tx75::mode(false));
    EXPECT_TRUE(log.has("[asus-tx75] 退出软件控灯模式(74 00)"));
    EXPECT_EQ(kb.device()->openCount(), 0);
}

// Told to address raw LEDs, as the calibration window does, the TX75 lights
// LED n with slot n: LEDs its key list leaves out are lit too, and an extra
// LED shows its own slot, not the key it copies.
TEST_F(AsusLinkTest, Tx75AddressedRawLightsEveryLedWithItsOwnSlot) {
    SimAsus kb(*hid, {.kind = Kind::tx75, .pid = 0x1D68});
    Tx75Link link("asus-tx75", {0, 1}, {{61, 0}}, time);
    // Without this call LED 61 would show slot 0, and LEDs 9 and 29 would stay unlit, because the
    // key list holds just 0 and 1.
    static_cast<RawLedLink&>(link).addressRawLeds();
    const Frame f = distinct(4);
    ASSERT_TRUE(link.send(f));
    const auto shown = kb.slotColors(128);
    for (const int led : {0, 9, 29, 61}) {
        EXPECT_EQ(Bytes(shown.begin() + 3 * led, shown.begin() + 3 * led + 3),
                  Bytes(f.begin() + 3 * led, f.begin() + 3 * led + 3))
            << "LED " << led;
    }
}

TEST_F(AsusLinkTest, Tx75ReleaseWritesNothingWhenNotInSoftwareMode) {
    SimAsus kb(*hid, {.kind = Kind::tx75, .pid = 0x1D68});
    Tx75Link link("asus-tx75", {0, 1}, {}, time);
    // Before the first send the link has not switched the keyboard over, so release() has nothing
    // to undo and logs nothing.
    link.release();
    EXPECT_TRUE(kb.device()->outputs().empty());
    EXPECT_EQ(log.lines().size(), 0u);
    ASSERT_TRUE(link.send(distinct(1)));
    // After a failed write the link no longer counts the keyboard as in software mode, so the
    // release() below does not send 74 00.
    kb.device()->failWrites(HidResult::error, 1);
    clock.advance(0.5);
    EXPECT_FALSE(link.send(distinct(2)));
    EXPECT_EQ(log.count("[asus-tx75] 发送失败 EIO(输入输出错误),停发 3 秒再重连"), 1);
    const size_t n = kb.device()->outputs().size();
    link.release();
    EXPECT_EQ(kb.device()->outputs().size(), n) << "no switch-off after a write error";
}

TEST_F(AsusLinkTest, Tx75FailedSwitchOnWaitsTenSeconds) {
    SimAsus kb(*hid, {.kind = Kind::tx75, .pid = 0x1D68});
    Tx75Link link("asus-tx75", {0, 1}, {}, time);
    // The first write after opening is the mode switch, so that is the one that fails. The
    // interface is closed and the wait is 10 s, not the 3 s of a failed colour report: refused at
    // 9.0 s, accepted at 10.1 s.
    kb.device()->failWrites(HidResult::error, 1);
    EXPECT_FALSE(link.send(distinct(1)));
    EXPECT_EQ(log.count("[asus-tx75] 进软件控灯模式(74 01)发送失败 EIO(输入输出错误),10 秒后再试"), 1);
    EXPECT_EQ(kb.device()->openCount(), 0);
    clock.advance(9.0);
    EXPECT_FALSE(link.send(distinct(1)));
    clock.advance(1.1);
    EXPECT_TRUE(link.send(distinct(1)));
}

TEST_F(AsusLinkTest, Tx75QuitHandsBackAndNeverReopens) {
    SimAsus kb(*hid, {.kind = Kind::tx75, .pid = 0x1D68});
    Tx75Link link("asus-tx75", {0, 1}, {}, time);
    ASSERT_TRUE(link.send(distinct(1)));
    platform::WillTerminate::post();
    EXPECT_TRUE(kb.handedBack());
    EXPECT_FALSE(link.connected());
    clock.advance(5);
    EXPECT_FALSE(link.send(distinct(2)));
    EXPECT_FALSE(kb.softwareMode());
    // One switch into software mode in all shows that the send after the quit did not take the
    // keyboard over again.
    EXPECT_EQ(kb.modeSwitches(true), 1);
}

TEST_F(AsusLinkTest, Tx75DroppedWhileOpenStillHandsBack) {
    SimAsus kb(*hid, {.kind = Kind::tx75, .pid = 0x1D68});
    {
        // The block ends the link's life without release() or stopped() being called, so its
        // destructor has to hand back, or the keyboard would stay in software mode with no link
        // left to light it.
        Tx75Link link("asus-tx75", {0, 1}, {}, time);
        ASSERT_TRUE(link.send(distinct(1)));
    }
    EXPECT_TRUE(kb.handedBack());
}

}  // namespace
}  // namespace ovik
