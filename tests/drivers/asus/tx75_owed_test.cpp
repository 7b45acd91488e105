// A TX75 hand-back cut short: the switch back (74 00) is kept from the
// switch into software mode, stays when the quit cannot write it, and is
// written first by the next run's opening or its launch; a stored text that
// is not the switch back is set aside unwritten.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "drivers/asus/asus_tx75_link.h"
#include "drivers/asus/sim/sim_asus.h"
#include "drivers/driver_log.h"
#include "drivers/owed_launch.h"
#include "drivers/quit_reopen.h"
#include "platform/files/settings.h"
#include "platform/hid/sim_hid.h"
#include "platform/session/will_terminate.h"
#include "platform/threads/clock.h"
#include "sim/fake_link_time.h"

namespace ovik {
namespace {

using Bytes = std::vector<uint8_t>;
using platform::HidReportType;
using platform::HidResult;
using sim::SimAsus;
using Kind = sim::SimAsusProfile::Kind;

// The software-mode report as tabled: 74, zeros, byte 4 on (01) or off
// (00), zeros to 64 bytes.
Bytes mode(uint8_t on) {
    Bytes b(64, 0);
    b[0] = 0x74;
    b[4] = on;
    return b;
}
const std::string kOwed = "o 00 74" + std::string(126, '0');

Frame distinct(int seed) {
    Frame f(kFrameBytes);
    for (size_t i = 0; i < f.size(); ++i) f[i] = uint8_t(i * 7 + size_t(seed) * 31 + 1);
    return f;
}

class Tx75OwedTest : public testing::Test {
  protected:
    void SetUp() override {
        platform::installSettings(platform::makeMemorySettings());
        platform::WillTerminate::resetForTesting();
    }
    void TearDown() override { platform::WillTerminate::resetForTesting(); }

    platform::FakeClock clock;
    std::shared_ptr<platform::SimHid> hid = platform::SimHid::create(clock);
    platform::ScopedHidService use{hid};
    std::shared_ptr<sim::FakeLinkTime> time = std::make_shared<sim::FakeLinkTime>(clock);
    testing_support::DriverLog log;
    SimAsus kb{*hid, {.kind = Kind::tx75, .pid = 0x1D68, .product = "TX75"}};

    // Switches into software mode with a frame, then fails the next frame's
    // first packet: the link closes the interface with the keyboard still in
    // software mode.
    static void takeOverThenFailAFrame(SimAsus& tx75, Tx75Link& link) {
        ASSERT_TRUE(link.send(distinct(1)));
        tx75.device()->failWrites(HidResult::error, 1);
        EXPECT_FALSE(link.send(distinct(2)));
        EXPECT_FALSE(link.connected());
        ASSERT_TRUE(tx75.softwareMode());
    }
};

TEST_F(Tx75OwedTest, AHandBackCutShortIsFinishedByTheNextOpeningBeforeItSwitchesOn) {
    {
        Tx75Link link("asus-tx75", {0, 1}, {}, time);
        ASSERT_TRUE(link.send(distinct(1)));
        EXPECT_EQ(platform::settings().text("asus-tx75.pendingBack"), kOwed);
        kb.device()->failWrites(HidResult::timeout);
        link.quit();
        EXPECT_EQ(log.count("[asus-tx75] 退出软件控灯模式(74 00) 发送失败"), 1);
    }
    EXPECT_TRUE(kb.softwareMode());
    EXPECT_FALSE(kb.handedBack());
    EXPECT_EQ(platform::settings().text("asus-tx75.pendingBack"), kOwed) << "still owed";

    // The next run.
    kb.device()->failWrites(HidResult::ok);
    kb.device()->clearReports();
    clock.advance(2);
    Tx75Link next("asus-tx75", {0, 1}, {}, time);
    ASSERT_TRUE(next.send(distinct(2)));
    const auto out = kb.device()->outputs();
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0].bytes, mode(0x00)) << "the switch back first";
    EXPECT_EQ(out[1].bytes, mode(0x01));
    EXPECT_EQ((Bytes{out[2].bytes[0], out[2].bytes[1]}), (Bytes{0xC0, 0x83}));
    EXPECT_TRUE(log.has("[asus-tx75] 上次退出没交还完:已写回键盘自己的灯光"));
    EXPECT_EQ(platform::settings().text("asus-tx75.pendingBack"), kOwed) << "owed by this run now";

    next.release();
    EXPECT_TRUE(kb.handedBack());
    EXPECT_FALSE(platform::settings().contains("asus-tx75.pendingBack")) << "nothing owed any more";
}

