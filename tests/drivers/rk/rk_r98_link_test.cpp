/*
 * Drives RkR98Link against a simulated keyboard on a fake clock and compares the reports that
 * arrive with bytes built by hand. A link opens on its first send, claims the interface in ByGate,
 * checks the keyboard's record and then writes each changed frame as one report. After that it may
 * be released and reopen, fault and stay stopped, or be closed by the quit, and the tests tell
 * these ends apart by the open count, the gate's owner and faulted(). Gate, presence result and
 * quit state outlive a single link, so the fixture resets them around each test.
 */
#include "drivers/rk/rk_r98_link.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <thread>

#include "drivers/common/iface_gate.h"
#include "drivers/common/quit_hand_back.h"
#include "drivers/driver_log.h"
#include "drivers/rk/rk_catalog.h"
#include "drivers/rk/sim/sim_rk_r98.h"
#include "drivers/held_exchange.h"
#include "platform/threads/clock.h"
#include "platform/hid/sim_hid.h"
#include "platform/session/will_terminate.h"
#include "sim/sim_board.h"

namespace ovik {
namespace {

using platform::FakeClock;
using platform::HidResult;
using platform::ScopedHidService;
using platform::SimHid;
using platform::SimReportKind;
using sim::SimRkR98;
using Bytes = std::vector<uint8_t>;

// The reports of the protocol's tables, written out here byte by byte.
Bytes psdRequest(size_t length) {
    // The length is that of the whole feature report, with the report ID 0x06 as its first byte;
    // what follows the head stays zero.
    Bytes b(length, 0);
    const uint8_t head[] = {0x06, 0x82, 0x01, 0x00, 0x01, 0x00, 0x06, 0x00};
    std::copy(std::begin(head), std::end(head), b.begin());
    return b;
}

// Eight head bytes and 126 slots of three bytes fill 8 + 378 = 386 bytes; the rest up to the
// length stays zero. Callers must pass a length of at least 386, because the loop writes without
// checking it.
Bytes colourReport(const Frame& frame, size_t length) {
    Bytes b(length, 0);
    const uint8_t head[] = {0x06, 0x08, 0x00, 0x00, 0x01, 0x00, 0x7A, 0x01};
    std::copy(std::begin(head), std::end(head), b.begin());
    // The second condition drops a slot that isn't complete: 6 bytes give slots 0 and 1, while 2
    // bytes give none, as 3 * 0 + 2 is not below 2.
    for (size_t s = 0; s < 126 && 3 * s + 2 < frame.size(); ++s) {
        b[8 + 3 * s] = frame[3 * s + 1];      // green
        b[8 + 3 * s + 1] = frame[3 * s];      // red
        b[8 + 3 * s + 2] = frame[3 * s + 2];  // blue
    }
    return b;
}

// Neighbouring bytes differ by 13 and the seed shifts the whole frame by 31, modulo 256, so
// pattern(1) starts 36, 49, 62. Swapped channels or shifted slots therefore show up, and different
// seeds below 256 give different frames, which the cache tests depend on.
Frame pattern(int seed, size_t size = kFrameBytes) {
    Frame f(size);
    for (size_t i = 0; i < size; ++i) f[i] = uint8_t(i * 13 + size_t(seed) * 31 + 5);
    return f;
}

// Members are built in the order they are declared: the simulated HID needs the clock, and the
// scoped service needs the HID.
class RkR98Test : public testing::Test {
  protected:
    void SetUp() override {
        // Reset before as well as after the test, so that a claim, a kept presence result or a
        // quit left by some other test can't decide this one.
        platform::WillTerminate::resetForTesting();
        ByGate::clearForTesting();
        RkR98::resetPresenceForTesting();
    }
    void TearDown() override {
        ByGate::clearForTesting();
        RkR98::resetPresenceForTesting();
        platform::WillTerminate::resetForTesting();
    }
    // The feature reports the host wrote, in order.
    static std::vector<Bytes> writes(const SimRkR98& kb) {
        std::vector<Bytes> out;
        for (const auto& r : kb.device()->features()) out.push_back(r.bytes);
        return out;
    }

