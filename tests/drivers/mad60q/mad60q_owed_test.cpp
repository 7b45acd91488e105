// What a MAD60Q-family keyboard's hand-back owes, kept in the settings: sync
// off (0x1E) in its two packets, stored with the first frame, still there
// after a quit the keyboard stopped answering, sent by the next open before
// it reads anything, cleared once sent (and, on release, answered), and
// never written when the settings hold anything else.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "drivers/driver_log.h"
#include "drivers/mad60q/mad60q_link.h"
#include "drivers/mad60q/sim/sim_mad60q.h"
#include "platform/files/settings.h"
#include "platform/hid/sim_hid.h"
#include "platform/threads/clock.h"
#include "sim/fake_link_time.h"

namespace ovik {
namespace {

using platform::HidReportType;
using platform::HidResult;
using sim::SimMad60Q;
using Bytes = std::vector<uint8_t>;

Bytes pad64(Bytes b) {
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

// Report 6: 06, command 1E, offset (low, high), length, the sum of bytes 1
// to 63 (low, high), 00. Offset 0 and length 56: 1E + 38 = 56; offset 56 and
// length 8: 1E + 38 + 08 = 5E.
const Bytes kOff0 = pad64({0x06, 0x1E, 0x00, 0x00, 0x38, 0x56, 0x00, 0x00});
const Bytes kOff56 = pad64({0x06, 0x1E, 0x38, 0x00, 0x08, 0x5E, 0x00, 0x00});
const std::string kOwed = "o 06 " + hexOf(kOff0) + "\no 06 " + hexOf(kOff56);

Frame frame(uint8_t seed) {
    Frame f(kFrameBytes, 0);
    for (size_t i = 0; i < f.size(); ++i) f[i] = uint8_t(100 + (seed + i) % 150);
    return f;
}

class Mad60QOwedTest : public testing::Test {
  protected:
    void SetUp() override { platform::installSettings(platform::makeMemorySettings()); }

    platform::FakeClock clock;
    std::shared_ptr<platform::SimHid> hid = platform::SimHid::create(clock);
    platform::ScopedHidService use{hid};
    std::shared_ptr<sim::FakeLinkTime> time = std::make_shared<sim::FakeLinkTime>(clock);
    testing_support::DriverLog log;

    static std::optional<std::string> stored() {
        return platform::settings().text("titan68.pendingBack");
    }
    static std::vector<Bytes> outputs(const SimMad60Q& kb) {
        std::vector<Bytes> out;
        for (const auto& r : kb.device()->outputs()) out.push_back(r.bytes);
        return out;
    }
};

TEST_F(Mad60QOwedTest, AHandBackCutShortIsFinishedByTheNextOpenBeforeItReads) {
    SimMad60Q kb(*hid);
    {
        Mad60QLink l(Fgg2Model::titan68(), time);
        ASSERT_TRUE(l.send(frame(1)));
        EXPECT_EQ(stored(), kOwed);
        // Frames change nothing of what is owed.
        const uint64_t before = platform::settingsGeneration();
        clock.advance(0.3);
        ASSERT_TRUE(l.send(frame(2)));
        EXPECT_EQ(platform::settingsGeneration(), before);

        kb.device()->failWrites(HidResult::timeout);
        l.quit();
        EXPECT_TRUE(log.has("[titan68] 退出 Ovik:关同步(1E)没发出去 ETIMEDOUT(超时),下次启动再关"));
    }
    EXPECT_FALSE(kb.handedBack());
    EXPECT_TRUE(kb.synced()) << "still showing the program's colours";
    EXPECT_EQ(stored(), kOwed) << "still owed";

    // The next run.
    kb.device()->failWrites(HidResult::ok);
    kb.device()->clearReports();
    clock.advance(2);
    Mad60QLink next(Fgg2Model::titan68(), time);
    ASSERT_TRUE(next.send(frame(3)));
    const auto out = outputs(kb);
    ASSERT_GE(out.size(), 3u);
    EXPECT_EQ(out[0], kOff0) << "what was owed, before the reads";
    EXPECT_EQ(out[1], kOff56);
    EXPECT_EQ(out[2], pad64({0x06, 0x12, 0x00, 0x00, 0x38, 0x4A, 0x00, 0x00}))
        << "then the information block";
    EXPECT_TRUE(log.has("[titan68] 上次退出没交还完:已写回键盘自己的灯光"));
    EXPECT_EQ(stored(), kOwed);

    next.release();
    EXPECT_TRUE(kb.handedBack());
    EXPECT_FALSE(stored()) << "nothing owed any more";
}

// A sync-off that is sent but never answered may not have reached the
// keyboard: it stays owed.
TEST_F(Mad60QOwedTest, AnUnansweredReleaseKeepsTheDebt) {
    SimMad60Q kb(*hid);
    Mad60QLink l(Fgg2Model::titan68(), time);
    ASSERT_TRUE(l.send(frame(1)));
    kb.setAnswering(false);
    l.release();
    EXPECT_TRUE(log.has("[titan68] 1E 没回包"));
    EXPECT_EQ(stored(), kOwed);
}

// A frame that failed closed the interface while the keyboard still shows
// our colours: the quit opens it again, reads nothing and turns sync off.
TEST_F(Mad60QOwedTest, TheQuitHandsBackAfterAFailedFrameClosedTheInterface) {
    SimMad60Q kb(*hid);
    Mad60QLink l(Fgg2Model::titan68(), time);
    ASSERT_TRUE(l.send(frame(1)));
    kb.device()->failWrites(HidResult::error, 1);
    clock.advance(0.3);
    EXPECT_FALSE(l.send(frame(2)));
    EXPECT_FALSE(l.connected());
    kb.device()->clearReports();
    l.quit();
    EXPECT_EQ(outputs(kb), (std::vector<Bytes>{kOff0, kOff56}));
    EXPECT_TRUE(kb.handedBack());
    EXPECT_FALSE(stored()) << "nothing owed any more";
    EXPECT_EQ(kb.device()->openCount(), 0);
}

TEST_F(Mad60QOwedTest, AStoredTextTheHandBackWouldNotWriteIsSetAsideUnwritten) {
    Bytes badSum = kOff0;
    badSum[5] = 0x57;
    const std::string cases[] = {
        "o 06 " + hexOf(pad64({0x06, 0x1D, 0x00, 0x00, 0x03, 0x20, 0x00, 0x00, 1, 1, 1})),
        "o 06 " + hexOf(pad64({0x06, 0x12, 0x00, 0x00, 0x38, 0x4A, 0x00, 0x00})),
        "o 06 " + hexOf(badSum),
        "o 00 " + hexOf(kOff0),
        "f 06 " + hexOf(kOff0),
        "o 06 " + hexOf(Bytes(kOff0.begin(), kOff0.begin() + 32)),
        kOwed + "\n" + kOwed.substr(0, kOwed.find('\n')) + "00",
        "not a debt",
    };
    for (const std::string& text : cases) {
        SCOPED_TRACE(text.substr(0, 24));
        SimMad60Q kb(*hid);
        platform::settings().set("titan68.pendingBack", text);
        Mad60QLink l(Fgg2Model::titan68(), time);
        ASSERT_TRUE(l.send(frame(1)));
        const auto out = outputs(kb);
        ASSERT_FALSE(out.empty());
        EXPECT_EQ(out[0][1], 0x12) << "the information block first";
        EXPECT_EQ(platform::settings().text("titan68.pendingBack.damaged"), text);
        EXPECT_EQ(kb.badPackets(), 0);
        l.release();
        kb.device()->unplug();
        clock.advance(2);
    }
}

}  // namespace
}  // namespace ovik
