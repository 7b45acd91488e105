// The Wooting link against its simulated keyboards: report sizing from the
// descriptor, SDK mode in and out, colour reports byte for byte, unchanged
// frames, pacing, refusals, unplugging, write errors and the quit path.
#include "drivers/wooting/wooting_link.h"

#include <gtest/gtest.h>

#include <thread>

#include "drivers/driver_log.h"
#include "drivers/wooting/sim/sim_wooting.h"
#include "drivers/held_exchange.h"
#include "platform/files/settings.h"
#include "platform/threads/clock.h"
#include "platform/hid/sim_hid.h"
#include "sim/fake_link_time.h"

namespace ovik {
namespace {

using platform::FakeClock;
using platform::HidResult;
using platform::ScopedHidService;
using platform::SimHid;
using platform::SimReportKind;
using sim::SimWooting;
using sim::SimWootingProfile;
using Bytes = std::vector<uint8_t>;

class WootingLinkTest : public testing::Test {
  protected:
    // What a hand-back owes is kept in the settings: each test its own.
    void SetUp() override { platform::installSettings(platform::makeMemorySettings()); }

    FakeClock clock;
    std::shared_ptr<SimHid> hid = SimHid::create(clock);
    ScopedHidService use{hid};
    std::shared_ptr<sim::FakeLinkTime> time = std::make_shared<sim::FakeLinkTime>(clock);
    testing_support::DriverLog log;

