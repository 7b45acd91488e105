// The RK98 frame link for its whole life against a simulated RK98.
#include "drivers/rk/rk98_link.h"

#include <gtest/gtest.h>

#include "drivers/rk/sim/sim_rk98.h"
#include "drivers/feature_fixture.h"
#include "drivers/held_exchange.h"
#include "platform/session/will_terminate.h"

namespace ovik {
namespace {

using platform::HidResult;
using platform::SimReport;
using platform::SimReportKind;
using Bytes = std::vector<uint8_t>;

// The seven reports a frame must become, written out from the protocol's
// report table: a 433-byte block (0, 126 LEDs, 54 zeros), 61 bytes of it
// after 0A 07 01 06, then 62 bytes after 0A 07 n for n = 2 .. 7.
std::vector<Bytes> expectedReports(const Frame& frame) {
    // The block is 1 + 378 + 54 bytes, and 61 + 6 * 62 = 433 uses it up exactly. A frame longer
    // than 378 bytes is clipped, a shorter one leaves zeros.
    Bytes block(433, 0);
    for (size_t i = 0; i < 378 && i < frame.size(); ++i) block[1 + i] = frame[i];
    std::vector<Bytes> out;
    Bytes first = {0x0A, 0x07, 0x01, 0x06};
    first.insert(first.end(), block.begin(), block.begin() + 61);
    out.push_back(first);
    for (int n = 2; n <= 7; ++n) {
        Bytes r = {0x0A, 0x07, uint8_t(n)};
        // Report 2 starts at block byte 61 and report 7 at 371, ending at 433. The cuts do not
        // follow the LEDs: LED 40 has its red and green at 121 and 122, the end of report 2, and
        // its blue at 123, the start of report 3.
        const auto from = block.begin() + 61 + (n - 2) * 62;
        r.insert(r.end(), from, from + 62);
        out.push_back(r);
    }
    return out;
}

class RK98LinkTest : public test::FeatureFixture {
  protected:
    // The default pid is the one kb_ is plugged in with. The link runs on the fixture's clock, so
    // the tests move its pauses by hand.
    std::unique_ptr<RK98Link> make(int pid = 0x00C1, std::string tag = "rk98") {
        return std::make_unique<RK98Link>(pid, KeySlots{}, std::move(tag), clock_);
    }
    // Counts the reports the keyboard took; a refused or timed-out one is missing here and shows
    // up in attempts().
    size_t writes() const { return kb_.device()->features().size(); }
    // Every write the link attempted, failed ones included.
    size_t attempts() const {
        size_t n = 0;
        for (const auto& r : kb_.device()->reports())
            if (r.kind == SimReportKind::setFeature) ++n;
        return n;
    }