    FakeClock clock;
    std::shared_ptr<SimHid> hid = SimHid::create(clock);
    ScopedHidService use{hid};
    testing_support::DriverLog log;
};

TEST_F(RkR98Test, ChecksTheKeyboardThenSendsEachFrameAsOneReport) {
    SimRkR98 kb(*hid);
    RkR98Link link(clock);
    // Building the link touches no device; the first send opens it.
    EXPECT_FALSE(link.connected());
    EXPECT_TRUE(link.selfPaced());
    EXPECT_DOUBLE_EQ(link.frameInterval(), 1.0 / 30);

    const Frame f = pattern(1);
    ASSERT_TRUE(link.send(f));
    EXPECT_TRUE(link.connected());
    const auto all = kb.device()->reports();
    // The record request, the read of its answer, and the colours.
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].kind, SimReportKind::setFeature);
    EXPECT_EQ(all[0].reportId, 6);
    EXPECT_EQ(all[0].bytes, psdRequest(520));
    EXPECT_EQ(all[1].kind, SimReportKind::getFeature);
    // The times come from the fake clock; the small tolerance only absorbs floating-point
    // rounding.
    EXPECT_GE(all[1].time - all[0].time, 0.03 - 1e-6) << "waits for the answer";
    EXPECT_EQ(all[2].kind, SimReportKind::setFeature);
    EXPECT_EQ(all[2].bytes, colourReport(f, 520));
    // The report carries green first, yet the simulated keyboard gives its LEDs back as red,
    // green, blue, so they compare directly with the first 126 * 3 = 378 frame bytes.
    EXPECT_EQ(kb.leds(), Bytes(f.begin(), f.begin() + 378));
    EXPECT_EQ(kb.strangeWrites(), 0);
    EXPECT_TRUE(log.has("[rk-r98-30] 有线30fps测试已启用，PSD完整匹配，GRB/126槽/不保存；"
                        "异常后停发，需重启Ovik再试"));
    EXPECT_EQ(ByGate::owner(kb.device()->ref()), "rk-r98-30");

    for (int seed = 2; seed <= 4; ++seed) {
        const Frame g = pattern(seed);
        ASSERT_TRUE(link.send(g));
        EXPECT_EQ(writes(kb).back(), colourReport(g, 520));
        EXPECT_EQ(kb.slotColors(126), Bytes(g.begin(), g.begin() + 378));
    }
    EXPECT_EQ(kb.requests(), 1) << "checked once per open";
    EXPECT_EQ(kb.frames(), 4);
}

TEST_F(RkR98Test, ReportLengthFollowsTheInterface) {
    // The default keyboard has 520, so these are its two neighbours. With 518 and 522 refused in a
    // later test, the accepted sizes are 519 to 521.
    for (size_t length : {519u, 521u}) {
        SimRkR98 kb(*hid, {.featureSize = length});
        RkR98Link link(clock);
        ASSERT_TRUE(link.send(pattern(1))) << length;
        EXPECT_EQ(writes(kb).front(), psdRequest(length));
        EXPECT_EQ(writes(kb).back(), colourReport(pattern(1), length));
        // Releasing and unplugging leaves the next round with its own keyboard as the one to find,
        // and with the gate free.
        link.release();
        kb.device()->unplug();
    }
}

TEST_F(RkR98Test, SlotsPastTheLedsAndShortFramesAreLeftOut) {
    SimRkR98 kb(*hid);
    RkR98Link link(clock);
    // A frame of 128 slots fills LEDs 0 to 125; slots 126 and 127 go nowhere.
    Frame f = pattern(3);
    ASSERT_TRUE(link.send(f));
    const Bytes r = writes(kb).back();
    // Byte 386 is where slot 126 would start; nothing of the frame may spill into the remaining
    // 134 bytes.
    EXPECT_EQ(Bytes(r.begin() + 386, r.end()), Bytes(520 - 386, 0));
    // A frame of two slots lights two LEDs; less than one slot gives the head alone.
    ASSERT_TRUE(link.send(pattern(4, 6)));
    EXPECT_EQ(writes(kb).back(), colourReport(pattern(4, 6), 520));
    ASSERT_TRUE(link.send(Frame{9, 9}));
    EXPECT_EQ(writes(kb).back(), colourReport(Frame{}, 520));
}