    std::unique_ptr<WootingLink> link(int64_t pid = 0x1300) {
        return std::make_unique<WootingLink>(*WootingProto::model(pid), pid, time);
    }
    static Frame frame(uint8_t seed) {
        Frame f(kFrameBytes, 0);
        for (size_t i = 0; i < f.size(); ++i) f[i] = uint8_t(seed + i * 5);
        return f;
    }
    static size_t outputs(const SimWooting& kb) { return kb.device()->outputs().size(); }
};

TEST_F(WootingLinkTest, V3TakeOverFramesAndHandBack) {
    SimWooting kb(*hid);
    auto l = link();
    const Frame f = frame(3);
    ASSERT_TRUE(l->send(f));
    EXPECT_TRUE(l->v3());
    EXPECT_EQ(l->rid(), 5);
    EXPECT_EQ(l->repLen(), 511);
    EXPECT_EQ(l->featLen(), 8);
    EXPECT_TRUE(kb.sdk());
    EXPECT_TRUE(
        log.has("[wooting-60he] 版本回包 D1 DA 01 88 03 00 02 0D 00 00 00 00(固件 2.13.0),设备配置 "
                "D1 DA 13 88 03 00 00 00 00 00 00 00 00 00 00 00(布局 ANSI)"));
    // The one report, written from the table: id 5, header, RGB565 low byte first.
    const auto outs = kb.device()->outputs();
    ASSERT_EQ(outs.size(), 1u);
    const Bytes& r = outs[0].bytes;
    ASSERT_EQ(r.size(), 511u);
    EXPECT_EQ(Bytes(r.begin(), r.begin() + 4), (Bytes{0x05, 0xD1, 0xDA, 0x0B}));
    for (size_t j = 0; j < 126; ++j) {
        const uint16_t v =
            uint16_t((f[3 * j] >> 3) << 11 | (f[3 * j + 1] >> 2) << 5 | (f[3 * j + 2] >> 3));
        ASSERT_EQ(r[4 + 2 * j], v & 0xFF) << j;
        ASSERT_EQ(r[5 + 2 * j], v >> 8) << j;
    }
    EXPECT_EQ(kb.frames(), 1);
    l->release();
    EXPECT_TRUE(kb.handedBack());
    EXPECT_EQ(kb.device()->openCount(), 0);
    EXPECT_EQ(log.count("0x20 回到配置文件灯效,回包 D1 DA 20"), 1);
}

TEST_F(WootingLinkTest, UnchangedFramesAndPacing) {
    SimWooting kb(*hid);
    auto l = link();
    const double t0 = clock.now();
    ASSERT_TRUE(l->send(frame(3)));
    ASSERT_TRUE(l->send(frame(3)));  // right away: paced, then skipped
    // The second call starts 33 ms after the first began, not earlier.
    EXPECT_GE(clock.now() - t0, WootingLink::pace - 1e-6);
    ASSERT_FALSE(time->sleeps.empty());
    EXPECT_EQ(outputs(kb), 1u);
    clock.advance(0.6);
    ASSERT_TRUE(l->send(frame(3)));  // kept alive after 0.5 s
    EXPECT_EQ(outputs(kb), 2u);
    ASSERT_TRUE(l->send(frame(4)));
    EXPECT_EQ(outputs(kb), 3u);
}

// The statistics line, every 10 s from the link's making, counts the frames
// written, the unchanged ones skipped and the longest gap between two
// written frames, then starts over; the writes here take no time.
TEST_F(WootingLinkTest, TheStatisticsLineEveryTenSeconds) {
    SimWooting kb(*hid);
    auto l = link();
    const std::string head = "[wooting-60he] ";
    ASSERT_TRUE(l->send(frame(1)));
    clock.advance(0.1);
    ASSERT_TRUE(l->send(frame(1)));  // unchanged: skipped
    clock.advance(4);
    ASSERT_TRUE(l->send(frame(2)));
    clock.advance(2);
    ASSERT_TRUE(l->send(frame(3)));
    EXPECT_EQ(log.count(" 帧/秒)"), 0) << "not before 10 s";
    clock.advance(4);
    ASSERT_TRUE(l->send(frame(3)));  // unchanged, but kept alive
    EXPECT_EQ(kb.frames(), 4);
    EXPECT_TRUE(log.has(head + "10 秒 4 帧(0.4 帧/秒),写一帧平均 0.0 ms 最慢 0.0 ms,"
                               "画面没变跳过 1,最长帧间隔 4100 ms"))
        << testing::PrintToString(log.lines());
    // The next period counts from that line on.
    clock.advance(9);
    ASSERT_TRUE(l->send(frame(4)));
    EXPECT_EQ(log.count(" 帧/秒)"), 1);
    clock.advance(1.2);
    ASSERT_TRUE(l->send(frame(5)));
    EXPECT_TRUE(log.has(head + "10 秒 2 帧(0.2 帧/秒),写一帧平均 0.0 ms 最慢 0.0 ms,"
                               "画面没变跳过 0,最长帧间隔 9000 ms"))
        << testing::PrintToString(log.lines());
    // And so on every 10 s, however long it plays.
    for (int i = 0; i < 8; ++i) {
        clock.advance(10.1);
        ASSERT_TRUE(l->send(frame(uint8_t(6 + i))));
    }
    EXPECT_EQ(log.count(" 帧/秒)"), 10);
}

TEST_F(WootingLinkTest, LegacyInterfaces) {
    struct Case {
        size_t out;
        size_t reports;
        bool skips;
    };
    for (const Case& c : {Case{256, 1, true}, Case{64, 4, false}}) {
        SimWooting kb(*hid, {.v3 = false, .legacyOut = c.out});
        auto l = link();
        ASSERT_TRUE(l->send(frame(9)));
        EXPECT_FALSE(l->v3());
        EXPECT_EQ(l->rid(), 0);
        EXPECT_EQ(l->featLen(), 7);
        EXPECT_EQ(outputs(kb), c.reports);
        EXPECT_EQ(kb.device()->outputs()[0].bytes[0], 0xD0);
        EXPECT_EQ(kb.frames(), 1);
        EXPECT_EQ(kb.slotColors(2)[3], frame(9)[3] & 0xF8);
        clock.advance(0.1);
        ASSERT_TRUE(l->send(frame(9)));
        EXPECT_EQ(outputs(kb), c.skips ? c.reports : 2 * c.reports) << c.out;
        l->release();
        EXPECT_TRUE(kb.handedBack());
        kb.device()->unplug();
        clock.advance(2);
    }
}

TEST_F(WootingLinkTest, NoOutputReportBigEnoughIsRefusedFor10Seconds) {
    SimWooting kb(*hid, {.outputs = false});
    auto l = link();
    EXPECT_FALSE(l->send(frame(1)));
    EXPECT_EQ(log.count(":输出报文放不下一帧,不开始"), 1);
    EXPECT_EQ(kb.features(0x21), 0);
    clock.advance(5);
    EXPECT_FALSE(l->send(frame(1)));
    EXPECT_EQ(kb.device()->opensEver(), 1);
    clock.advance(5.5);
    EXPECT_FALSE(l->send(frame(1)));
    EXPECT_EQ(kb.device()->opensEver(), 2);
}

TEST_F(WootingLinkTest, SilentKeyboardStillGetsFrames) {
    SimWooting kb(*hid);
    kb.setAnswering(false);
    auto l = link();
    ASSERT_TRUE(l->send(frame(1)));
    EXPECT_EQ(log.count("版本回包 没有回包(固件 ?),设备配置 没有回包(布局 -1)"), 1);
    EXPECT_EQ(log.count("0x21 进 SDK 模式,回包 没有回包"), 1);
    EXPECT_EQ(kb.frames(), 1);
}

TEST_F(WootingLinkTest, WriteErrorUnplugAndReleaseBeforeStart) {
    SimWooting kb(*hid);
    auto l = link();
    ASSERT_TRUE(l->send(frame(1)));
    kb.device()->failWrites(HidResult::error, 1);
    EXPECT_FALSE(l->send(frame(2)));
    EXPECT_FALSE(l->connected());
    clock.advance(1.1);
    ASSERT_TRUE(l->send(frame(3)));
    EXPECT_EQ(kb.features(0x21), 2);  // back in SDK mode after reopening
    kb.device()->unplug();
    clock.advance(0.1);
    EXPECT_FALSE(l->send(frame(4)));
    clock.advance(1.1);
    EXPECT_FALSE(l->send(frame(4)));
    EXPECT_EQ(log.count("找不到 / 打不开配置接口"), 1);
    kb.device()->plug();
    clock.advance(1.1);
    ASSERT_TRUE(l->send(frame(5)));
    EXPECT_EQ(kb.features(0x21), 3);
    l->release();
    // A fresh link let go before any frame sends nothing.
    SimWooting other(*hid, {.pid = 0x1400});
    auto idle = link(0x1400);
    idle->release();
    EXPECT_TRUE(other.device()->reports().empty());
}

TEST_F(WootingLinkTest, QuitHandsBackAndStopsFrames) {
    SimWooting kb(*hid);
    auto l = link();
    ASSERT_TRUE(l->send(frame(1)));
    std::thread quitter([&] { l->quit(); });
    quitter.join();
    EXPECT_TRUE(kb.handedBack());
    const size_t n = kb.device()->reports().size();
    clock.advance(1);
    EXPECT_FALSE(l->send(frame(2)));
    EXPECT_EQ(kb.device()->reports().size(), n);
}

// On a legacy interface of 64-byte reports a frame is four reports; a quit
// that comes while the first is in the keyboard's write leaves out the other
// three, and the hand-back follows at once.
TEST_F(WootingLinkTest, AQuitDuringAFrameLeavesOutTheRestOfIt) {
    SimWooting kb(*hid, {.v3 = false, .legacyOut = 64});
    auto l = link();
    ASSERT_TRUE(l->send(frame(9)));
    ASSERT_EQ(outputs(kb), 4u);
    const Bytes first = kb.device()->outputs()[0].bytes;
    clock.advance(0.1);
    const auto quit = testing_support::quitDuringAHeldFrame(
        *hid, "wooting-60he", [&] { return l->send(frame(9)); },
        [&] { return kb.device()->openCount(); });
    testing_support::expectTheFrameCutShortForTheHandBack(quit, "wooting-60he");

    const auto outs = kb.device()->outputs();
    ASSERT_EQ(outs.size(), 5u) << "only the report on its way went out";
    EXPECT_EQ(outs[4].bytes, first);
    EXPECT_EQ(outs[4].bytes[0], 0xD0);
    EXPECT_EQ(kb.frames(), 1);
    EXPECT_TRUE(kb.handedBack());
    EXPECT_FALSE(kb.sdk());
}

}  // namespace
}  // namespace ovik
