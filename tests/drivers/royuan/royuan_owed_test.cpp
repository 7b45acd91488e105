// What a Royuan board's hand-back owes, kept in the settings: the restore of
// its own setting, stored before the switch to direct colour, still there
// after a quit the keyboard stopped answering, written back by the next open
// before it reads the setting (so the setting it reads is the keyboard's own
// again), cleared once written, and never written when the settings hold
// anything else.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "drivers/driver_log.h"
#include "drivers/royuan/royuan_link.h"
#include "drivers/royuan/sim/sim_royuan.h"
#include "platform/files/settings.h"
#include "platform/hid/sim_hid.h"
#include "platform/session/will_terminate.h"
#include "platform/threads/clock.h"
#include "sim/fake_link_time.h"

namespace ovik {
namespace {

using platform::HidReportType;
using platform::HidResult;
using platform::WillTerminate;
using sim::SimRoyuan;
using Bytes = std::vector<uint8_t>;

Bytes padded(Bytes b) {
    b.resize(64, 0);
    return b;
}

std::string hexOf(const Bytes& report) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (uint8_t b : report) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// The simulated keyboard's own setting (mode 3, speed 2, brightness 4, 01,
// 00 00 00) written back: 07, the seven bytes, checksum FF - 0x11 = EE.
const Bytes kRestore = padded({0x07, 0x03, 0x02, 0x04, 0x01, 0, 0, 0, 0xEE});
const std::string kOwed = "f 00 " + hexOf(kRestore);

class RoyuanOwedTest : public testing::Test {
  protected:
    void SetUp() override {
        WillTerminate::resetForTesting();
        platform::installSettings(platform::makeMemorySettings());
    }
    void TearDown() override { WillTerminate::resetForTesting(); }

    std::unique_ptr<RoyuanMonoLink> link() {
        return std::make_unique<RoyuanMonoLink>([] { return RoyuanMono::iface(); }, "royuan", time);
    }
    static std::vector<Bytes> features(const SimRoyuan& kb) {
        std::vector<Bytes> out;
        for (const auto& r : kb.device()->features()) out.push_back(r.bytes);
        return out;
    }
    static std::optional<std::string> stored() {
        return platform::settings().text("royuan.pendingBack");
    }

