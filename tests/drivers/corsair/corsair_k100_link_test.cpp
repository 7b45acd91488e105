// The K100 RGB link against its simulated keyboard: the answered take-over
// with its one close-and-reopen retry, frames in one or several packets,
// counted bad and missing answers, the keep-alive, the hand-back, a keyboard
// that never answers, failed writes, and late answers that must not pass for
// the next command's.
#include <gtest/gtest.h>

#include <atomic>

#include "drivers/corsair/corsair_k100_link.h"
#include "drivers/corsair/corsair_proto.h"
#include "drivers/corsair/sim/sim_corsair.h"
#include "drivers/driver_log.h"
#include "drivers/held_exchange.h"
#include "platform/threads/clock.h"
#include "platform/files/settings.h"
#include "platform/hid/sim_hid.h"
#include "platform/session/will_terminate.h"
#include "sim/fake_link_time.h"

namespace ovik {
namespace {

using Bytes = std::vector<uint8_t>;
using platform::FakeClock;
using platform::HidResult;
using platform::ScopedHidService;
using platform::SimDevice;
using platform::SimHid;
using platform::SimReport;
using sim::SimCorsair;

constexpr const char* kTag = "[corsair-k100] ";

// The simulated keyboard records whole output reports, so an expected command is filled with zeros
// to the report length before it is compared. A longer input would be cut.
Bytes fit(Bytes b, size_t n) {
    b.resize(n, 0);
    return b;
}

// 20 keys on LEDs 30 + slot of a 40-LED keyboard.
Corsair::Map smallMap() {
    Corsair::Map m;
    // Twice as many LEDs as keys: 0 to 10 and 31 to 39 belong to no key, so the expected payload
    // holds zeros for them.
    m.hwLeds = 40;
    for (int s = 0; s < 20; ++s) {
        // Slot 0 is on LED 30 and slot 19 on LED 11. The reversed order exposes a link that writes
        // colours in slot order instead of LED order.
        m.hw.push_back(30 - s);
        m.keys.push_back({s, "K" + std::to_string(s), 0, {}});
    }
    return m;
}

// Colours for the 20 mapped slots, 60 bytes, with the rest of the frame black. Each step of the
// seed adds 29 to every one of them, so neighbouring seeds give different frames; that matters
// because an unchanged frame is not written. Seed 1 starts with 32, 45, 58.
Frame colours(int seed) {
    Frame f(kFrameBytes, 0);
    for (size_t i = 0; i < 60; ++i) f[i] = uint8_t(13 * i + 29 * size_t(seed) + 3);
    return f;
}

// The frame payload by the keyboard's table: 12 00, then 3 bytes per LED.
Bytes payloadOf(const Frame& f) {
    Bytes p = {0x12, 0x00};
    // 120 colour bytes, which with the two leading ones make the 122 (0x7A) seen in the packet
    // headers below.
    Bytes leds(40 * 3, 0);
    // Slot 0 is copied to offset 90, the place of LED 30, and slot 19 to offset 33, the place of
    // LED 11.
    for (size_t s = 0; s < 20; ++s)
        std::copy_n(f.begin() + std::ptrdiff_t(3 * s), 3,
                    leds.begin() + std::ptrdiff_t(3 * (30 - s)));
    p.insert(p.end(), leds.begin(), leds.end());
    return p;
}

// Runs the link on a fake clock, so its answer waits, back-off and keep-alive pass without real
// time. The clock is declared first because the HID service and the link time are built on it, and
// members are destroyed in reverse order. The memory settings keep a hand-back owed by one test
// out of the next.
class CorsairK100Link_ : public testing::Test {
  protected:
    void SetUp() override {
        platform::WillTerminate::resetForTesting();
        // Nothing a test before left owed in the settings.
        platform::installSettings(platform::makeMemorySettings());
    }
    // Some tests post a quit, after which links refuse frames; the reset keeps that from reaching
    // tests that run later in the process.
    void TearDown() override { platform::WillTerminate::resetForTesting(); }

