// A Wooting hand-back cut short: the feature 0x20 that leaves SDK mode is
// kept from the entry into SDK mode, stays when the quit cannot write it,
// and is written first by the next run's take-over or its launch; a stored
// text that is not that feature is set aside unwritten.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "drivers/driver_log.h"
#include "drivers/owed_launch.h"
#include "drivers/quit_reopen.h"
#include "drivers/wooting/sim/sim_wooting.h"
#include "drivers/wooting/wooting_link.h"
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
using platform::SimReportKind;
using sim::SimWooting;
using sim::SimWootingProfile;

// Feature 0x20 as the report tables lay it out: current firmware, report 1
// of 8 bytes (01 D1 DA 20, zeros); legacy firmware, 7 bytes (D0 DA 20, zeros).
const std::string kOwedV3 = "f 01 01D1DA2000000000";
const std::string kOwedLegacy = "f 00 D0DA2000000000";

class WootingOwedTest : public testing::Test {
  protected:
    void SetUp() override {
        platform::installSettings(platform::makeMemorySettings());
        platform::WillTerminate::resetForTesting();
    }
    void TearDown() override { platform::WillTerminate::resetForTesting(); }

    std::unique_ptr<WootingLink> link(int64_t pid = 0x1300) {
        return std::make_unique<WootingLink>(*WootingProto::model(pid), pid, time);
    }
    static Frame frame(uint8_t seed) {
        Frame f(kFrameBytes, 0);
        for (size_t i = 0; i < f.size(); ++i) f[i] = uint8_t(seed + i * 5);
        return f;
    }
    // The feature commands the keyboard got, in order, and the reports in
    // the order they came (f: feature command, o: a colour report).
    static std::string sequence(const SimWooting& kb, size_t at) {
        std::string out;
        for (const auto& r : kb.device()->reports()) {
            if (r.kind == SimReportKind::setFeature && r.bytes.size() > at) {
                out += "f" + std::to_string(r.bytes[at]) + " ";
            } else if (r.kind == SimReportKind::output) {
                out += "o ";
            }
        }
        return out;
    }

    // Enters SDK mode with a frame, then fails the next frame's first report:
    // the link closes the interface with the keyboard still in SDK mode.
    static void takeOverThenFailAFrame(SimWooting& kb, WootingLink& l) {
        ASSERT_TRUE(l.send(frame(1)));
        kb.device()->failWrites(HidResult::error, 1);
        EXPECT_FALSE(l.send(frame(2)));
        EXPECT_FALSE(l.connected());
        ASSERT_TRUE(kb.sdk());
    }

    platform::FakeClock clock;
    std::shared_ptr<platform::SimHid> hid = platform::SimHid::create(clock);
    platform::ScopedHidService use{hid};
    std::shared_ptr<sim::FakeLinkTime> time = std::make_shared<sim::FakeLinkTime>(clock);
    testing_support::DriverLog log;
};

TEST_F(WootingOwedTest, AHandBackCutShortIsFinishedByTheNextTakeOverBeforeItEntersSdkMode) {
    SimWooting kb(*hid);
    {
        auto l = link();
        ASSERT_TRUE(l->send(frame(1)));
        EXPECT_EQ(platform::settings().text("wooting-60he.pendingBack"), kOwedV3);
        kb.device()->failWrites(HidResult::timeout);
        l->quit();
        EXPECT_TRUE(log.has("[wooting-60he] 退出 Ovik:0x20 没写进去,下次启动时再回到配置文件灯效"));
    }
    EXPECT_TRUE(kb.sdk());
    EXPECT_FALSE(kb.handedBack());
    EXPECT_EQ(platform::settings().text("wooting-60he.pendingBack"), kOwedV3) << "still owed";

    // The next run.
    kb.device()->failWrites(HidResult::ok);
    kb.device()->clearReports();
    clock.advance(2);
    auto next = link();
    ASSERT_TRUE(next->send(frame(2)));
    // Version (0x01 = 1) and configuration (0x13 = 19) of the open, the
    // owed 0x20 (32), only then SDK mode (0x21 = 33) and the frame.
    EXPECT_EQ(sequence(kb, 3), "f1 f19 f32 f33 o ");
    const auto features = kb.device()->features();
    ASSERT_EQ(features.size(), 4u);
    EXPECT_EQ(features[2].reportId, 1);
    EXPECT_EQ(features[2].bytes, (Bytes{0x01, 0xD1, 0xDA, 0x20, 0, 0, 0, 0}));
    EXPECT_TRUE(log.has("[wooting-60he] 上次退出没交还完:已写回键盘自己的灯光"));
    EXPECT_EQ(platform::settings().text("wooting-60he.pendingBack"), kOwedV3)
        << "owed by this run now";

    next->release();
    EXPECT_TRUE(kb.handedBack());
    EXPECT_FALSE(platform::settings().contains("wooting-60he.pendingBack"))
        << "nothing owed any more";
}