// A failed frame closed the lighting interface while the keyboard is still
// in software mode: the quit opens it again at once, whatever the gap before
// the next attempt, and writes only the switch back.
TEST_F(Tx75OwedTest, TheQuitSwitchesBackAfterAFailedFrameClosedTheInterface) {
    Tx75Link link("asus-tx75", {0, 1}, {}, time);
    takeOverThenFailAFrame(kb, link);
    testing_support::expectTheQuitReopensOnce(*kb.device(),
                                              [] { platform::WillTerminate::post(); });
    const auto out = kb.device()->outputs();
    ASSERT_EQ(out.size(), 1u) << "no switch into software mode first";
    EXPECT_EQ(out[0].reportId, 0);
    EXPECT_EQ(out[0].bytes, mode(0x00));
    EXPECT_FALSE(kb.softwareMode());
    EXPECT_TRUE(kb.handedBack());
    EXPECT_TRUE(log.has("[asus-tx75] 退出软件控灯模式(74 00)"));
    EXPECT_FALSE(platform::settings().contains("asus-tx75.pendingBack"));
}

// Nothing of this run left the keyboard in software mode: the quit opens
// nothing.
TEST_F(Tx75OwedTest, TheQuitOpensNothingWhenThisRunLeftNothingToHandBack) {
    Tx75Link idle("asus-tx75", {0, 1}, {}, time);
    Tx75Link released("asus-tx75", {0, 1}, {}, time);
    ASSERT_TRUE(released.send(distinct(1)));
    released.release();
    ASSERT_TRUE(kb.handedBack());
    testing_support::expectTheQuitOpensNothing(*kb.device(),
                                               [] { platform::WillTerminate::post(); });
    EXPECT_FALSE(platform::settings().contains("asus-tx75.pendingBack"));
}

// The interface a failed frame closed cannot take the switch back at quit:
// the debt stays for the next start and the quit returns.
TEST_F(Tx75OwedTest, TheQuitAfterAFailedFrameKeepsTheDebtWhenTheKeyboardCannotTakeIt) {
    for (const auto how : testing_support::kUnreachable) {
        SCOPED_TRACE(testing_support::nameOf(how));
        const testing_support::FreshRun run(clock);
        SimAsus tx75(*run.hid, {.kind = Kind::tx75, .pid = 0x1D68, .product = "TX75"});
        Tx75Link link("asus-tx75", {0, 1}, {}, time);
        takeOverThenFailAFrame(tx75, link);
        testing_support::expectTheQuitReachesNothing(*tx75.device(), how, log,
                                                     "[asus-tx75] 退出软件控灯模式(74 00) 发送失败",
                                                     [] { platform::WillTerminate::post(); });
        EXPECT_TRUE(tx75.softwareMode());
        EXPECT_EQ(platform::settings().text("asus-tx75.pendingBack"), kOwed);
    }
}

TEST_F(Tx75OwedTest, TheLaunchSwitchesBackAndKeepsTheDebtWhileTheKeyboardIsAway) {
    ASSERT_TRUE(kb.leaveTakenOver());
    ASSERT_FALSE(kb.handedBack());
    platform::settings().set("asus-tx75.pendingBack", kOwed);
    const OwedReports::Launch launch = Tx75Link::owedLaunch();
    EXPECT_EQ(launch.key, "asus-tx75.pendingBack");
    const auto pay = [&] { return testing_support::payAsTheLaunch(launch, *time); };
    kb.device()->unplug();
    EXPECT_FALSE(pay());
    kb.device()->plug();
    EXPECT_TRUE(pay());
    ASSERT_EQ(kb.device()->outputs().size(), 1u);
    EXPECT_EQ(kb.device()->outputs()[0].bytes, mode(0x00));
    EXPECT_TRUE(kb.handedBack());
    EXPECT_FALSE(platform::settings().contains("asus-tx75.pendingBack"));
}

TEST_F(Tx75OwedTest, OnlyTheSwitchBackIsAllowed) {
    Bytes tail = mode(0x00);
    tail[63] = 0x01;
    Bytes shorter = mode(0x00);
    shorter.pop_back();
    struct Case {
        OwedReport r;
        bool ok;
    };
    const Case cases[] = {
        {{HidReportType::output, 0, mode(0x00)}, true},
        {{HidReportType::output, 0, mode(0x01)}, false},
        {{HidReportType::output, 0, tail}, false},
        {{HidReportType::output, 0, shorter}, false},
        {{HidReportType::output, 1, mode(0x00)}, false},
        {{HidReportType::feature, 0, mode(0x00)}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Tx75Link::owedAllowed(c.r), c.ok) << OwedReports::text({c.r}).value_or("?");
    }
}

TEST_F(Tx75OwedTest, AStoredTextThatIsNotTheSwitchBackIsSetAsideUnwritten) {
    // The switch on, as if it were owed.
    const std::string on = "o 00 7400000001" + std::string(118, '0');
    platform::settings().set("asus-tx75.pendingBack", on);
    Tx75Link link("asus-tx75", {0, 1}, {}, time);
    ASSERT_TRUE(link.send(distinct(1)));
    const auto out = kb.device()->outputs();
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].bytes, mode(0x01)) << "only its own switch on";
    EXPECT_EQ(platform::settings().text("asus-tx75.pendingBack.damaged"), on);
    EXPECT_EQ(platform::settings().text("asus-tx75.pendingBack"), kOwed);
}

}  // namespace
}  // namespace ovik