    sim::SimRK98 kb_{*hid_, {}};
};

TEST_F(RK98LinkTest, FrameGoesOutAsSevenFeatureReportsByteForByte) {
    auto link = make();
    EXPECT_FALSE(link->connected());
    EXPECT_EQ(kb_.device()->openCount(), 0) << "nothing opens before the first frame";

    Frame f = test::rampFrame(3);
    f[0] = 0xFF, f[1] = 0x00, f[2] = 0x00;  // slot 0 pure red
    ASSERT_TRUE(link->send(f));
    EXPECT_TRUE(link->connected());
    EXPECT_TRUE(log_.has("[rk98] 灯光接口已连上"));

    const auto w = kb_.device()->features();
    const auto want = expectedReports(f);
    ASSERT_EQ(w.size(), 7u);
    for (size_t n = 0; n < 7; ++n) {
        EXPECT_EQ(w[n].reportId, 0x0A);
        EXPECT_EQ(w[n].bytes, want[n]) << "report " << n + 1;
    }
    // After the four header bytes comes the block's own leading 0, so slot 0's red lands at byte
    // 5, not 4.
    EXPECT_EQ((Bytes{w[0].bytes.begin(), w[0].bytes.begin() + 8}),
              (Bytes{0x0A, 0x07, 0x01, 0x06, 0x00, 0xFF, 0x00, 0x00}));
    // 2 ms after the first report, then 3 ms before each of the others.
    EXPECT_NEAR(w[1].time - w[0].time, 0.005, 1e-6);
    for (size_t n = 2; n < 7; ++n) EXPECT_NEAR(w[n].time - w[n - 1].time, 0.003, 1e-6);

    EXPECT_EQ(kb_.frames(), 1);
    EXPECT_EQ(kb_.badReports(), 0);
    EXPECT_EQ(kb_.leds(), Frame(f.begin(), f.begin() + 378));
    // 126 LEDs are 378 bytes. Slots 126 and 127 have no LED, so the last six of the 384 bytes read
    // black whatever the frame holds there.
    Bytes slots(f.begin(), f.begin() + 378);
    slots.resize(384, 0);
    EXPECT_EQ(kb_.slotColors(128), slots) << "LED i shows frame slot i";
}

TEST_F(RK98LinkTest, ShortFrameLeavesTheMissingLedsBlack) {
    auto link = make();
    const Frame f(30, 0x42);
    ASSERT_TRUE(link->send(f));
    const Frame leds = kb_.leds();
    EXPECT_TRUE(std::all_of(leds.begin(), leds.begin() + 30, [](uint8_t b) { return b == 0x42; }));
    EXPECT_TRUE(std::all_of(leds.begin() + 30, leds.end(), [](uint8_t b) { return b == 0; }));
    // The seventh report goes out even though its payload is all zeros: the ten lit LEDs end at
    // block byte 30, and this report starts at 371.
    EXPECT_EQ(kb_.device()->features()[6].bytes, expectedReports(f)[6]);
}

TEST_F(RK98LinkTest, UnchangedFrameIsSkippedForThreeTenthsOfASecond) {
    auto link = make();
    const Frame a = test::rampFrame(1);
    ASSERT_TRUE(link->send(a));
    ASSERT_EQ(writes(), 7u);

    clock_.advance(0.1);
    EXPECT_TRUE(link->send(a));
    EXPECT_EQ(writes(), 7u) << "an unchanged frame within 0.3 s writes nothing";

    // The window counts from the start of the last written frame.
    clock_.advance(0.2);
    // The frame's own pauses, 2 ms and six times 3 ms, used 20 ms, so 0.32 s have passed since it
    // started. The skipped frame in between did not restart the window, or 0.2 s would have been
    // too short.
    EXPECT_TRUE(link->send(a));
    EXPECT_EQ(writes(), 14u);

    const Frame b = test::rampFrame(9);
    EXPECT_TRUE(link->send(b));
    EXPECT_EQ(writes(), 21u) << "a changed frame goes out at once";
    EXPECT_EQ(kb_.leds(), Frame(b.begin(), b.begin() + 378));
    EXPECT_EQ(kb_.frames(), 3);
}

TEST_F(RK98LinkTest, ReleaseClosesWithoutWritingAndTheNextFrameReopens) {
    auto link = make();
    const Frame a = test::rampFrame(1);
    ASSERT_TRUE(link->send(a));
    link->release();
    EXPECT_FALSE(link->connected());
    EXPECT_EQ(kb_.device()->openCount(), 0);
    EXPECT_EQ(writes(), 7u) << "hand-back writes nothing";
    EXPECT_TRUE(kb_.handedBack());

    // Reopening waits a second after the last attempt.
    EXPECT_FALSE(link->send(a));
    EXPECT_EQ(kb_.device()->openCount(), 0);
    clock_.advance(1.01);
    ASSERT_TRUE(link->send(a));
    EXPECT_FALSE(kb_.handedBack());
    EXPECT_EQ(writes(), 14u) << "after reopening the same frame is written again";
    EXPECT_EQ(log_.count("[rk98] 灯光接口已连上"), 2);

    // stopped() ends like release(): the device is closed and no report is written.
    link->stopped();
    EXPECT_EQ(kb_.device()->openCount(), 0);
    EXPECT_EQ(writes(), 14u);
}

TEST_F(RK98LinkTest, UnplugMidFrameFailsTheFrameAndComesBackWhenPluggedIn) {
    auto link = make();
    ASSERT_TRUE(link->send(test::rampFrame(1)));
    // Three reports are taken and the fourth fails, so the frame breaks off in the middle.
    kb_.unplugAfter(3);
    const Frame b = test::rampFrame(2);
    EXPECT_FALSE(link->send(b));
    EXPECT_FALSE(link->connected());
    EXPECT_TRUE(log_.has("[rk98] 发送失败 ENODEV(设备不在了),断开重连"));
    EXPECT_EQ(kb_.frames(), 1) << "the cut frame never completes";
    EXPECT_EQ(writes(), 7u + 3u) << "the frame stops at the first failed report";

    // While it is gone: one line, silent retries once a second.
    for (int i = 0; i < 4; ++i) {
        // The step is just over the one-second retry pause, so each pass may look for the keyboard
        // again; the log still gets one line for the whole absence.
        clock_.advance(1.01);
        EXPECT_FALSE(link->send(b));
    }
    EXPECT_EQ(log_.count("[rk98] 找不到 / 打不开灯光接口"), 1);

    kb_.device()->plug();
    clock_.advance(1.01);
    ASSERT_TRUE(link->send(b));
    EXPECT_TRUE(link->connected());
    EXPECT_EQ(kb_.frames(), 2);
    EXPECT_EQ(kb_.leds(), Frame(b.begin(), b.begin() + 378));
}

TEST_F(RK98LinkTest, DeviceThatNeverTakesAReportIsDroppedAndRetriedASecondLater) {
    auto link = make();
    // Without a count the failure lasts until it is set back to ok. The frame gives up at its
    // first failed report and the device is closed, hence one attempt for a send and not seven.
    kb_.device()->failWrites(HidResult::timeout);
    EXPECT_FALSE(link->send(test::rampFrame(1)));
    EXPECT_TRUE(log_.has("[rk98] 发送失败 ETIMEDOUT(超时),断开重连"));
    EXPECT_EQ(attempts(), 1u);
    EXPECT_EQ(kb_.device()->openCount(), 0);

    EXPECT_FALSE(link->send(test::rampFrame(1)));
    EXPECT_EQ(attempts(), 1u) << "no retry within a second";
    clock_.advance(1.01);
    EXPECT_FALSE(link->send(test::rampFrame(1)));
    EXPECT_EQ(attempts(), 2u);
    EXPECT_EQ(kb_.frames(), 0);

    kb_.device()->failWrites(HidResult::ok);
    clock_.advance(1.01);
    EXPECT_TRUE(link->send(test::rampFrame(1)));
    EXPECT_EQ(kb_.frames(), 1);
}

TEST_F(RK98LinkTest, RefusedReportIsNotASuccessfulSend) {
    auto link = make();
    ASSERT_TRUE(link->send(test::rampFrame(1)));
    // One report is refused and the six after it would be taken, so false here means that a single
    // refusal fails the frame and closes the device.
    kb_.device()->failWrites(HidResult::error, 1);
    EXPECT_FALSE(link->send(test::rampFrame(2)));
    EXPECT_TRUE(log_.has("[rk98] 发送失败 EIO(输入输出错误),断开重连"));
    EXPECT_FALSE(link->connected());
}

TEST_F(RK98LinkTest, OpensNothingWithoutItsOwnInterface) {
    // Another product of the vendor, and this product with a frame report
    // too small to take a frame: neither may be opened.
    sim::SimRK98 other(*hid_, {.pid = 0x0173});
    // A frame report is 65 bytes, the id and 64 of data, so a feature report of 63 is one byte
    // short. A matching pid alone is not enough for the link to open it.
    sim::SimRK98 small(*hid_, {.pid = 0x01AF, .featureBytes = 63});
    auto wrongPid = make(0x0049, "x");
    auto tooSmall = make(0x01AF, "rk98-01af");
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(wrongPid->send(test::rampFrame(1)));
        EXPECT_FALSE(tooSmall->send(test::rampFrame(1)));
        clock_.advance(1.01);
    }
    EXPECT_EQ(other.device()->opensEver(), 0);
    EXPECT_EQ(small.device()->opensEver(), 0);
    EXPECT_EQ(kb_.device()->opensEver(), 0);
    EXPECT_EQ(log_.count("[rk98-01af] 找不到 / 打不开灯光接口"), 1);
}

TEST_F(RK98LinkTest, OpenFailureIsLoggedOncePerLoss) {
    kb_.device()->failOpen(true);
    auto link = make();
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(link->send(test::rampFrame(1)));
        clock_.advance(1.01);
    }
    EXPECT_EQ(log_.count("[rk98] 找不到 / 打不开灯光接口"), 1);
    kb_.device()->failOpen(false);
    // The loop moved the clock on after its last failure, so this try is not held back by the
    // one-second pause.
    EXPECT_TRUE(link->send(test::rampFrame(1)));
    EXPECT_EQ(kb_.frames(), 1);
}

