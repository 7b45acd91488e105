// A streaming QMK keyboard's hand-back cut short: the 0x26 is kept from the
// 0x25, stays when the quit cannot write it, and is written first by the next
// run's open (before the version query) or its launch; a stored text that is
// not the 0x26 is set aside unwritten.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "drivers/aula_fixture.h"
#include "drivers/qmk/qmk_catalog.h"
#include "drivers/qmk/signalrgb_link.h"
#include "drivers/qmk/sim/sim_signalrgb.h"

namespace ovik::aulatest {
namespace {

using platform::HidReportType;
using platform::HidResult;
using sim::SimSignalRGB;
using sim::SimSignalRGBProfile;

// A 32-byte report: the command, then zeros.
Bytes report(uint8_t command) {
    Bytes b(32, 0);
    b[0] = command;
    return b;
}
// The stored form of one owed report: "o" for an output report, report number 00, then all 32
// bytes in hex. 26 is the command, and the 62 zeros are the other 31 bytes at two digits each.
const std::string kOwed = "o 00 26" + std::string(62, '0');

KeySlots twentyKeys() {
    KeySlots keys;
    for (int64_t s = 0; s < 20; ++s) {
        // The rectangle is 2 wide and starts at s - 1, so the key on slot s has its centre at x =
        // s.
        keys.push_back(KeySlot{s, "K" + std::to_string(s), 4 + s, Rect{double(s) - 1, 0, 2, 2}});
    }
    return keys;
}

// Slot s shows (s + 1, s + 2, s + 3).
Frame steps(uint8_t shift) {
    Frame f(kFrameBytes, 0);
    // Byte i belongs to slot i / 3 and channel i % 3. Byte 7 is slot 2, channel 1, so with shift 0
    // it holds 2 + 1 + 1 = 4. A shift of 1 raises each value by one, wrapping at 256.
    for (size_t i = 0; i < f.size(); ++i) f[i] = uint8_t(i / 3 + i % 3 + 1 + shift);
    return f;
}

// Each test starts with empty in-memory settings, so a debt found under a pendingBack key was put
// there by that test. Links built from board() find kb on the simulated HID service.
class SignalRGBOwedTest : public AulaWorld {
  protected:
    SignalRGBOwedTest() { platform::installSettings(platform::makeMemorySettings()); }

    static SignalRGBLink::Options board() {
        // The tag is also the prefix of the settings key, so this board's debt is kept under
        // "nut108.pendingBack".
        return {.vid = 0x342D, .pid = 0xE554, .keys = twentyKeys(), .ledCount = 20, .tag = "nut108"};
    }

