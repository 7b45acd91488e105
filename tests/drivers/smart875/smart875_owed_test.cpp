// What a SMART875 board's hand-back owes, kept in the settings: stored as the
// three writes of its own lighting before the switch to Solid, still there
// after a quit the keyboard stopped answering, written back by the next run
// before it reads the lighting, cleared once written in full, and never
// written when the settings hold anything the hand-back would not write.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "drivers/driver_log.h"
#include "drivers/smart875/sim/sim_smart875.h"
#include "drivers/smart875/smart875_link.h"
#include "platform/files/settings.h"
#include "platform/hid/sim_hid.h"
#include "platform/session/will_terminate.h"
#include "platform/threads/clock.h"
#include "sim/fake_link_time.h"

namespace ovik {
namespace {

using platform::HidReportType;
using platform::HidResult;
using sim::SimSmart875;
using Bytes = std::vector<uint8_t>;

Bytes pad32(Bytes b) {
    b.resize(32, 0);
    return b;
}

std::string line(const Bytes& report) {
    static const char* digits = "0123456789ABCDEF";
    std::string out = "o 00 ";
    for (uint8_t b : report) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// The simulated board's own lighting (effect 6, brightness 180, hue 40 =
// 0x28, saturation 220 = 0xDC) as the hand-back writes it: colour, then
// brightness, then effect.
const std::vector<Bytes>& handBack() {
    static const std::vector<Bytes> writes = {pad32({0x07, 0x03, 0x04, 0x28, 0xDC}),
                                              pad32({0x07, 0x03, 0x01, 0xB4}),
                                              pad32({0x07, 0x03, 0x02, 0x06})};
    return writes;
}

std::string owedText() {
    return line(handBack()[0]) + "\n" + line(handBack()[1]) + "\n" + line(handBack()[2]);
}

Frame red() {
    Frame f(kFrameBytes, 0);
    for (size_t i = 0; i < kFrameSlots; ++i) f[3 * i] = 255;
    return f;
}

class Smart875OwedTest : public testing::Test {
  protected:
    void SetUp() override {
        platform::WillTerminate::resetForTesting();
        platform::installSettings(platform::makeMemorySettings());
    }
    void TearDown() override { platform::WillTerminate::resetForTesting(); }

    platform::FakeClock clock;
    std::shared_ptr<platform::SimHid> hid = platform::SimHid::create(clock);
    platform::ScopedHidService use{hid};
    std::shared_ptr<sim::FakeLinkTime> time = std::make_shared<sim::FakeLinkTime>(clock);
    testing_support::DriverLog log;

    std::unique_ptr<Smart875ViaLink> link() {
        return std::make_unique<Smart875ViaLink>(0x6390, Smart875Via::keys(), "smart875via", time);
    }
    static std::optional<std::string> stored() {
        return platform::settings().text("smart875via.pendingBack");
    }
    static std::vector<Bytes> outputs(const SimSmart875& kb) {
        std::vector<Bytes> out;
        for (const auto& r : kb.device()->outputs()) out.push_back(r.bytes);
        return out;
    }
};

TEST_F(Smart875OwedTest, AHandBackCutShortIsFinishedByTheNextTakeOverBeforeItReads) {
    SimSmart875 kb(*hid, {});
    {
        auto l = link();
        ASSERT_TRUE(l->send(red()));
        EXPECT_EQ(stored(), owedText());
        // Frames change colour and brightness, not what is owed.
        const uint64_t before = platform::settingsGeneration();
        Frame blue(kFrameBytes, 0);
        for (size_t i = 0; i < kFrameSlots; ++i) blue[3 * i + 2] = 128;
        clock.advance(0.1);
        ASSERT_TRUE(l->send(blue));
        EXPECT_EQ(platform::settingsGeneration(), before);

        kb.device()->failWrites(HidResult::timeout);
        l->quitRestore();
        EXPECT_TRUE(
            log.has("[smart875via] 退出 Ovik:写回原灯效失败 ETIMEDOUT(超时),下次启动再写回"));
    }
    EXPECT_FALSE(kb.handedBack());
    EXPECT_EQ(kb.effect(), 1) << "still on the program's Solid";
    EXPECT_EQ(stored(), owedText()) << "still owed";

    // The next run.
    platform::WillTerminate::resetForTesting();
    kb.device()->failWrites(HidResult::ok);
    kb.device()->clearReports();
    clock.advance(3);
    auto next = link();
    ASSERT_TRUE(next->send(red()));
    const auto out = outputs(kb);
    ASSERT_GE(out.size(), 8u);
    // What was owed, then the version query and the lighting reads.
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(out[i], handBack()[i]) << i;
    EXPECT_EQ(out[3], pad32({0x01}));
    EXPECT_EQ(out[4], pad32({0x08, 0x03, 0x02}));
    EXPECT_TRUE(log.has("[smart875via] 上次退出没交还完:已写回键盘自己的灯光"));
    EXPECT_TRUE(log.has("[smart875via] 原灯效 效果 6 亮度 180 速度 2 颜色 h40 s220"));
    EXPECT_EQ(stored(), owedText());

    next->release();
    EXPECT_TRUE(kb.handedBack());
    EXPECT_FALSE(stored()) << "nothing owed any more";
}

// A release whose writes stop part-way keeps the debt.
TEST_F(Smart875OwedTest, AReleaseCutPartWayKeepsTheDebt) {
    SimSmart875 kb(*hid, {});
    auto l = link();
    ASSERT_TRUE(l->send(red()));
    kb.device()->failWrites(HidResult::error);
    l->release();
    EXPECT_EQ(stored(), owedText());
    EXPECT_FALSE(kb.handedBack());
}

// A write error closed the interface while the keyboard shows our Solid:
// the quit opens it again, reads nothing and writes the lighting back.
TEST_F(Smart875OwedTest, TheQuitHandsBackAfterAFailedWriteClosedTheInterface) {
    SimSmart875 kb(*hid, {});
    auto l = link();
    ASSERT_TRUE(l->send(red()));
    kb.device()->failWrites(HidResult::error, 1);
    Frame blue(kFrameBytes, 0);
    for (size_t i = 0; i < kFrameSlots; ++i) blue[3 * i + 2] = 255;
    clock.advance(0.1);
    EXPECT_FALSE(l->send(blue));
    EXPECT_FALSE(l->connected());
    kb.device()->clearReports();
    l->quitRestore();
    EXPECT_EQ(outputs(kb), handBack());
    EXPECT_TRUE(kb.handedBack());
    EXPECT_FALSE(stored()) << "nothing owed any more";
    EXPECT_EQ(kb.device()->openCount(), 0);
}

TEST_F(Smart875OwedTest, AStoredTextTheHandBackWouldNotWriteIsSetAsideUnwritten) {
    const std::string cases[] = {
        line(pad32({0x07, 0x03, 0x03, 0x05})),        // the speed is never written
        line(pad32({0x08, 0x03, 0x02})),              // a read
        line(pad32({0x07, 0x03, 0x01, 0xB4, 0x01})),  // more than the command
        line(Bytes{0x07, 0x03, 0x02, 0x06}),          // not a whole report
        "f 00 " + line(handBack()[2]).substr(5),
        owedText() + "\n" + line(pad32({0x01})),
        "not a debt",
    };
    for (const std::string& text : cases) {
        SCOPED_TRACE(text.substr(0, 24));
        SimSmart875 kb(*hid, {});
        platform::settings().set("smart875via.pendingBack", text);
        auto l = link();
        ASSERT_TRUE(l->send(red()));
        const auto out = outputs(kb);
        ASSERT_FALSE(out.empty());
        EXPECT_EQ(out[0], pad32({0x01})) << "the version query first";
        EXPECT_EQ(platform::settings().text("smart875via.pendingBack.damaged"), text);
        EXPECT_EQ(kb.strange(), 0);
        l->release();
        kb.device()->unplug();
        clock.advance(3);
    }
}

}  // namespace
}  // namespace ovik