TEST_F(RkR98Test, FramesAreAtLeastAThirtiethOfASecondApart) {
    SimRkR98 kb(*hid);
    RkR98Link link(clock);
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(link.send(pattern(i)));
    const auto w = kb.device()->features();
    // One record request and five frames. The loop starts at 2 because w[1] is the first frame,
    // and its distance from the request is not a frame gap.
    ASSERT_EQ(w.size(), 6u);
    for (size_t i = 2; i < w.size(); ++i) {
        EXPECT_GE(w[i].time - w[i - 1].time, 1.0 / 30 - 1e-6) << i;
        EXPECT_LT(w[i].time - w[i - 1].time, 1.0 / 30 + 1e-6) << "no longer than needed";
    }
    // Time spent rendering counts towards the gap.
    clock.advance(0.02);
    const double before = clock.now();
    ASSERT_TRUE(link.send(pattern(9)));
    // The link waits out just what is left of the gap: 0.0333 - 0.02 = 0.0133 seconds.
    EXPECT_NEAR(clock.now() - before, 1.0 / 30 - 0.02, 1e-6);
}

TEST_F(RkR98Test, AnUnchangedFrameIsNotWrittenAgainWithinAFifthOfASecond) {
    SimRkR98 kb(*hid);
    RkR98Link link(clock);
    const Frame f = pattern(5);
    ASSERT_TRUE(link.send(f));
    // An unchanged frame still counts as sent: the caller gets true although no report goes out.
    EXPECT_TRUE(link.send(f));
    EXPECT_TRUE(link.send(f));
    EXPECT_EQ(kb.frames(), 1);
    clock.advance(0.2);
    EXPECT_TRUE(link.send(f));
    EXPECT_EQ(kb.frames(), 2);
    EXPECT_TRUE(link.send(pattern(6)));
    EXPECT_EQ(kb.frames(), 3) << "a changed frame goes out at once";
}