TEST_F(RK98LinkTest, TheQuitClosesTheKeyboardAfterItsLastFrameAndNothingFollows) {
    // A quit left posted would keep later links from sending, hence the reset here and at the end.
    platform::WillTerminate::resetForTesting();
    auto link = make();
    ASSERT_TRUE(link->send(Frame(kFrameBytes, 0x20)));
    EXPECT_EQ(writes(), 7u);
    platform::WillTerminate::post();
    EXPECT_EQ(kb_.device()->openCount(), 0);
    EXPECT_FALSE(link->connected());
    clock_.advance(5);
    // A new frame 5 s later is past both the unchanged-frame window and the reopening pause, so it
    // is the quit that refuses it; opensEver staying at 1 shows that the device was not opened
    // again.
    EXPECT_FALSE(link->send(Frame(kFrameBytes, 0x21)));
    EXPECT_EQ(attempts(), 7u);
    EXPECT_EQ(kb_.device()->opensEver(), 1);
    platform::WillTerminate::resetForTesting();
}

// A quit that comes while a frame is on its way leaves out the rest of that
// frame after the report in the keyboard's write, so a slow hub keeps the
// quit waiting one report, not seven; the keyboard keeps the frame it had.
TEST_F(RK98LinkTest, AQuitDuringAFrameLeavesOutTheRestOfItAndClosesTheKeyboard) {
    auto link = make();
    const Frame first(kFrameBytes, 0x20);
    ASSERT_TRUE(link->send(first));
    ASSERT_EQ(writes(), 7u);
    const Frame cut = test::rampFrame(4);
    const auto quit = testing_support::quitDuringAHeldFrame(
        *hid_, "rk98", [&] { return link->send(cut); },
        [&] { return kb_.device()->openCount(); });
    testing_support::expectTheFrameCutShortForTheHandBack(quit, "rk98");
    EXPECT_TRUE(quit.out.unfinished.empty());

    const auto w = kb_.device()->features();
    ASSERT_EQ(w.size(), 8u) << "only the report on its way went out";
    EXPECT_EQ(w[7].bytes, expectedReports(cut)[0]);
    // The simulated keyboard counts and shows a frame once it is complete, so one report of the
    // new frame changes neither the count nor the LEDs.
    EXPECT_EQ(kb_.frames(), 1);
    EXPECT_EQ(kb_.leds(), Frame(first.begin(), first.begin() + 378));
    EXPECT_EQ(kb_.device()->openCount(), 0) << "closed after the report";
    EXPECT_EQ(kb_.badReports(), 0);
}

