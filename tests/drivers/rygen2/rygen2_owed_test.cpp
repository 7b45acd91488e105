// An Air108 hand-back cut short: the restore packet is kept from the first
// frame page, stays when the quit cannot write it, and is written first by
// the next run, at its connect (after the model check, before the settings
// are read, which would else be the realtime mode the frames left) or at its
// launch; a stored text that is not a restore packet is set aside unwritten.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "drivers/driver_log.h"
#include "drivers/owed_launch.h"
#include "drivers/quit_reopen.h"
#include "drivers/rygen2/rygen2_link.h"
#include "drivers/rygen2/sim/sim_rygen2.h"
#include "platform/files/settings.h"
#include "platform/hid/sim_hid.h"
#include "platform/threads/clock.h"
#include "sim/fake_link_time.h"

namespace ovik {
namespace {

using Bytes = std::vector<uint8_t>;
using platform::HidReportType;
using platform::HidResult;
using sim::SimRyGen2;

RyGen2Model* const kModels[] = {&Air108::model(), &VK99V2::model(), &VK87V2::standard(),
                                &VK87V2::max(),   &VK75::max(),     &VK75::standard()};

// The restore packet of the simulated keyboard's own settings (87 reply
// bytes 1-7: 03 04 02 00 FF 80 01), as tabled: 07, the seven bytes, the
// check byte over bytes 0-7 (~0x90 = 6F), zeros to 64 bytes.
Bytes ownRestore() {
    Bytes b(64, 0);
    const uint8_t head[9] = {0x07, 0x03, 0x04, 0x02, 0x00, 0xFF, 0x80, 0x01, 0x6F};
    std::copy(std::begin(head), std::end(head), b.begin());
    return b;
}
const std::string kOwed = "f 00 0703040200FF80016F" + std::string(110, '0');

class RyGen2OwedTest : public testing::Test {
  protected:
    void SetUp() override {
        platform::installSettings(platform::makeMemorySettings());
        Air108::setTimeForTesting(time);
        for (RyGen2Model* m : kModels) m->resetForTesting();
    }
    void TearDown() override {
        Air108::waitForProbes();
        Air108::setTimeForTesting(nullptr);
    }

    std::shared_ptr<Air108Link> link() {
        return Air108Link::make(
            {.target = Air108::model().target(), .time = time, .keeper = false, .quitHook = false});
    }
    // The commands of the feature reports the keyboard was sent, in order.
    static std::vector<uint8_t> cmds(const SimRyGen2& kb) {
        std::vector<uint8_t> out;
        for (const auto& r : kb.device()->features()) out.push_back(r.bytes[0]);
        return out;
    }
    static Frame rainbow(int seed) {
        Frame f(kFrameBytes);
        for (size_t i = 0; i < f.size(); ++i) f[i] = uint8_t(i * 3 + seed * 11);
        return f;
    }
    // Streams a frame, then fails the next frame's first page and the
    // write-back that follows it: the link closes the interface with the
    // keyboard still in realtime mode.
    void streamThenFailAFrameAndItsWriteBack(SimRyGen2& kb, Air108Link& l) {
        ASSERT_TRUE(l.send(rainbow(1)));
        kb.device()->failWrites(HidResult::error, 2);
        clock.advance(0.05);
        EXPECT_FALSE(l.send(rainbow(2)));
        EXPECT_TRUE(log.has("[fl-air108] 写回原灯效失败 EIO(输入输出错误)"));
        EXPECT_FALSE(l.connected());
        ASSERT_FALSE(kb.handedBack());
    }