TEST_F(RkR98Test, AWrongRecordStopsTheLinkForGood) {
    struct Case {
        const char* name;
        SimRkR98::Options options;
    };
    // The first record differs from the expected one in its last byte alone, 0x54 for 0x53.
    // Silence ends in the same fault and the same message.
    const Case cases[] = {
        {"other record", {.psd = {0x03, 0x00, 0x00, 0x00, 0x00, 0x54}}},
        {"never answers", {.answers = false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has its own log, so the second can't pass on the line the first one wrote.
        testing_support::DriverLog caseLog;
        SimRkR98 kb(*hid, c.options);
        RkR98Link link(clock);
        EXPECT_FALSE(link.send(pattern(1)));
        EXPECT_FALSE(link.connected());
        EXPECT_TRUE(link.faulted());
        EXPECT_EQ(kb.frames(), 0) << "no colour before the record matched";
        EXPECT_TRUE(caseLog.has("[rk-r98-30] 发送异常，errors=1，已停发且不自动重试: "
                                "R98 PSD不是030000000053，未发送颜色（code 1）"));
        // A fault also closes the device and gives up the claim, so a stopped link doesn't keep
        // the interface from others.
        EXPECT_EQ(kb.device()->openCount(), 0);
        EXPECT_EQ(ByGate::owner(kb.device()->ref()), std::nullopt);
        // Counts reads as well as writes, so a repeated record check would be noticed too.
        const size_t seen = kb.device()->reports().size();
        clock.advance(5);
        EXPECT_FALSE(link.send(pattern(2)));
        EXPECT_EQ(kb.device()->reports().size(), seen) << "nothing is retried";
        kb.device()->unplug();
    }
}

// Without the ID the whole answer sits one byte earlier, and the record has to be found there as
// well.
TEST_F(RkR98Test, ARecordWithoutItsReportIdMatchesToo) {
    SimRkR98 kb(*hid, {.replyWithId = false});
    RkR98Link link(clock);
    EXPECT_TRUE(link.send(pattern(1)));
    EXPECT_EQ(kb.frames(), 1);
}

// Two ways to the same fault, code 2: a write that returns an error, and one that succeeds but
// takes too long. A mismatched record gives code 1 instead.
TEST_F(RkR98Test, AFailedOrSlowWriteStopsTheLinkForGood) {
    {
        SimRkR98 kb(*hid);
        RkR98Link link(clock);
        ASSERT_TRUE(link.send(pattern(1)));
        kb.device()->failWrites(HidResult::error, 1);
        EXPECT_FALSE(link.send(pattern(2)));
        EXPECT_FALSE(link.connected());
        EXPECT_TRUE(log.has("[rk-r98-30] 发送异常，errors=1，已停发且不自动重试: "
                            "写入返回EIO(输入输出错误)，lastMs=0.0（code 2）"));
        EXPECT_EQ(kb.device()->openCount(), 0);
        const size_t seen = kb.device()->reports().size();
        for (int i = 0; i < 3; ++i) {
            clock.advance(1);
            EXPECT_FALSE(link.send(pattern(3 + i)));
        }
        EXPECT_EQ(kb.device()->reports().size(), seen);
        kb.device()->unplug();
    }
    {
        SimRkR98 kb(*hid);
        RkR98Link link(clock);
        ASSERT_TRUE(link.send(pattern(1)));
        // The hook moves the fake clock while the write is under way, so the link measures 0.26
        // seconds, logged as lastMs=260.0, although the write returns success.
        kb.duringColourWrite([this] { clock.advance(0.26); });
        EXPECT_FALSE(link.send(pattern(2)));
        EXPECT_TRUE(log.has("[rk-r98-30] 发送异常，errors=1，已停发且不自动重试: "
                            "写入返回0(成功)，lastMs=260.0（code 2）"));
        EXPECT_FALSE(link.send(pattern(3)));
        EXPECT_EQ(kb.frames(), 2) << "the slow write itself reached the keyboard";
        kb.device()->unplug();
    }
}

TEST_F(RkR98Test, AWriteOfExactlyAQuarterSecondIsStillFine) {
    SimRkR98 kb(*hid);
    RkR98Link link(clock);
    ASSERT_TRUE(link.send(pattern(1)));
    // The limit itself is allowed: 0.25 seconds passes here, while 0.26 stops the link in the test
    // above.
    kb.duringColourWrite([this] { clock.advance(0.25); });
    EXPECT_TRUE(link.send(pattern(2)));
    EXPECT_TRUE(link.connected());
}

TEST_F(RkR98Test, UnpluggedBetweenFramesStopsTheLink) {
    SimRkR98 kb(*hid);
    RkR98Link link(clock);
    ASSERT_TRUE(link.send(pattern(1)));
    kb.device()->unplug();
    EXPECT_FALSE(link.send(pattern(2)));
    EXPECT_TRUE(link.faulted());
    // Plugging the keyboard back in doesn't revive the link: the fault belongs to the link, not to
    // the device.
    kb.device()->plug();
    clock.advance(2);
    EXPECT_FALSE(link.send(pattern(3)));
    EXPECT_EQ(kb.frames(), 1);
}

// Unlike a fault, a release can be undone by the next send, which opens the interface, claims it
// and asks for the record again.
TEST_F(RkR98Test, ReleaseClosesTheInterfaceAndTheNextFrameChecksAgain) {
    SimRkR98 kb(*hid);
    RkR98Link link(clock);
    ASSERT_TRUE(link.send(pattern(1)));
    EXPECT_FALSE(kb.handedBack());
    const size_t before = kb.device()->features().size();
    link.release();
    EXPECT_EQ(kb.device()->features().size(), before) << "nothing is written to hand it back";
    EXPECT_FALSE(link.connected());
    EXPECT_EQ(kb.device()->openCount(), 0);
    EXPECT_TRUE(kb.handedBack());
    EXPECT_EQ(ByGate::owner(kb.device()->ref()), std::nullopt);

    // The same frame again: the keyboard was let go, so it goes out in full.
    ASSERT_TRUE(link.send(pattern(1)));
    // No 0.2 seconds have passed since the same picture was written, so the second frame shows
    // that the release also forgot the cached one.
    EXPECT_EQ(kb.requests(), 2);
    EXPECT_EQ(kb.frames(), 2);
    EXPECT_FALSE(kb.handedBack());

    // Ends like a release as far as the keyboard is concerned, and is not recorded as a fault.
    link.stopped();
    EXPECT_TRUE(kb.handedBack());
    EXPECT_FALSE(link.faulted());
}

TEST_F(RkR98Test, TheQuitClosesTheKeyboardAfterItsLastFrameAndNothingFollows) {
    SimRkR98 kb(*hid);
    RkR98Link link(clock);
    const Frame f = pattern(1);
    ASSERT_TRUE(link.send(f));
    const size_t seen = kb.device()->reports().size();
    platform::WillTerminate::post();
    // The keyboard is already closed when post() returns; the link does it within the notification
    // and not at its next call.
    EXPECT_EQ(kb.device()->openCount(), 0);
    EXPECT_TRUE(kb.handedBack());
    EXPECT_FALSE(link.connected());
    EXPECT_FALSE(link.faulted());
    EXPECT_EQ(ByGate::owner(kb.device()->ref()), std::nullopt) << "the claim goes with it";
    clock.advance(5);
    EXPECT_FALSE(link.send(pattern(2)));
    link.release();
    EXPECT_EQ(kb.device()->reports().size(), seen) << "nothing is written after the quit";
    // Still one open: neither the refused send nor the late release opened the keyboard again.
    EXPECT_EQ(kb.device()->opensEver(), 1);
    EXPECT_EQ(kb.leds(), Bytes(f.begin(), f.begin() + 378));
}

// A frame held in the keyboard's write keeps nobody else waiting: the link
// answers every other caller at once.
TEST_F(RkR98Test, AHeldFrameKeepsNoOtherCallerWaiting) {
    SimRkR98 kb(*hid);
    RkR98Link link(clock);
    ASSERT_TRUE(link.send(pattern(1)));
    // Each starts as the opposite of what is expected below, so the checks fail if the questions
    // were never asked.
    bool connected = false, faulted = true, present = false;
    const auto seen = testing_support::askDuringAHeldFrame(
        *hid, [&] { return link.send(pattern(2)); },
        [&] {
            connected = link.connected();
            faulted = link.faulted();
            // Answered from the link's claim in the gate. A probe would have to write its own
            // request while the frame is still held.
            present = RkR98::present(clock);
        });
    EXPECT_TRUE(seen.returned) << "asking the link waited for the held frame";
    EXPECT_EQ(seen.waiting, 1u) << "only the frame was held";
    EXPECT_TRUE(connected);
    EXPECT_FALSE(faulted);
    EXPECT_TRUE(present) << "the link holds the keyboard";
    EXPECT_TRUE(seen.sent);
    EXPECT_EQ(kb.frames(), 2);
}

// A quit that comes while a frame is held in the keyboard's write stops
// every further frame at once, waits for the one on its way (on no lock),
// and then closes the keyboard.
TEST_F(RkR98Test, AQuitDuringAHeldFrameClosesTheKeyboardRightAfterIt) {
    SimRkR98 kb(*hid);
    RkR98Link link(clock);
    ASSERT_TRUE(link.send(pattern(1)));
    const Frame last = pattern(2);
    // The last callback samples the open count while the frame is held, which becomes opensDuring.
    // It must still be 1, since closing under a running write would cut the frame short.
    const auto quit = testing_support::quitDuringAHeldFrame(
        *hid, RkR98::tag, [&] { return link.send(last); },
        [&] { return kb.device()->openCount(); });
    EXPECT_TRUE(quit.quitWaited) << "the quit closed the fence and waits for the frame";
    EXPECT_EQ(quit.opensDuring, 1) << "the quit left the keyboard to the frame on its way";
    EXPECT_TRUE(quit.sent) << "the frame on its way went out whole";
    // The quit reports its outcome by tag: this link is listed as done, and nothing is left busy
    // or unfinished.
    EXPECT_EQ(quit.out.done, std::vector<std::string>{"rk-r98-30"});
    EXPECT_TRUE(quit.out.busy.empty());
    EXPECT_TRUE(quit.out.unfinished.empty());
    EXPECT_EQ(kb.device()->openCount(), 0) << "closed after the frame";
    EXPECT_EQ(ByGate::owner(kb.device()->ref()), std::nullopt);
    EXPECT_EQ(kb.leds(), Bytes(last.begin(), last.begin() + 378));
    const size_t seen = kb.device()->reports().size();
    clock.advance(1);
    EXPECT_FALSE(link.send(pattern(3)));
    EXPECT_EQ(kb.device()->reports().size(), seen);
    EXPECT_EQ(kb.device()->opensEver(), 1);
    EXPECT_FALSE(link.faulted());
}

// A missing keyboard or a failed open leaves the link usable, so the next send simply tries again.
// Faults start only once the interface is open.
TEST_F(RkR98Test, NothingToOpenIsNoFault) {
    RkR98Link link(clock);
    EXPECT_FALSE(link.send(pattern(1)));
    EXPECT_FALSE(link.faulted());
    SimRkR98 kb(*hid);
    kb.device()->failOpen(true);
    EXPECT_FALSE(link.send(pattern(1)));
    kb.device()->failOpen(false);
    EXPECT_TRUE(link.send(pattern(1)));
    // Neither failed attempt writes a log line, so a caller that keeps sending doesn't fill the
    // log.
    EXPECT_EQ(log.lines().size(), 1u) << "only the start line";
}

TEST_F(RkR98Test, OnlyTheVendorInterfaceOfTheRightSizeIsChosen) {
    SimRkR98 small(*hid, {.featureSize = 518});
    SimRkR98 big(*hid, {.featureSize = 522});
    // Right size but wrong collection: usage page 1, usage 6 is the standard HID keyboard.
    SimRkR98 keys(*hid, {.usagePage = 1, .usage = 6});
    EXPECT_EQ(RkR98::iface(), nullptr);
    EXPECT_FALSE(RkR98::present(clock));
    RkR98Link link(clock);
    EXPECT_FALSE(link.send(pattern(1)));
    // The wrong sizes are ruled out by their description alone, without a request being written to
    // them.
    EXPECT_EQ(small.requests() + big.requests(), 0);
    // The three unsuitable interfaces are still plugged in, so this one has to be picked from
    // among them.
    SimRkR98 good(*hid, {.featureSize = 519});
    EXPECT_EQ(RkR98::iface(), good.device()->ref());
}

TEST_F(RkR98Test, PresenceProbesAtMostEveryTenSecondsAndTrustsTheLinksClaim) {
    // Finding no interface is not remembered: the clock stands still until the next call, which
    // already finds the keyboard.
    EXPECT_FALSE(RkR98::present(clock));
    SimRkR98 kb(*hid);
    EXPECT_TRUE(RkR98::present(clock));
    EXPECT_EQ(kb.requests(), 1);
    EXPECT_EQ(kb.device()->openCount(), 0) << "the probe closes what it opened";
    clock.advance(9.9);
    EXPECT_TRUE(RkR98::present(clock));
    EXPECT_EQ(kb.requests(), 1);
    // Now 10.1 seconds after the first probe, so its result has expired and the keyboard is asked
    // again.
    clock.advance(0.2);
    EXPECT_TRUE(RkR98::present(clock));
    EXPECT_EQ(kb.requests(), 2);

    RkR98Link link(clock);
    ASSERT_TRUE(link.send(pattern(1)));
    const size_t seen = kb.device()->reports().size();
    // Far beyond the ten seconds, so without the claim this call would probe and add reports.
    clock.advance(30);
    EXPECT_TRUE(RkR98::present(clock));
    EXPECT_EQ(kb.device()->reports().size(), seen) << "answered from the gate";
}

TEST_F(RkR98Test, AKeyboardWithAnotherRecordIsNotPresent) {
    SimRkR98 kb(*hid, {.psd = {0x03, 0x00, 0x00, 0x00, 0x00, 0x54}});
    EXPECT_FALSE(RkR98::present(clock));
    EXPECT_FALSE(RkR98::present(clock));
    // A keyboard that answered wrongly is remembered, unlike an absent one, so it isn't asked
    // again on each call.
    EXPECT_EQ(kb.requests(), 1) << "the failed probe is kept too";
}

TEST_F(RkR98Test, StatisticsEveryTenSeconds) {
    SimRkR98 kb(*hid);
    RkR98Link link(clock);
    const Frame still = pattern(1);
    // 10 s at 30 frames a second, the same picture: a write every 0.2 s at
    // most, the rest taken from the cache.
    for (int i = 0; i < 310; ++i) ASSERT_TRUE(link.send(still));
    const auto lines = log.lines();
    int stats = 0;
    for (const auto& l : lines) {
        // rfind with position 0 matches only at the start of the line, so this is a prefix test.
        if (l.rfind("[rk-r98-30] 统计 actualFPS=", 0) != 0) continue;
        ++stats;
        EXPECT_NE(l.find(" cache="), std::string::npos);
        EXPECT_NE(l.find(" avgMs=0.0 maxMs=0.0 errors=0"), std::string::npos) << l;
    }
    // 310 sends at a thirtieth of a second take about 10.3 seconds, enough for one window and not
    // for two.
    EXPECT_EQ(stats, 1);
    // One write per 0.2 seconds gives about 52. The bounds leave room for a repeat that falls one
    // frame later, every seventh send instead of every sixth, which gives about 44.
    EXPECT_GT(kb.frames(), 40);
    EXPECT_LT(kb.frames(), 60);
}

// Every window of 10 s from the open gives its line: frames written and
// taken from the cache both count, and either ends the window.
TEST_F(RkR98Test, EachWindowCountsWritesAndCachedFrames) {
    SimRkR98 kb(*hid);
    RkR98Link link(clock);
    for (int i = 0; i < 700; ++i) {
        // A new picture every third frame, the same one in between.
        ASSERT_TRUE(link.send(pattern(i / 3))) << i;
    }
    std::vector<std::string> stats;
    for (const std::string& line : log.lines())
        if (line.find("统计 actualFPS=") != std::string::npos) stats.push_back(line);
    // A third of the sends are new pictures: 101 writes and 201 cached make 302 sends, a little
    // over ten seconds. actualFPS counts the writes alone, hence 10.1 and not 30. The two windows
    // use 603 of the 700 sends, and the unfinished third gives no line.
    EXPECT_EQ(
        stats,
        (std::vector<std::string>{
            "[rk-r98-30] 统计 actualFPS=10.1 writes=101 cache=201 avgMs=0.0 maxMs=0.0 errors=0",
            "[rk-r98-30] 统计 actualFPS=10.0 writes=100 cache=201 avgMs=0.0 maxMs=0.0 errors=0",
        }));
}

TEST(RkR98Protocol, WhitelistTakesOnlyTheFamilysCommands) {
    Bytes r = colourReport(pattern(1), 520);
    EXPECT_TRUE(RkR98Protocol::allowed(r));
    EXPECT_TRUE(RkR98Protocol::allowed(psdRequest(519)));
    r[1] = 0x09;
    EXPECT_FALSE(RkR98Protocol::allowed(r));
    // Put back before the report ID is changed, so that each refusal has a single cause.
    r[1] = 0x08;
    r[0] = 0x05;
    EXPECT_FALSE(RkR98Protocol::allowed(r));
    // Correct head, but one byte shorter than the smallest accepted report.
    EXPECT_FALSE(RkR98Protocol::allowed(colourReport(pattern(1), 518)));
}

// The six record bytes start at offset 8 when the reply begins with its report ID and at offset 7
// when it doesn't. A reply one byte short or empty must be refused, not read past its end.
TEST(RkR98Protocol, RecordTestFromReplyBytes) {
    EXPECT_TRUE(RkR98Protocol::model(
        Bytes{0x06, 0x82, 0x01, 0x00, 0x01, 0x00, 0x06, 0x00, 0x03, 0x00, 0x00, 0x00, 0x00, 0x53}));
    EXPECT_TRUE(RkR98Protocol::model(
        Bytes{0x82, 0x01, 0x00, 0x01, 0x00, 0x06, 0x00, 0x03, 0x00, 0x00, 0x00, 0x00, 0x53}));
    EXPECT_FALSE(RkR98Protocol::model(
        Bytes{0x82, 0x01, 0x00, 0x01, 0x00, 0x06, 0x00, 0x03, 0x00, 0x00, 0x00, 0x00, 0x54}));
    EXPECT_FALSE(RkR98Protocol::model(
        Bytes{0x06, 0x82, 0x01, 0x00, 0x01, 0x00, 0x06, 0x00, 0x03, 0x00, 0x00, 0x00, 0x00}));
    EXPECT_FALSE(RkR98Protocol::model(Bytes{}));
}

// --- the catalogue entry ------------------------------------------------------

TEST_F(RkR98Test, CatalogueEntry) {
    const auto& b = catalog::rkR98();
    EXPECT_EQ(b->id, "rk-r98");
    EXPECT_EQ(b->title, "RK R98 · 30fps测试");
    EXPECT_EQ(b->vid, 0x258A);
    EXPECT_EQ(b->pid, 0x0143);
    EXPECT_EQ(b->nkroID, -1);
    EXPECT_EQ(b->prefix, "lights.rk-r98.");
    EXPECT_EQ(b->leds, 126);
    EXPECT_FALSE(b->side.has_value());
    ASSERT_GE(b->baseKeys.size(), 90u);
    for (const KeySlot& k : b->baseKeys) {
        EXPECT_GE(k.slot, 0);
        EXPECT_LT(k.slot, 126) << k.name;
    }
    EXPECT_NE(dynamic_cast<RkR98Link*>(b->makeLink().get()), nullptr);
    // Having made a link doesn't count as presence; the board shows up once a matching keyboard is
    // plugged in, and the earlier "no" doesn't linger.
    EXPECT_FALSE(b->isPresent());
    SimRkR98 kb(*hid);
    EXPECT_TRUE(b->isPresent());
}

TEST_F(RkR98Test, TheSimulatedDeviceModeServesIt) {
    const sim::SimFamily* family = nullptr;
    for (const auto& f : sim::simFamilies()) {
        for (const auto& id : f.boardIds) {
            if (id == "rk-r98") family = &f;
        }
    }
    ASSERT_NE(family, nullptr);
    auto board = family->make(*hid, "rk-r98");
    ASSERT_NE(board, nullptr);
    // A family makes only keyboards for boards it knows and returns null for a foreign id.
    EXPECT_EQ(family->make(*hid, "k99"), nullptr);
    // The catalogue's own link drives it (on its own clock) and the keyboard
    // shows the frame.
    auto link = catalog::rkR98()->makeLink();
    const Frame f = pattern(7);
    ASSERT_TRUE(link->send(f));
    // A single frame is sent because this link runs on its own clock, so the fixture's fake clock
    // can't move its pacing along.
    EXPECT_EQ(board->frames(), 1);
    EXPECT_EQ(board->slotColors(126), Bytes(f.begin(), f.begin() + 378));
    link->stopped();
    EXPECT_TRUE(board->handedBack());
}

}  // namespace
}  // namespace ovik