TEST_F(RK98LinkTest, OnlyTheSevenFrameReportFormsPassTheWhitelist) {
    const Frame f = test::rampFrame(5);
    for (const auto& r : expectedReports(f)) EXPECT_TRUE(RK98Proto::allowed(r));
    struct Case {
        const char* what;
        size_t at;
        uint8_t value;
    };
    // Each case changes one byte of an accepted first report. 0 and 8 are the numbers just outside
    // 1 to 7, and byte 3 is the 06 that belongs to report 1.
    const Case bad[] = {
        {"other report id", 0, 0x06}, {"other command", 1, 0x08}, {"report 0", 2, 0x00},
        {"report 8", 2, 0x08},        {"first without 06", 3, 0x00},
    };
    for (const auto& c : bad) {
        Bytes r = expectedReports(f)[0];
        r[c.at] = c.value;
        EXPECT_FALSE(RK98Proto::allowed(r)) << c.what;
    }
    // One zero too many makes 66 bytes, and the length must match exactly. The empty report has no
    // byte to look at, so the length has to be checked before the content.
    Bytes longer = expectedReports(f)[1];
    longer.push_back(0);
    EXPECT_FALSE(RK98Proto::allowed(longer));
    EXPECT_FALSE(RK98Proto::allowed(Bytes{}));
}

}  // namespace
}  // namespace ovik