    platform::FakeClock clock;
    std::shared_ptr<platform::SimHid> hid = platform::SimHid::create(clock);
    platform::ScopedHidService use{hid};
    std::shared_ptr<sim::FakeLinkTime> time = std::make_shared<sim::FakeLinkTime>(clock);
    testing_support::DriverLog log;
};

TEST_F(RoyuanOwedTest, AHandBackCutShortIsFinishedByTheNextOpenBeforeItReads) {
    SimRoyuan kb(*hid);
    {
        auto l = link();
        ASSERT_TRUE(l->send(Frame(kFrameBytes, 9)));
        EXPECT_EQ(stored(), kOwed);
        // Colours change nothing of what is owed.
        const uint64_t before = platform::settingsGeneration();
        clock.advance(0.1);
        ASSERT_TRUE(l->send(Frame(kFrameBytes, 20)));
        EXPECT_EQ(platform::settingsGeneration(), before);

        kb.device()->failWrites(HidResult::timeout);
        WillTerminate::post();
        EXPECT_EQ(log.count("[royuan] 写回原灯效失败:ETIMEDOUT"), 1);
    }
    EXPECT_FALSE(kb.handedBack());
    EXPECT_TRUE(kb.direct());
    EXPECT_EQ(stored(), kOwed) << "still owed";

    // The next run, with the keyboard as that run left it: its own setting
    // overwritten by the switch.
    WillTerminate::resetForTesting();
    ASSERT_TRUE(kb.leaveTakenOver());
    kb.device()->failWrites(HidResult::ok);
    kb.device()->clearReports();
    clock.advance(2);
    auto next = link();
    ASSERT_TRUE(next->send(Frame(kFrameBytes, 30)));
    const auto out = features(kb);
    ASSERT_EQ(out.size(), 4u);
    EXPECT_EQ(out[0], kRestore) << "what was owed, before the read";
    EXPECT_EQ(out[1], padded({0x87, 0, 0, 0, 0, 0, 0, 0x78}));
    EXPECT_EQ(out[2], padded({0x07, 0x15, 0x04, 0x04, 0x07, 0, 0, 0, 0xD4}));
    EXPECT_TRUE(log.has("[royuan] 上次退出没交还完:已写回键盘自己的灯光"));
    EXPECT_TRUE(log.has("[royuan] 原灯效 模式 3 速度 2 亮度 4"));
    EXPECT_EQ(stored(), kOwed);

    next->release();
    EXPECT_TRUE(kb.handedBack());
    EXPECT_FALSE(stored()) << "nothing owed any more";
}

// Without its own setting nothing can go back, and nothing is owed.
TEST_F(RoyuanOwedTest, AnUnreadableSettingOwesNothing) {
    SimRoyuan kb(*hid, {.answersRead = false});
    auto l = link();
    ASSERT_TRUE(l->send(Frame(kFrameBytes, 9)));
    EXPECT_FALSE(stored());
}

TEST_F(RoyuanOwedTest, AStoredTextTheHandBackWouldNotWriteIsSetAsideUnwritten) {
    Bytes badSum = kRestore;
    badSum[8] = 0xEF;
    Bytes tail = kRestore;
    tail[9] = 0x01;
    std::string longest = kOwed;
    for (int i = 1; i < 256; ++i) longest += "\n" + kOwed;
    int n = 0;
    const std::string cases[] = {
        "f 00 " + hexOf(padded({0x0E, 0x12, 0x34, 0x56, 0, 0, 0, 0x55})),  // a colour
        "f 00 " + hexOf(padded({0x87, 0, 0, 0, 0, 0, 0, 0x78})),           // the read
        "f 00 " + hexOf(badSum),
        "f 00 " + hexOf(tail),
        "o 00 " + hexOf(kRestore),
        "f 07 " + hexOf(kRestore),
        "f 00 " + hexOf(Bytes(kRestore.begin(), kRestore.begin() + 9)),
        "not a debt",
        // The take-over's own switch to direct colour.
        "f 00 " + hexOf(padded({0x07, 0x15, 0x04, 0x04, 0x07, 0, 0, 0, 0xD4})),
        // The restore at 63 and 65 bytes.
        "f 00 " + hexOf(Bytes(kRestore.begin(), kRestore.begin() + 63)),
        "f 00 " + hexOf(kRestore) + "00",
        // Twice, and the longest list the store keeps.
        "f 00 " + hexOf(kRestore) + "\nf 00 " + hexOf(kRestore),
        longest,
    };
    for (const std::string& text : cases) {
        SCOPED_TRACE(text.substr(0, 24));
        SimRoyuan kb(*hid);
        platform::settings().set("royuan.pendingBack", text);
        auto l = link();
        ASSERT_TRUE(l->send(Frame(kFrameBytes, 9)));
        const auto out = features(kb);
        ASSERT_FALSE(out.empty());
        EXPECT_EQ(out[0], padded({0x87, 0, 0, 0, 0, 0, 0, 0x78})) << "the read first";
        EXPECT_EQ(platform::settings().text("royuan.pendingBack.damaged"), text);
        EXPECT_EQ(kb.badPackets(), 0);
        EXPECT_EQ(out.size(), 3u) << "the read, the switch and a colour: nothing of the text";
        EXPECT_EQ(log.count("[royuan] 上次没交还完的灯光设置看不懂,不写(原文另存为 "
                            "royuan.pendingBack.damaged)"),
                  ++n);
        l->release();
        EXPECT_TRUE(kb.handedBack());
        kb.device()->unplug();
        clock.advance(2);
    }
}

}  // namespace
}  // namespace ovik