    FakeClock clock;
    std::shared_ptr<SimHid> hid = SimHid::create(clock);
    ScopedHidService use{hid};
    std::shared_ptr<sim::FakeLinkTime> time = std::make_shared<sim::FakeLinkTime>(clock);
    testing_support::DriverLog log;

    // The keyboard side of smallMap(). Both must agree on the LED count and on slot s being LED 30
    // - s, because the keyboard turns LEDs back into slots with this table. The argument is the
    // output report size: 1024 takes a frame in one packet, 64 splits it.
    static sim::SimCorsairProfile profile(size_t out = 1024) {
        sim::SimCorsairProfile p;
        p.kind = sim::SimCorsairProfile::Kind::k100;
        p.pid = 0x1B7C;
        p.product = "K100";
        p.maxOutput = out;
        p.hwLeds = 40;
        for (int s = 0; s < 20; ++s) p.leds.emplace_back(s, 30 - s);
        return p;
    }
    std::shared_ptr<CorsairK100Link> make() {
        return std::make_shared<CorsairK100Link>(time, smallMap());
    }
    // Returns once the sender has dealt with the frame, not necessarily shown it: send() answers
    // true as soon as the frame is handed over, so tests also use this where the take-over or the
    // write fails.
    static void show(CorsairK100Link& link, const Frame& f) {
        EXPECT_TRUE(link.send(f));
        EXPECT_TRUE(link.waitIdle());
    }
    // The reports written so far, in order, without the first from of them; tests pass an earlier
    // count to see only what came after it.
    static std::vector<Bytes> bytesFrom(const SimCorsair& kb, size_t from = 0) {
        std::vector<Bytes> out;
        const auto all = kb.device()->outputs();
        for (size_t i = from; i < all.size(); ++i) out.push_back(all[i].bytes);
        return out;
    }
};

TEST_F(CorsairK100Link_, TakeOverAndOnePacketFrames) {
    SimCorsair kb(*hid, profile());
    auto link = make();
    const Frame f = colours(1);
    show(*link, f);

    const Bytes payload = payloadOf(f);
    // The fourth byte is the payload length, 122 here, and the payload starts at byte 7.
    Bytes first = {0x08, 0x06, 0x00, uint8_t(payload.size()), 0x00, 0x00, 0x00};
    first.insert(first.end(), payload.begin(), payload.end());
    const std::vector<Bytes> want = {
        fit({0x08, 0x02, 0x03, 0x00}, 1024),
        fit({0x08, 0x01, 0x03, 0x00, 0x02}, 1024),
        fit({0x08, 0x0D, 0x00, 0x22}, 1024),
        fit(first, 1024),
    };
    // Compares the whole list, so order and number count as well: read the mode, set software
    // mode, open the lighting resource, then the frame.
    EXPECT_EQ(bytesFrom(kb), want);
    EXPECT_TRUE(link->connected());
    EXPECT_TRUE(kb.softwareMode());
    EXPECT_TRUE(kb.resourceOpen());
    EXPECT_EQ(kb.frames(), 1);
    EXPECT_EQ(kb.strange(), 0);
    // The colours went from slots to LEDs in the link and back to slots in the keyboard, so
    // equality here checks the mapping in both directions.
    EXPECT_EQ(kb.slotColors(20), Bytes(f.begin(), f.begin() + 60));
    EXPECT_TRUE(log.has(std::string(kTag) +
                        "灯光接口已连上(1B1C:1B7C,FF42,Output 1024 字节 / Input 64 字节,测试版)"));
    // The mode read answers "hardware"; no retry, so nothing follows the line.
    EXPECT_TRUE(log.has(std::string(kTag) +
                        "进软件模式:读模式 00 02 00 01 00 00(1 硬件 / 2 软件),设软件 00,"
                        "开灯光资源 0x22 00"));
    // Unchanged frames are not written.
    show(*link, f);
    EXPECT_EQ(kb.device()->outputs().size(), want.size());
    link->release();
}

TEST_F(CorsairK100Link_, ShortReportsSplitTheFrame) {
    SimCorsair kb(*hid, profile(64));
    auto link = make();
    const Frame f = colours(2);
    show(*link, f);
    // 122 payload bytes: 57 in the first packet, 61 and 4 in the next two.
    const auto out = bytesFrom(kb, 3);
    ASSERT_EQ(out.size(), 3u);
    const Bytes payload = payloadOf(f);
    Bytes p0 = {0x08, 0x06, 0x00, 122, 0, 0, 0};
    // The first packet has 7 header bytes, which leaves 64 - 7 = 57 for the payload; the following
    // ones have 3, which leaves 61.
    p0.insert(p0.end(), payload.begin(), payload.begin() + 57);
    Bytes p1 = {0x08, 0x07, 0x00};
    p1.insert(p1.end(), payload.begin() + 57, payload.begin() + 118);
    Bytes p2 = {0x08, 0x07, 0x00};
    p2.insert(p2.end(), payload.begin() + 118, payload.end());
    // The first two packets fill their reports exactly, 7 + 57 and 3 + 61 bytes; only the last,
    // with 3 + 4, needs zeros after it.
    EXPECT_EQ(out, (std::vector<Bytes>{p0, p1, fit(p2, 64)}));
    EXPECT_EQ(kb.frames(), 1);
    EXPECT_EQ(kb.slotColors(20), Bytes(f.begin(), f.begin() + 60));
    EXPECT_TRUE(log.has(std::string(kTag) +
                        "灯光接口已连上(1B1C:1B7C,FF42,Output 64 字节 / Input 64 字节,测试版)"
                        ",报告比 588 短,分包发"));
    link->release();
}

// The first open fails because the resource is busy. The link then closes handle 0 and sends the
// same open again, which succeeds, and the frame follows as the sixth report.
TEST_F(CorsairK100Link_, BusyResourceIsClosedAndOpenedOnce) {
    auto p = profile();
    p.resourceBusy = true;
    SimCorsair kb(*hid, p);
    auto link = make();
    show(*link, colours(1));
    const auto out = bytesFrom(kb);
    // An assertion that stops the test, since the lines below index into the list.
    ASSERT_GE(out.size(), 6u);
    EXPECT_EQ(out[2], fit({0x08, 0x0D, 0x00, 0x22}, 1024));
    EXPECT_EQ(out[3], fit({0x08, 0x05, 0x01, 0x00}, 1024));
    EXPECT_EQ(out[4], fit({0x08, 0x0D, 0x00, 0x22}, 1024));
    EXPECT_TRUE(log.has(std::string(kTag) +
                        "进软件模式:读模式 00 02 00 01 00 00(1 硬件 / 2 软件),设软件 00,"
                        "开灯光资源 0x22 00,句柄 0 先关(00)再开"));
    EXPECT_TRUE(link->connected());
    EXPECT_EQ(kb.frames(), 1);
    link->release();
}

TEST_F(CorsairK100Link_, RefusedResourceFailsTheTakeOverAndBacksOff) {
    auto p = profile();
    p.resourceRefused = true;
    SimCorsair kb(*hid, p);
    auto link = make();
    // Atomic because the hook runs with the write, which can be on the link's sender thread.
    std::atomic<int> sawConnected{0};
    kb.onEachOutput([&](SimDevice&, const SimReport&) {
        if (link->connected()) ++sawConnected;
    });
    show(*link, colours(1));
    const auto out = bytesFrom(kb);
    // Read mode, set software mode, open, close, open again, back to hardware mode: the second
    // refusal ends the attempt, and no frame is written.
    ASSERT_EQ(out.size(), 6u);
    EXPECT_EQ(out.back(), fit({0x08, 0x01, 0x03, 0x00, 0x01}, 1024)) << "back to hardware mode";
    EXPECT_TRUE(log.has(std::string(kTag) +
                        "进软件模式:读模式 00 02 00 01 00 00(1 硬件 / 2 软件),设软件 00,"
                        "开灯光资源 0x22 03,句柄 0 先关(00)再开"));
    EXPECT_TRUE(log.has(std::string(kTag) +
                        "开灯光资源失败:先完全退出 iCUE(Windows 还要停 Corsair 服务)再试"));
    EXPECT_FALSE(link->connected());
    EXPECT_EQ(sawConnected, 0) << "a keyboard that refuses control is never reported connected";
    EXPECT_EQ(kb.device()->openCount(), 0);
    // The link stays away for a while after a refusal: at 2.9 s a new frame does not open the
    // keyboard again, and 0.2 s later, at 3.1 s, it does.
    clock.advance(2.9);
    show(*link, colours(2));
    EXPECT_EQ(kb.device()->opensEver(), 1);
    clock.advance(0.2);
    show(*link, colours(3));
    EXPECT_EQ(kb.device()->opensEver(), 2);
    // The hook refers to link and sawConnected, which are declared after kb and so destroyed
    // before it; it is taken off while both still exist.
    kb.onEachOutput({});
    link->release();
}

TEST_F(CorsairK100Link_, SilentKeyboardIsNeverTakenOver) {
    auto p = profile();
    // The keyboard accepts writes but answers none of them. An unanswered open is handled like a
    // refused one, with one close and a second try, and the link stays unconnected.
    p.mute = true;
    SimCorsair kb(*hid, p);
    auto link = make();
    show(*link, colours(1));
    EXPECT_TRUE(log.has(std::string(kTag) +
                        "进软件模式:读模式 没回(1 硬件 / 2 软件),设软件 没回,开灯光资源 0x22 没回,"
                        "句柄 0 先关(没回)再开"));
    EXPECT_FALSE(link->connected());
    EXPECT_EQ(kb.frames(), 0);
    // Every command waited its 0.3 s: five and the hand-back to hardware mode.
    EXPECT_GE(time->slices, 6 * 299);
    link->release();
}

// The mode read only informs the log: without its answer the take-over goes on, as long as the
// later commands are answered.
TEST_F(CorsairK100Link_, MissingModeAnswerStillTakesOver) {
    SimCorsair kb(*hid, profile());
    auto link = make();
    // The keyboard sleeps through the mode read only.
    kb.setMute(true);
    // Byte 1 is the command. The unmuting counts only from the next command on: the mode read
    // itself still goes unanswered, as the log line below expects, while the two after it get 00.
    kb.onEachOutput([&](SimDevice&, const SimReport& r) {
        if (r.bytes[1] == 0x02) kb.setMute(false);
    });
    show(*link, colours(1));
    EXPECT_TRUE(log.has(std::string(kTag) +
                        "进软件模式:读模式 没回(1 硬件 / 2 软件),设软件 00,开灯光资源 0x22 00"));
    EXPECT_TRUE(link->connected());
    EXPECT_EQ(kb.frames(), 1);
    kb.onEachOutput({});
    link->release();
}

TEST_F(CorsairK100Link_, BadFrameAnswersAreCountedAndFiveLogged) {
    SimCorsair kb(*hid, profile());
    auto link = make();
    show(*link, colours(0));
    // Set after the first frame, so the take-over and that frame were answered normally and
    // exactly the six frames of the loop, then the seventh below, get the bad status.
    kb.setFrameStatus(0x07);
    for (int i = 1; i <= 6; ++i) {
        clock.advance(1.0);
        show(*link, colours(i));
    }
    // Six bad answers but five lines: the sixth is counted without being logged.
    EXPECT_EQ(log.count(std::string(kTag) +
                        "写帧回包异常 00 06 07 00 00 00 00 00(iCUE 开着的话先完全退出)"),
              5);
    EXPECT_TRUE(link->connected()) << "bad answers do not fail the frame";
    // Six seconds in the loop and four here make the 10 s after which the line with the counts is
    // written; it includes this seventh bad answer.
    clock.advance(4.0);
    show(*link, colours(7));
    EXPECT_EQ(log.count(",回包超时 0 出错 7"), 1);
    link->release();
}

TEST_F(CorsairK100Link_, KeepAliveAfterFiftySecondsWithoutAWrite) {
    SimCorsair kb(*hid, profile());
    auto link = make();
    const Frame f = colours(1);
    show(*link, f);
    // The last report so far is the frame, and the keep-alive times below are measured from it.
    const double wrote = kb.device()->outputs().back().time;
    // 120 s of the same picture, the sender waking once a second.
    for (int i = 0; i < 120; ++i) {
        clock.advance(1.0);
        // Alternates the two ways the sender is woken, an unchanged frame and an idle tick.
        // Neither writes the frame again, so the line stays quiet apart from keep-alives.
        if (i % 2) {
            show(*link, f);
        } else {
            link->idleTick();
            EXPECT_TRUE(link->waitIdle());
        }
    }
    std::vector<double> at;
    for (const SimReport& r : kb.device()->outputs()) {
        if (r.bytes[1] == 0x12) at.push_back(r.time - wrote);
    }
    // Woken once a second: the first check past 50 s, then past 50 s more.
    ASSERT_EQ(at.size(), 2u);
    // With a check each second, the one at 50 s is not yet past the limit and the one at 51 s is.
    // Counting starts again there, so the second comes at about 102 s, and a third would need
    // about 153 s, after the loop has ended.
    EXPECT_GT(at[0], 50.0);
    EXPECT_LE(at[0], 51.01);
    EXPECT_GT(at[1] - at[0], 50.0);
    EXPECT_LE(at[1], 102.01);
    EXPECT_EQ(kb.keepAlives(), 2);
    EXPECT_EQ(log.count("保活 08 12 没回包"), 0);
    EXPECT_EQ(kb.frames(), 1);
    link->release();
}

TEST_F(CorsairK100Link_, ReleaseClosesTheHandleAndSetsHardwareMode) {
    SimCorsair kb(*hid, profile());
    auto link = make();
    show(*link, colours(1));
    // Leaves out the take-over and the frame, so that only the hand-back is compared: the handle
    // is closed first, then hardware mode is set.
    const size_t mark = kb.device()->outputs().size();
    link->release();
    EXPECT_EQ(bytesFrom(kb, mark), (std::vector<Bytes>{fit({0x08, 0x05, 0x01, 0x00}, 1024),
                                                       fit({0x08, 0x01, 0x03, 0x00, 0x01}, 1024)}));
    EXPECT_TRUE(log.has(std::string(kTag) + "关句柄 0 00,回硬件模式 00"));
    EXPECT_TRUE(log.has(std::string(kTag) + "停止:已交还键盘自带灯效"));
    EXPECT_TRUE(kb.handedBack());
    EXPECT_FALSE(kb.softwareMode());
    EXPECT_FALSE(link->connected());
    EXPECT_EQ(kb.device()->openCount(), 0);
}

TEST_F(CorsairK100Link_, QuitHandsBackBeforePostReturns) {
    SimCorsair kb(*hid, profile());
    auto link = make();
    show(*link, colours(1));
    // No waitIdle() before the checks: the hand-back must be complete when post() returns, since
    // the process may end right after it.
    platform::WillTerminate::post();
    EXPECT_TRUE(kb.handedBack());
    EXPECT_EQ(kb.device()->outputs().back().bytes, fit({0x08, 0x01, 0x03, 0x00, 0x01}, 1024));
    const size_t n = kb.device()->outputs().size();
    // After the quit a frame is refused at once, and the unchanged report count shows that nothing
    // takes the keyboard over again.
    EXPECT_FALSE(link->send(colours(2)));
    EXPECT_TRUE(link->waitIdle());
    EXPECT_EQ(kb.device()->outputs().size(), n);
}

// Through 64-byte reports a frame is three packets: 08 06 with the first 57
// payload bytes, then two 08 07 with the rest. A quit that comes while the
// 08 06 is in the keyboard's write leaves out both 08 07, and the sender
// then writes its whole hand-back, 08 05 01 00 (close handle 0) and
// 08 01 03 00 01 (hardware mode). send() only hands the frame to the
// sender, so it answers true.
TEST_F(CorsairK100Link_, AQuitDuringAFrameLeavesOutTheRestOfIt) {
    // Short reports make the frame three packets, so that a quit can fall between them; with 1024
    // bytes it would be a single write.
    SimCorsair kb(*hid, profile(64));
    auto link = make();
    const Frame f = colours(1);
    show(*link, f);
    const size_t mark = kb.device()->outputs().size();
    ASSERT_EQ(mark, 6u) << "the take-over's three packets and the frame's three";
    // Must differ from f: the same picture would not be written, and there would be no write to
    // hold.
    const Frame g = colours(2);
    const auto quit = testing_support::quitDuringAHeldFrame(
        *hid, "corsair-k100", [&] { return link->send(g); },
        [&] { return kb.device()->openCount(); });
    testing_support::expectTheFrameCutShortForTheHandBack(
        quit, "corsair-k100", testing_support::CutFrameAnswer::handedToSender);

    const auto out = bytesFrom(kb, mark);
    const Bytes payload = payloadOf(g);
    Bytes p0 = {0x08, 0x06, 0x00, 122, 0, 0, 0};
    p0.insert(p0.end(), payload.begin(), payload.begin() + 57);
    // Of g only the 08 06 packet reaches the keyboard. Its 08 07 packets are missing, and the
    // handle is still closed before hardware mode is set.
    EXPECT_EQ(out, (std::vector<Bytes>{p0, fit({0x08, 0x05, 0x01, 0x00}, 64),
                                       fit({0x08, 0x01, 0x03, 0x00, 0x01}, 64)}))
        << "the packet on its way, then the hand-back";
    EXPECT_EQ(kb.frames(), 1) << "the frame cut short is not shown";
    EXPECT_EQ(kb.slotColors(20), Bytes(f.begin(), f.begin() + 60));
    EXPECT_TRUE(kb.handedBack());
    EXPECT_FALSE(kb.softwareMode());
    EXPECT_EQ(kb.strange(), 0);
    EXPECT_EQ(kb.device()->openCount(), 0);
    EXPECT_TRUE(log.has(std::string(kTag) + "关句柄 0 00,回硬件模式 00"));
    EXPECT_EQ(log.count(std::string(kTag) + "停止:已交还键盘自带灯效"), 1);
    // Cutting a frame short for a quit is not a failed write, so neither the failure line nor the
    // reconnect it announces may appear.
    EXPECT_EQ(log.count("发送失败"), 0);
}

TEST_F(CorsairK100Link_, UnwrittenHardwareModeIsNoHandBack) {
    SimCorsair kb(*hid, profile());
    auto link = make();
    show(*link, colours(1));
    // The failure is armed when the close command arrives and hits the next write, the
    // hardware-mode command. Armed before release(), it would hit the close instead.
    kb.onEachOutput([&](SimDevice& dev, const SimReport& r) {
        // The close goes through; the hardware-mode command fails to write.
        if (r.bytes[1] == 0x05) dev.failWrites(HidResult::error, 1);
    });
    link->release();
    EXPECT_TRUE(log.has(std::string(kTag) + "关句柄 0 00,回硬件模式 没回"));
    // The success line needs the hardware-mode write to go through. Otherwise the log says the
    // hand-back failed and is left for the next start.
    EXPECT_EQ(log.count("停止:已交还键盘自带灯效"), 0);
    EXPECT_EQ(log.count(std::string(kTag) + "停止:交还键盘自带灯效没成功,没写完的下次启动时再交还"),
              1);
    EXPECT_FALSE(kb.handedBack());
    kb.onEachOutput({});
}

TEST_F(CorsairK100Link_, WhitelistGateRefusesWithALine) {
    SimCorsair kb(*hid, profile());
    auto link = make();
    const Bytes unknown = {0x08, 0x13};
    EXPECT_FALSE(link->ask(unknown, 0.1));
    EXPECT_TRUE(log.has(std::string(kTag) + "白名单拦下一包,不发:08 13 00 00 00 00 00 00"));
    // Differs from the open command the link itself sends, 08 0D 00 22, only in its last byte: the
    // whitelist looks past the command byte.
    const Bytes otherResource = {0x08, 0x0D, 0x00, 0x23};
    EXPECT_FALSE(link->ask(otherResource, 0.1));
    EXPECT_TRUE(log.has(std::string(kTag) + "白名单拦下一包,不发:08 0D 00 23 00 00 00 00"));
    // The keyboard is plugged in, yet no report reached it: refusal comes before any write, and
    // asking did not start a take-over either.
    EXPECT_TRUE(kb.device()->reports().empty());
}

TEST_F(CorsairK100Link_, FailedFrameWriteDropsAndComesBack) {
    SimCorsair kb(*hid, profile());
    auto link = make();
    show(*link, colours(1));
    // Armed after the first frame, so it hits the frame write of the second and not a take-over
    // command. The log shows that packet's start, 08 06 00 7A, with 7A the 122 payload bytes.
    kb.device()->failWrites(HidResult::error, 1);
    show(*link, colours(2));
    EXPECT_TRUE(log.has(std::string(kTag) +
                        "发送失败 EIO(输入输出错误)(08 06 00 7A),断开重连;iCUE 开着的话先完全退出"));
    EXPECT_FALSE(link->connected());
    clock.advance(1.1);
    const Frame g = colours(3);
    // The keyboard is taken over again by this frame; nothing else has to be called after a failed
    // write.
    show(*link, g);
    EXPECT_TRUE(link->connected());
    EXPECT_EQ(kb.slotColors(20), Bytes(g.begin(), g.begin() + 60));
    link->release();
}

// An answer that comes after its command's wait ended is thrown away before
// the next command goes out, so it cannot pass for that command's answer.
TEST_F(CorsairK100Link_, LateAnswerIsNotTakenForTheNextOne) {
    SimCorsair kb(*hid, profile());
    auto link = make();
    show(*link, colours(1));
    // Muted only after the take-over, which needs its answers.
    kb.setMute(true);
    clock.advance(1.0);
    show(*link, colours(2));  // no answer within its 0.1 s
    // ... and here it comes, late, with a failing status.
    Bytes late(64, 0);
    // Byte 1 names the command answered, here the frame write, and byte 2 is a status other than
    // zero. Taken for the answer to the next frame, it would be logged as a bad one and counted
    // under 出错.
    late[1] = 0x06;
    late[2] = 0x09;
    kb.device()->pushInput(late);
    clock.advance(1.0);
    show(*link, colours(3));  // unanswered too: a time-out, not a bad answer
    // Makes 11 s since the first frame, so this send brings the line with the counts.
    clock.advance(9.0);
    show(*link, colours(4));
    EXPECT_EQ(log.count("写帧回包异常"), 0);
    // Frames 2, 3 and 4 each went unanswered, which makes three time-outs; the late answer was
    // dropped and counts neither as an answer nor as an error.
    EXPECT_EQ(log.count(",回包超时 3 出错 0"), 1);
    link->release();
}

}  // namespace
}  // namespace ovik
