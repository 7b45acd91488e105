// A GTS68 hand-back cut short: the 6B that leaves external control is kept
// from the take-over, stays when the quit cannot write it, and is written
// first by the next run's take-over or its launch; a stored text that is not
// the 6B is set aside unwritten.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "drivers/driver_log.h"
#include "drivers/owed_launch.h"
#include "drivers/quit_reopen.h"
#include "drivers/gts68/gts68_link.h"
#include "drivers/gts68/sim/sim_gts68.h"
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
using sim::SimGts68;

// The control requests as tabled: the command, then 31 zeros.
Bytes control(uint8_t cmd) {
    Bytes b(32, 0);
    b[0] = cmd;
    return b;
}
const std::string kOwed = "o 00 6B" + std::string(62, '0');

Frame distinct(int seed) {
    Frame f(kFrameBytes);
    for (size_t i = 0; i < f.size(); ++i) f[i] = uint8_t(i * 7 + size_t(seed) * 31 + 1);
    return f;
}

class Gts68OwedTest : public testing::Test {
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
    SimGts68 kb{*hid, {}};

    // Takes the keyboard under external control with a frame, then fails the
    // next frame's first packet: the link closes the interface with the
    // keyboard still under external control.
    void takeOverThenFailAFrame(SimGts68& gts, GTS68Link& link) {
        ASSERT_TRUE(link.send(distinct(1)));
        gts.device()->failWrites(HidResult::error, 1);
        clock.advance(0.1);
        EXPECT_FALSE(link.send(distinct(2)));
        EXPECT_FALSE(link.connected());
        ASSERT_TRUE(gts.external());
    }
};

TEST_F(Gts68OwedTest, AHandBackCutShortIsFinishedByTheNextTakeOverBeforeIts6A) {
    {
        GTS68Link link(0xAB17, "gts68", time);
        ASSERT_TRUE(link.send(distinct(1)));
        EXPECT_EQ(platform::settings().text("gts68.pendingBack"), kOwed);
        kb.device()->failWrites(HidResult::timeout);
        link.quitRestore();
        EXPECT_TRUE(log.has("[gts68] 退出 Ovik:6B 没写进去,下次启动时再恢复原灯效"));
    }
    EXPECT_TRUE(kb.external());
    EXPECT_FALSE(kb.handedBack());
    EXPECT_EQ(platform::settings().text("gts68.pendingBack"), kOwed) << "still owed";

    // The next run.
    kb.device()->failWrites(HidResult::ok);
    kb.device()->clearReports();
    clock.advance(3);
    GTS68Link next(0xAB17, "gts68", time);
    ASSERT_TRUE(next.send(distinct(2)));
    const auto out = kb.device()->outputs();
    ASSERT_EQ(out.size(), 18u) << "6B, 6A and sixteen 5F packets";
    EXPECT_EQ(out[0].bytes, control(0x6B));
    EXPECT_EQ(out[1].bytes, control(0x6A));
    EXPECT_EQ(out[2].bytes[0], 0x5F);
    EXPECT_TRUE(log.has("[gts68] 上次退出没交还完:已写回键盘自己的灯光"));
    EXPECT_EQ(platform::settings().text("gts68.pendingBack"), kOwed) << "owed by this run now";

    next.release();
    EXPECT_TRUE(kb.handedBack());
    EXPECT_FALSE(platform::settings().contains("gts68.pendingBack")) << "nothing owed any more";
}

// A failed frame closed the lighting interface while the keyboard is still
// under external control: the quit opens it again at once, whatever the gap
// before the next attempt, and writes only the 6B.
TEST_F(Gts68OwedTest, TheQuitWritesThe6BAfterAFailedFrameClosedTheInterface) {
    GTS68Link link(0xAB17, "gts68", time);
    takeOverThenFailAFrame(kb, link);
    testing_support::expectTheQuitReopensOnce(*kb.device(),
                                              [] { platform::WillTerminate::post(); });
    const auto out = kb.device()->outputs();
    ASSERT_EQ(out.size(), 1u) << "no 6A first";
    EXPECT_EQ(out[0].reportId, 0);
    EXPECT_EQ(out[0].bytes, control(0x6B));
    EXPECT_FALSE(kb.external());
    EXPECT_TRUE(kb.handedBack());
    EXPECT_FALSE(platform::settings().contains("gts68.pendingBack"));
}