    SimSignalRGB kb{*hid, SimSignalRGBProfile{.ledCount = 20}};
};

// Two links over the same settings and keyboard play two runs; the stored text is all that the
// second learns from the first.
TEST_F(SignalRGBOwedTest, AHandBackCutShortIsFinishedByTheNextOpenBeforeItAsks) {
    {
        SignalRGBLink link(board(), time);
        // Building a link owes nothing; the debt appears with the frame that takes the keyboard
        // over.
        EXPECT_FALSE(platform::settings().contains("nut108.pendingBack"));
        ASSERT_TRUE(link.send(steps(0)));
        EXPECT_EQ(platform::settings().text("nut108.pendingBack"), kOwed);
        // Without a count the failure lasts until it is set back to ok, so the quit's write fails
        // too.
        kb.device()->failWrites(HidResult::timeout);
        platform::WillTerminate::post();
        EXPECT_EQ(log.count("[nut108] 退出 Ovik:0x26 没写进去,下次启动时再切回键盘自带灯效"),
                  1u);
    }
    platform::WillTerminate::resetForTesting();
    EXPECT_TRUE(kb.streaming());
    EXPECT_FALSE(kb.handedBack());
    EXPECT_EQ(platform::settings().text("nut108.pendingBack"), kOwed) << "still owed";

    // The next run.
    kb.device()->failWrites(HidResult::ok);
    // Drops the first run's reports, so out[0] below is the first thing the second run wrote.
    kb.device()->clearReports();
    clock.advance(3);
    SignalRGBLink next(board(), time);
    ASSERT_TRUE(next.send(steps(1)));
    const auto out = outputs(*kb.device());
    ASSERT_GE(out.size(), 4u);
    // The old debt has to be paid before the 0x25: a 0x26 sent after it would end the streaming
    // that this run has just begun.
    EXPECT_EQ(out[0], report(0x26));
    EXPECT_EQ(out[1], report(0x22));
    EXPECT_EQ(out[2], report(0x27));
    EXPECT_EQ(out[3], report(0x25));
    EXPECT_EQ(log.count("[nut108] 上次退出没交还完:已写回键盘自己的灯光"), 1u);
    EXPECT_EQ(platform::settings().text("nut108.pendingBack"), kOwed) << "owed by this run now";

    next.release();
    EXPECT_EQ(outputs(*kb.device()).back(), report(0x26));
    EXPECT_TRUE(kb.handedBack());
    EXPECT_FALSE(platform::settings().contains("nut108.pendingBack")) << "nothing owed any more";
}

// A release clears the stored text only once its 0x26 has been written, so a later run can still
// finish the job.
TEST_F(SignalRGBOwedTest, AReleaseWhoseWriteFailsKeepsTheDebt) {
    SignalRGBLink link(board(), time);
    ASSERT_TRUE(link.send(steps(0)));
    kb.device()->failWrites(HidResult::error);
    link.release();
    EXPECT_TRUE(kb.streaming());
    EXPECT_EQ(platform::settings().text("nut108.pendingBack"), kOwed);
}

TEST_F(SignalRGBOwedTest, TheLaunchWritesThe0x26ToItsOwnBoardOnly) {
    SimSignalRGB halo(*hid, SimSignalRGBProfile{.vid = 0x19F5, .pid = 0x3302,
                                                .product = "Halo96"});
    // Puts the simulated keyboard into streaming without recording an output, so the counts below
    // hold only what the payment wrote. Both boards are streaming, so a 0x26 sent to the wrong one
    // would show.
    ASSERT_TRUE(halo.leaveTakenOver());
    ASSERT_TRUE(kb.leaveTakenOver());
    platform::settings().set("halo96.pendingBack", kOwed);
    const OwedReports::Launch launch = SignalRGBLink::owedLaunch(Halo96::vid, Halo96::pid, "halo96");
    EXPECT_EQ(launch.key, "halo96.pendingBack");
    const auto d = launch.find();
    ASSERT_TRUE(d);
    const auto h = platform::hidOpen(d);
    ASSERT_TRUE(h);
    // Paying writes the stored report through the handle opened here and then removes the key;
    // opening and closing stay with the caller.
    EXPECT_TRUE(OwedReports::pay(*h, OwedHandBack(launch.key), launch.allowed, *time, launch.gap,
                                 [](const std::string&) {}));
    h->close();
    ASSERT_EQ(outputs(*halo.device()).size(), 1u);
    EXPECT_EQ(outputs(*halo.device())[0], report(0x26));
    EXPECT_TRUE(halo.handedBack());
    EXPECT_TRUE(kb.device()->outputs().empty()) << "the other board is not touched";
    EXPECT_TRUE(kb.streaming());
    EXPECT_FALSE(platform::settings().contains("halo96.pendingBack"));
}

TEST_F(SignalRGBOwedTest, OnlyThe0x26IsAllowed) {
    Bytes tail = report(0x26);
    tail[31] = 0x01;
    // A well-formed colour packet for one LED, refused all the same: what may be streamed may not
    // be owed.
    Bytes colour = report(0x24);
    colour[2] = 1;
    colour[3] = 0xFF;
    struct Case {
        OwedReport r;
        bool ok;
    };
    // Each refused row breaks the rule in its own way: another command, a stray last byte, a wrong
    // length, report number 1, or a feature report.
    const Case cases[] = {
        {{HidReportType::output, 0, report(0x26)}, true},
        {{HidReportType::output, 0, report(0x25)}, false},
        {{HidReportType::output, 0, colour}, false},
        {{HidReportType::output, 0, tail}, false},
        {{HidReportType::output, 0, Bytes{0x26}}, false},
        {{HidReportType::output, 0, Bytes(31, 0x00)}, false},
        {{HidReportType::output, 1, report(0x26)}, false},
        {{HidReportType::feature, 0, report(0x26)}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SignalRGBLink::owedAllowed(c.r), c.ok) << OwedReports::text({c.r}).value_or("?");
    }
}

TEST_F(SignalRGBOwedTest, AStoredTextThatIsNotThe0x26IsSetAsideUnwritten) {
    // The 0x25 that enters streaming, as if it were owed.
    const std::string enter = "o 00 25" + std::string(62, '0');
    platform::settings().set("nut108.pendingBack", enter);
    SignalRGBLink link(board(), time);
    ASSERT_TRUE(link.send(steps(0)));
    const auto out = outputs(*kb.device());
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out[0], report(0x22)) << "nothing of the stored text goes out";
    // Just the link's own take-over; a stored 0x25 that had been written would make it two.
    EXPECT_EQ(kb.enters(), 1);
    // The refused text moves to a key of its own, which frees the usual one for the debt of this
    // run's take-over.
    EXPECT_EQ(platform::settings().text("nut108.pendingBack.damaged"), enter);
    EXPECT_EQ(platform::settings().text("nut108.pendingBack"), kOwed);
}

}  // namespace
}  // namespace ovik::aulatest