    platform::FakeClock clock{5000.0};
    std::shared_ptr<platform::SimHid> hid = platform::SimHid::create(clock);
    platform::ScopedHidService use{hid};
    std::shared_ptr<sim::FakeLinkTime> time = std::make_shared<sim::FakeLinkTime>(clock);
    testing_support::DriverLog log;
};

TEST_F(RyGen2OwedTest, AHandBackCutShortIsFinishedByTheNextConnectBeforeItReadsTheSettings) {
    SimRyGen2 kb(*hid, {});
    {
        auto l = link();
        EXPECT_FALSE(platform::settings().contains("fl-air108.pendingBack"));
        ASSERT_TRUE(l->send(rainbow(1)));
        EXPECT_EQ(platform::settings().text("fl-air108.pendingBack"), kOwed);
        kb.device()->failWrites(HidResult::timeout);
        l->quit();
        EXPECT_EQ(log.count("[fl-air108] 写回原灯效失败"), 1);
    }
    EXPECT_FALSE(kb.handedBack());
    EXPECT_EQ(platform::settings().text("fl-air108.pendingBack"), kOwed) << "still owed";

    // The next run.
    kb.device()->failWrites(HidResult::ok);
    kb.device()->clearReports();
    for (RyGen2Model* m : kModels) m->resetForTesting();
    clock.advance(2);
    auto next = link();
    ASSERT_TRUE(next->send(rainbow(2)));
    // The probe's and the connect's model queries, the owed restore packet,
    // only then the settings read and the seven pages of the frame.
    EXPECT_EQ(cmds(kb), (std::vector<uint8_t>{0x8F, 0x8F, 0x07, 0x87, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F,
                                              0x0F, 0x0F}));
    EXPECT_EQ(kb.device()->features()[2].bytes, ownRestore());
    EXPECT_EQ(kb.device()->features()[2].reportId, 0);
    EXPECT_TRUE(log.has("[fl-air108] 上次退出没交还完:已写回键盘自己的灯光"));
    // The settings read after it are the keyboard's own again, not the
    // realtime mode (FF in byte 1).
    EXPECT_TRUE(log.count("原灯效 87 03 04 02 00 ff 80 01"));
    EXPECT_EQ(platform::settings().text("fl-air108.pendingBack"), kOwed) << "owed by this run now";

    next->release();
    EXPECT_TRUE(kb.handedBack());
    EXPECT_EQ(kb.settings(), (Bytes{0x03, 0x04, 0x02, 0x00, 0xFF, 0x80, 0x01}));
    EXPECT_FALSE(platform::settings().contains("fl-air108.pendingBack")) << "nothing owed any more";
}

TEST_F(RyGen2OwedTest, AFirstFrameThatFailsKeepsTheDebtForTheNextConnect) {
    SimRyGen2 kb(*hid, {});
    auto l = link();
    // The first frame's pages fail: the connect read the settings, but no
    // frame went out whole.
    kb.failWritesAfterSettingsRead();
    EXPECT_FALSE(l->send(rainbow(1)));
    EXPECT_EQ(platform::settings().text("fl-air108.pendingBack"), kOwed)
        << "a page may have reached it";
    kb.device()->failWrites(HidResult::ok);
    clock.advance(2);
    ASSERT_TRUE(l->send(rainbow(2)));
    l->release();
    EXPECT_TRUE(kb.handedBack());
    EXPECT_FALSE(platform::settings().contains("fl-air108.pendingBack"));
}

// A failed frame whose own write-back failed too closed the interface with
// the keyboard still in realtime mode: the quit opens it again at once,
// reads nothing first and writes the restore packet, then checks it.
TEST_F(RyGen2OwedTest, TheQuitWritesTheSettingsBackWhenTheFailedFramesWriteBackFailedToo) {
    SimRyGen2 kb(*hid, {});
    auto l = link();
    streamThenFailAFrameAndItsWriteBack(kb, *l);
    testing_support::expectTheQuitReopensOnce(*kb.device(), [&] { l->quit(); });
    ASSERT_EQ(cmds(kb), (std::vector<uint8_t>{0x07, 0x87})) << "the restore, then its check";
    EXPECT_EQ(kb.device()->features()[0].bytes, ownRestore());
    EXPECT_EQ(kb.device()->features()[0].reportId, 0);
    EXPECT_TRUE(kb.handedBack());
    EXPECT_TRUE(log.has("[fl-air108] 已写回原灯效,读 87 核对一致"));
    EXPECT_FALSE(platform::settings().contains("fl-air108.pendingBack"));
}

// Nothing of this run changed the settings (never taken, released, or no
// frame went out whole): the quit opens nothing.
TEST_F(RyGen2OwedTest, TheQuitOpensNothingWhenThisRunLeftNothingToHandBack) {
    SimRyGen2 kb(*hid, {});
    auto idle = link();
    auto released = link();
    ASSERT_TRUE(released->send(rainbow(1)));
    released->release();
    ASSERT_TRUE(kb.handedBack());
    auto neverStreamed = link();
    kb.failWritesAfterSettingsRead();
    EXPECT_FALSE(neverStreamed->send(rainbow(2)));
    kb.device()->failWrites(HidResult::ok);
    testing_support::expectTheQuitOpensNothing(*kb.device(), [&] {
        for (const auto& each : {idle, released, neverStreamed}) each->quit();
    });
}

// The interface cannot take the restore packet at quit either: the debt
// stays for the next start and the quit returns.
TEST_F(RyGen2OwedTest, TheQuitAfterAFailedWriteBackKeepsTheDebtWhenTheKeyboardCannotTakeIt) {
    for (const auto how : testing_support::kUnreachable) {
        SCOPED_TRACE(testing_support::nameOf(how));
        const testing_support::FreshRun run(clock);
        for (RyGen2Model* m : kModels) m->resetForTesting();
        SimRyGen2 kb(*run.hid, {});
        auto l = link();
        streamThenFailAFrameAndItsWriteBack(kb, *l);
        testing_support::expectTheQuitReachesNothing(
            *kb.device(), how, log, "[fl-air108] 写回原灯效失败 ETIMEDOUT", [&] { l->quit(); });
        EXPECT_FALSE(kb.handedBack());
        EXPECT_EQ(platform::settings().text("fl-air108.pendingBack"), kOwed);
        Air108::waitForProbes();
    }
}

TEST_F(RyGen2OwedTest, TheLaunchFindsTheKeyboardByItsModelAndWritesTheRestorePacket) {
    SimRyGen2 kb(*hid, {});
    ASSERT_TRUE(kb.leaveTakenOver());
    ASSERT_FALSE(kb.handedBack());
    platform::settings().set("fl-air108.pendingBack", kOwed);
    const OwedReports::Launch launch = Air108Link::owedLaunch(Air108::model());
    EXPECT_EQ(launch.key, "fl-air108.pendingBack");
    EXPECT_EQ(launch.tag, "fl-air108");
    ASSERT_TRUE(testing_support::payAsTheLaunch(launch, *time));
    EXPECT_EQ(kb.device()->features().back().bytes, ownRestore());
    EXPECT_TRUE(kb.handedBack());
    EXPECT_FALSE(platform::settings().contains("fl-air108.pendingBack"));
}

TEST_F(RyGen2OwedTest, OnlyARestorePacketIsAllowed) {
    Bytes badCheck = ownRestore();
    badCheck[8] ^= 1;
    Bytes tail = ownRestore();
    tail[63] = 1;
    const Bytes shorter(tail.begin(), tail.begin() + 9);
    Bytes page(64, 0);
    const uint8_t head[8] = {0x0F, 0x01, 0x00, 0x38, 0x00, 0x00, 0x00, 0xB7};
    std::copy(std::begin(head), std::end(head), page.begin());
    struct Case {
        OwedReport r;
        bool ok;
    };
    const Case cases[] = {
        {{HidReportType::feature, 0, ownRestore()}, true},
        {{HidReportType::feature, 0, badCheck}, false},
        {{HidReportType::feature, 0, tail}, false},
        {{HidReportType::feature, 0, page}, false},
        {{HidReportType::feature, 0, shorter}, false},
        {{HidReportType::feature, 1, ownRestore()}, false},
        {{HidReportType::output, 0, ownRestore()}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Air108Link::owedAllowed(c.r), c.ok) << OwedReports::text({c.r}).value_or("?");
    }
}

TEST_F(RyGen2OwedTest, AStoredTextThatIsNotARestorePacketIsSetAsideUnwritten) {
    SimRyGen2 kb(*hid, {});
    // A frame page, as if it were owed.
    const std::string page = "f 00 0F010038000000B7" + std::string(112, '0');
    platform::settings().set("fl-air108.pendingBack", page);
    auto l = link();
    ASSERT_TRUE(l->send(rainbow(1)));
    EXPECT_EQ(cmds(kb),
              (std::vector<uint8_t>{0x8F, 0x8F, 0x87, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F}));
    EXPECT_EQ(platform::settings().text("fl-air108.pendingBack.damaged"), page);
    EXPECT_EQ(platform::settings().text("fl-air108.pendingBack"), kOwed);
}

}  // namespace
}  // namespace ovik