// Nothing of this run left the keyboard under external control: the quit
// opens nothing.
TEST_F(Gts68OwedTest, TheQuitOpensNothingWhenThisRunLeftNothingToHandBack) {
    GTS68Link idle(0xAB17, "gts68", time);
    GTS68Link released(0xAB17, "gts68", time);
    ASSERT_TRUE(released.send(distinct(1)));
    released.release();
    ASSERT_TRUE(kb.handedBack());
    testing_support::expectTheQuitOpensNothing(*kb.device(),
                                               [] { platform::WillTerminate::post(); });
    EXPECT_FALSE(platform::settings().contains("gts68.pendingBack"));
}

// The interface a failed frame closed cannot take the 6B at quit: the debt
// stays for the next start and the quit returns.
TEST_F(Gts68OwedTest, TheQuitAfterAFailedFrameKeepsTheDebtWhenTheKeyboardCannotTakeIt) {
    for (const auto how : testing_support::kUnreachable) {
        SCOPED_TRACE(testing_support::nameOf(how));
        const testing_support::FreshRun run(clock);
        SimGts68 gts(*run.hid, {});
        GTS68Link link(0xAB17, "gts68", time);
        takeOverThenFailAFrame(gts, link);
        testing_support::expectTheQuitReachesNothing(
            *gts.device(), how, log, "[gts68] 退出 Ovik:6B 没写进去,下次启动时再恢复原灯效",
            [] { platform::WillTerminate::post(); });
        EXPECT_TRUE(gts.external());
        EXPECT_EQ(platform::settings().text("gts68.pendingBack"), kOwed);
    }
}

TEST_F(Gts68OwedTest, TheLaunchFindsItsModelAndWritesThe6B) {
    SimGts68 pro(*hid, {.pid = 0xAB18, .product = "GTS68 PRO"});
    ASSERT_TRUE(pro.leaveTakenOver());
    ASSERT_TRUE(kb.leaveTakenOver());
    platform::settings().set("gts68pro.pendingBack", kOwed);
    const OwedReports::Launch launch = GTS68Link::owedLaunch(GTS68::models[1]);
    EXPECT_EQ(launch.key, "gts68pro.pendingBack");
    ASSERT_TRUE(testing_support::payAsTheLaunch(launch, *time));
    ASSERT_EQ(pro.device()->outputs().size(), 1u);
    EXPECT_EQ(pro.device()->outputs()[0].bytes, control(0x6B));
    EXPECT_TRUE(pro.handedBack());
    EXPECT_TRUE(kb.device()->outputs().empty()) << "the other model is not touched";
    EXPECT_FALSE(platform::settings().contains("gts68pro.pendingBack"));
}

TEST_F(Gts68OwedTest, OnlyThe6BIsAllowed) {
    Bytes tail = control(0x6B);
    tail[31] = 0x01;
    Bytes colours = control(0x5F);
    colours[3] = 1;
    struct Case {
        OwedReport r;
        bool ok;
    };
    const Case cases[] = {
        {{HidReportType::output, 0, control(0x6B)}, true},
        {{HidReportType::output, 0, control(0x6A)}, false},
        {{HidReportType::output, 0, colours}, false},
        {{HidReportType::output, 0, tail}, false},
        {{HidReportType::output, 0, Bytes(31, 0x00)}, false},
        {{HidReportType::output, 0, Bytes{0x6B}}, false},
        {{HidReportType::output, 2, control(0x6B)}, false},
        {{HidReportType::feature, 0, control(0x6B)}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GTS68Link::owedAllowed(c.r), c.ok) << OwedReports::text({c.r}).value_or("?");
    }
}

TEST_F(Gts68OwedTest, AStoredTextThatIsNotThe6BIsSetAsideUnwritten) {
    // A 5F packet, as if it were owed.
    const std::string packet = "o 00 5F000001FF0000" + std::string(50, '0');
    platform::settings().set("gts68.pendingBack", packet);
    GTS68Link link(0xAB17, "gts68", time);
    ASSERT_TRUE(link.send(distinct(1)));
    const auto out = kb.device()->outputs();
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out[0].bytes, control(0x6A)) << "only its own take-over";
    EXPECT_EQ(platform::settings().text("gts68.pendingBack.damaged"), packet);
    EXPECT_EQ(platform::settings().text("gts68.pendingBack"), kOwed);
}

}  // namespace
}  // namespace ovik