TEST_F(WootingOwedTest, AHandBackThatWentOutOwesNothingAndTheQuitAfterItWritesNothing) {
    SimWooting kb(*hid);
    auto l = link();
    ASSERT_TRUE(l->send(frame(1)));
    l->quit();
    EXPECT_TRUE(kb.handedBack());
    EXPECT_FALSE(platform::settings().contains("wooting-60he.pendingBack"));

    // A release whose 0x20 does not go out keeps the debt.
    SimWooting other(*hid, {.pid = 0x1400, .product = "Wooting 80HE"});
    auto l2 = link(0x1400);
    ASSERT_TRUE(l2->send(frame(1)));
    other.device()->failWrites(HidResult::error);
    l2->release();
    EXPECT_EQ(platform::settings().text("wooting-80he.pendingBack"), kOwedV3);
}

// Legacy firmware in gamepad mode 1: the launch's finder looks at every
// product id of the row, and what it writes is the legacy feature.
// A failed frame closed the configuration interface while the keyboard is
// still in SDK mode: the quit opens it again at once, whatever the gap
// before the next attempt, reads nothing and writes only the 0x20.
TEST_F(WootingOwedTest, TheQuitLeavesSdkModeAfterAFailedFrameClosedTheInterface) {
    struct Case {
        SimWootingProfile profile;
        uint8_t reportId;
        Bytes back;
    };
    const Case cases[] = {
        {{}, 1, {0x01, 0xD1, 0xDA, 0x20, 0, 0, 0, 0}},
        {{.pid = 0x1301, .v3 = false}, 0, {0xD0, 0xDA, 0x20, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.profile.v3 ? "current firmware" : "legacy firmware");
        const testing_support::FreshRun run(clock);
        SimWooting kb(*run.hid, c.profile);
        auto l = link(c.profile.pid);
        takeOverThenFailAFrame(kb, *l);

        testing_support::expectTheQuitReopensOnce(*kb.device(),
                                                  [] { platform::WillTerminate::post(); });
        const auto features = kb.device()->features();
        ASSERT_EQ(features.size(), 1u) << sequence(kb, c.profile.v3 ? 3 : 2);
        EXPECT_EQ(features[0].reportId, c.reportId);
        EXPECT_EQ(features[0].bytes, c.back);
        EXPECT_TRUE(kb.device()->outputs().empty());
        EXPECT_FALSE(kb.sdk());
        EXPECT_TRUE(kb.handedBack());
        EXPECT_FALSE(platform::settings().contains("wooting-60he.pendingBack"));
    }
}

// Nothing of this run left the keyboard in SDK mode: the quit opens nothing.
TEST_F(WootingOwedTest, TheQuitOpensNothingWhenThisRunLeftNothingToHandBack) {
    SimWooting kb(*hid);
    auto idle = link();
    auto released = link();
    ASSERT_TRUE(released->send(frame(1)));
    released->release();
    ASSERT_TRUE(kb.handedBack());
    testing_support::expectTheQuitOpensNothing(*kb.device(),
                                               [] { platform::WillTerminate::post(); });
    EXPECT_FALSE(platform::settings().contains("wooting-60he.pendingBack"));
}

// The interface a failed frame closed cannot take the 0x20 at quit: the
// debt stays for the next start and the quit returns.
TEST_F(WootingOwedTest, TheQuitAfterAFailedFrameKeepsTheDebtWhenTheKeyboardCannotTakeIt) {
    for (const auto how : testing_support::kUnreachable) {
        SCOPED_TRACE(testing_support::nameOf(how));
        const testing_support::FreshRun run(clock);
        SimWooting kb(*run.hid);
        auto l = link();
        takeOverThenFailAFrame(kb, *l);
        testing_support::expectTheQuitReachesNothing(
            *kb.device(), how, log,
            "[wooting-60he] 退出 Ovik:0x20 没写进去,下次启动时再回到配置文件灯效",
            [] { platform::WillTerminate::post(); });
        EXPECT_TRUE(kb.sdk());
        EXPECT_EQ(platform::settings().text("wooting-60he.pendingBack"), kOwedV3);
    }
}

TEST_F(WootingOwedTest, TheLaunchFindsTheRowInAnyModeAndWritesItsFeature) {
    SimWooting kb(*hid, {.pid = 0x1301, .v3 = false});
    {
        auto l = link(0x1301);
        ASSERT_TRUE(l->send(frame(1)));
        EXPECT_EQ(platform::settings().text("wooting-60he.pendingBack"), kOwedLegacy);
        kb.device()->failWrites(HidResult::timeout);
        l->quit();
    }
    kb.device()->failWrites(HidResult::ok);
    kb.device()->clearReports();
    const OwedReports::Launch launch = WootingLink::owedLaunch(*WootingProto::model(0x1300));
    EXPECT_EQ(launch.key, "wooting-60he.pendingBack");
    ASSERT_TRUE(testing_support::payAsTheLaunch(launch, *time));
    const auto features = kb.device()->features();
    ASSERT_EQ(features.size(), 1u);
    EXPECT_EQ(features[0].reportId, 0);
    EXPECT_EQ(features[0].bytes, (Bytes{0xD0, 0xDA, 0x20, 0, 0, 0, 0}));
    EXPECT_TRUE(kb.handedBack());
    EXPECT_FALSE(platform::settings().contains("wooting-60he.pendingBack"));
}

TEST_F(WootingOwedTest, OnlyTheFeatureThatLeavesSdkModeIsAllowed) {
    struct Case {
        OwedReport r;
        bool ok;
    };
    const Case cases[] = {
        {{HidReportType::feature, 1, {0x01, 0xD1, 0xDA, 0x20, 0, 0, 0, 0}}, true},
        {{HidReportType::feature, 0, {0xD0, 0xDA, 0x20, 0, 0, 0, 0}}, true},
        {{HidReportType::feature, 1, {0x01, 0xD1, 0xDA, 0x20, 0, 0, 0, 0, 0, 0}}, true},
        {{HidReportType::feature, 1, {0x01, 0xD1, 0xDA, 0x21, 0, 0, 0, 0}}, false},
        {{HidReportType::feature, 1, {0x01, 0xD1, 0xDA, 0x20, 0, 0, 0, 1}}, false},
        {{HidReportType::feature, 1, {0x01, 0xD1, 0xDA, 0x20}}, false},
        {{HidReportType::feature, 0, {0x01, 0xD1, 0xDA, 0x20, 0, 0, 0, 0}}, false},
        {{HidReportType::feature, 2, {0x01, 0xD1, 0xDA, 0x20, 0, 0, 0, 0}}, false},
        {{HidReportType::output, 1, {0x01, 0xD1, 0xDA, 0x20, 0, 0, 0, 0}}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(WootingLink::owedAllowed(c.r), c.ok) << OwedReports::text({c.r}).value_or("?");
    }
}

TEST_F(WootingOwedTest, AStoredTextThatIsNotTheFeatureIsSetAsideUnwritten) {
    SimWooting kb(*hid);
    // The entry into SDK mode, as if it were owed.
    platform::settings().set("wooting-60he.pendingBack", "f 01 01D1DA2100000000");
    auto l = link();
    ASSERT_TRUE(l->send(frame(1)));
    EXPECT_EQ(sequence(kb, 3), "f1 f19 f33 o ");
    EXPECT_EQ(platform::settings().text("wooting-60he.pendingBack.damaged"),
              "f 01 01D1DA2100000000");
    EXPECT_EQ(platform::settings().text("wooting-60he.pendingBack"), kOwedV3);
}

}  // namespace
}  // namespace ovik
