// The K70 RGB MK.2 link against its simulated keyboard, for its whole life:
// take-over, frames byte for byte as three committed planes, unchanged-frame
// skips, hand-back at release and at quit, unplugging, failed writes, the
// back-off after a refused take-over, and the statistics lines. The link's
// sender thread runs for real; the clock is fake.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cmath>

#include "drivers/corsair/corsair_k70_link.h"
#include "drivers/corsair/corsair_proto.h"
#include "drivers/corsair/sim/sim_corsair.h"
#include "drivers/driver_log.h"
#include "drivers/held_exchange.h"
#include "platform/threads/clock.h"
#include "platform/files/settings.h"
#include "platform/hid/sim_hid.h"
#include "platform/session/will_terminate.h"
#include "sim/fake_link_time.h"

namespace ovik {
namespace {

using Bytes = std::vector<uint8_t>;
using platform::FakeClock;
using platform::HidResult;
using platform::ScopedHidService;
using platform::SimDevice;
using platform::SimHid;
using platform::SimReport;
using sim::SimCorsair;

constexpr const char* kTag = "[corsair-k70mk2] ";

Bytes pad64(Bytes b) {
    b.resize(64, 0);
    return b;
}

const Bytes kStart1 = pad64({0x0E, 0x01});
const Bytes kSoftware = pad64({0x07, 0x05, 0x02, 0x00, 0x03});
const Bytes kStop1 = pad64({0x07, 0x05, 0x01, 0x00, 0x03});
const Bytes kStop2 = pad64({0x07, 0x04, 0x01});

// Four keys on LEDs 0, 70, 143 and 59, and LED 100 showing half of slot 0.
Corsair::Map smallMap() {
    Corsair::Map m;
    m.hwLeds = 144;
    m.hw = {0, 70, 143, 59};
    for (int s = 0; s < 4; ++s) m.keys.push_back({s, "K" + std::to_string(s), 0, {}});
    m.blend = {{100, {{0, 0.5}}}};
    return m;
}

Frame colours(int seed) {
    Frame f(kFrameBytes, 0);
    for (size_t i = 0; i < 12; ++i) f[i] = uint8_t(17 * i + 31 * size_t(seed) + 1);
    return f;
}

// The 12 packets the keyboard's table gives for a frame of smallMap().
std::vector<Bytes> framePackets(const Frame& f) {
    std::array<std::array<uint8_t, 144>, 3> plane{};
    for (size_t c = 0; c < 3; ++c) {
        plane[c][0] = f[c];
        plane[c][70] = f[3 + c];
        plane[c][143] = f[6 + c];
        plane[c][59] = f[9 + c];
        plane[c][100] = uint8_t(std::floor(f[c] * 0.5 + 0.5));
    }
    std::vector<Bytes> out;
    for (size_t c = 0; c < 3; ++c) {
        Bytes p1 = {0x7F, 0x01, 0x3C, 0x00}, p2 = {0x7F, 0x02, 0x3C, 0x00},
              p3 = {0x7F, 0x03, 0x18, 0x00};
        p1.insert(p1.end(), plane[c].begin(), plane[c].begin() + 60);
        p2.insert(p2.end(), plane[c].begin() + 60, plane[c].begin() + 120);
        p3.insert(p3.end(), plane[c].begin() + 120, plane[c].end());
        out.push_back(p1);
        out.push_back(p2);
        out.push_back(pad64(p3));
        out.push_back(pad64({0x07, 0x28, uint8_t(c + 1), 0x03, uint8_t(c == 2 ? 2 : 1)}));
    }
    return out;
}

class CorsairK70Link_ : public testing::Test {
  protected:
    void SetUp() override {
        platform::WillTerminate::resetForTesting();
        // Nothing a test before left owed in the settings.
        platform::installSettings(platform::makeMemorySettings());
    }
    void TearDown() override { platform::WillTerminate::resetForTesting(); }

    FakeClock clock;
    std::shared_ptr<SimHid> hid = SimHid::create(clock);
    ScopedHidService use{hid};
    std::shared_ptr<sim::FakeLinkTime> time = std::make_shared<sim::FakeLinkTime>(clock);
    testing_support::DriverLog log;

    static sim::SimCorsairProfile profile() {
        sim::SimCorsairProfile p;
        p.leds = {{0, 0}, {1, 70}, {2, 143}, {3, 59}};
        return p;
    }
    std::shared_ptr<CorsairK70Link> make() {
        return std::make_shared<CorsairK70Link>(time, smallMap());
    }
    static void show(CorsairK70Link& link, const Frame& f) {
        EXPECT_TRUE(link.send(f));
        EXPECT_TRUE(link.waitIdle());
    }
    static std::vector<Bytes> bytesFrom(const SimCorsair& kb, size_t from = 0) {
        std::vector<Bytes> out;
        const auto all = kb.device()->outputs();
        for (size_t i = from; i < all.size(); ++i) out.push_back(all[i].bytes);
        return out;
    }
};

TEST_F(CorsairK70Link_, TakeOverThenThreePlanesByteForByte) {
    SimCorsair kb(*hid, profile());
    auto link = make();
    EXPECT_FALSE(link->connected());
    const Frame f = colours(1);
    show(*link, f);

    std::vector<Bytes> want = {kStart1, kSoftware};
    for (const auto& p : framePackets(f)) want.push_back(p);
    EXPECT_EQ(bytesFrom(kb), want);
    for (const SimReport& r : kb.device()->outputs()) EXPECT_EQ(r.reportId, 0);
    // 200 ms between the two take-over packets, 1 ms between frame packets.
    std::vector<double> gaps = {0.2};
    gaps.insert(gaps.end(), 11, 0.001);
    EXPECT_EQ(time->sleeps, gaps);

    EXPECT_TRUE(link->connected());
    EXPECT_TRUE(kb.softwareMode());
    EXPECT_EQ(kb.frames(), 1);
    EXPECT_EQ(kb.strange(), 0);
    const Bytes shown = kb.slotColors(4);
    EXPECT_EQ(shown, Bytes(f.begin(), f.begin() + 12));
    EXPECT_EQ(kb.keyboard()->opensEver(), 0) << "the key interface is left alone";
    EXPECT_TRUE(
        log.has(std::string(kTag) + "灯光接口已连上(1B1C:1B49,FFC2,Output 64 字节,测试版)"));
    EXPECT_TRUE(log.has(std::string(kTag) +
                        "进软件控制 07 05 02 00 03 已发(只发这一条,不发 07 04 02 / 07 40,"
                        "待实测灯能不能受控)"));
    link->release();
}

TEST_F(CorsairK70Link_, UnchangedFramesAreSkippedChangedOnesWritten) {
    SimCorsair kb(*hid, profile());
    auto link = make();
    Frame f = colours(2);
    show(*link, f);
    const size_t mark = kb.device()->outputs().size();
    // A slot the map does not show changes nothing on the keyboard.
    f[3 * 40] = 200;
    show(*link, f);
    show(*link, f);
    EXPECT_EQ(kb.device()->outputs().size(), mark);
    const Frame g = colours(3);
    show(*link, g);
    EXPECT_EQ(bytesFrom(kb, mark), framePackets(g));
    EXPECT_EQ(kb.frames(), 2);
    link->release();
}

TEST_F(CorsairK70Link_, ReleaseHandsBackThenTakesOverAgain) {
    SimCorsair kb(*hid, profile());
    auto link = make();
    show(*link, colours(1));
    const size_t mark = kb.device()->outputs().size();
    link->release();
    EXPECT_EQ(bytesFrom(kb, mark), (std::vector<Bytes>{kStop1, kStop2}));
    EXPECT_TRUE(kb.handedBack());
    EXPECT_FALSE(kb.softwareMode());
    EXPECT_FALSE(link->connected());
    EXPECT_EQ(kb.device()->openCount(), 0);
    EXPECT_EQ(log.count(std::string(kTag) + "停止:已交还键盘自带灯效"), 1);

    // The next frame starts a new sender, which opens and takes over again
    // (no sooner than a second after the last opening).
    clock.advance(1.1);
    const Frame g = colours(5);
    show(*link, g);
    std::vector<Bytes> want = {kStop1, kStop2, kStart1, kSoftware};
    for (const auto& p : framePackets(g)) want.push_back(p);
    EXPECT_EQ(bytesFrom(kb, mark), want);
    EXPECT_FALSE(kb.handedBack());
    EXPECT_TRUE(link->connected());
    link->release();
}

TEST_F(CorsairK70Link_, ReleaseWithoutAFrameTouchesNothing) {
    SimCorsair kb(*hid, profile());
    auto link = make();
    link->release();
    link->stopped();
    EXPECT_TRUE(kb.device()->reports().empty());
    EXPECT_EQ(kb.device()->opensEver(), 0);
}

TEST_F(CorsairK70Link_, QuitHandsBackAndNoFrameFollows) {
    SimCorsair kb(*hid, profile());
    auto link = make();
    show(*link, colours(1));
    // The quit path: every hand-back has run when post() returns.
    platform::WillTerminate::post();
    auto out = bytesFrom(kb);
    ASSERT_GE(out.size(), 2u);
    EXPECT_EQ(out[out.size() - 2], kStop1);
    EXPECT_EQ(out.back(), kStop2);
    EXPECT_TRUE(kb.handedBack());
    // The player may still be running: its frames go nowhere now.
    EXPECT_FALSE(link->send(colours(2)));
    EXPECT_TRUE(link->waitIdle());
    EXPECT_EQ(bytesFrom(kb).size(), out.size());
    EXPECT_TRUE(kb.handedBack());
    EXPECT_EQ(kb.device()->openCount(), 0);
}

// A frame is twelve packets, three planes of 7F 01, 7F 02, 7F 03 and the
// plane's 07 28 commit. A quit that comes while the first of them (7F 01 of
// the red plane) is in the keyboard's write leaves out the other eleven,
// commits nothing, and the sender then writes its whole hand-back, 07 05 01
// 00 03 and 07 04 01. send() only hands the frame to the sender, so it
// answers true.
TEST_F(CorsairK70Link_, AQuitDuringAFrameLeavesOutTheRestOfIt) {
    SimCorsair kb(*hid, profile());
    auto link = make();
    const Frame f = colours(1);
    show(*link, f);
    const size_t mark = kb.device()->outputs().size();
    ASSERT_EQ(mark, 14u) << "the take-over's two packets and the frame's twelve";
    const Frame g = colours(2);
    const auto quit = testing_support::quitDuringAHeldFrame(
        *hid, "corsair-k70mk2", [&] { return link->send(g); },
        [&] { return kb.device()->openCount(); });
    testing_support::expectTheFrameCutShortForTheHandBack(
        quit, "corsair-k70mk2", testing_support::CutFrameAnswer::handedToSender);

    const auto out = bytesFrom(kb, mark);
    ASSERT_EQ(out.size(), 3u) << "the packet on its way, then the hand-back";
    ASSERT_GE(out[0].size(), 4u);
    EXPECT_EQ(Bytes(out[0].begin(), out[0].begin() + 4), (Bytes{0x7F, 0x01, 0x3C, 0x00}));
    EXPECT_EQ(out[0], framePackets(g)[0]);
    EXPECT_EQ(out[1], kStop1);
    EXPECT_EQ(out[2], kStop2);
    EXPECT_EQ(kb.frames(), 1) << "no plane of the frame cut short was committed";
    EXPECT_EQ(kb.slotColors(4), Bytes(f.begin(), f.begin() + 12));
    EXPECT_TRUE(kb.handedBack());
    EXPECT_FALSE(kb.softwareMode());
    EXPECT_EQ(kb.strange(), 0);
    EXPECT_EQ(kb.device()->openCount(), 0);
    EXPECT_EQ(log.count(std::string(kTag) + "停止:已交还键盘自带灯效"), 1);
    EXPECT_EQ(log.count("发送失败"), 0);
}

TEST_F(CorsairK70Link_, QuitBeforeAnyFrameKeepsTheLinkShut) {
    SimCorsair kb(*hid, profile());
    auto link = make();
    platform::WillTerminate::post();
    EXPECT_FALSE(link->send(colours(1)));
    EXPECT_TRUE(kb.device()->reports().empty());
}

TEST_F(CorsairK70Link_, GoingAwayHandsBack) {
    SimCorsair kb(*hid, profile());
    {
        auto link = make();
        show(*link, colours(1));
    }
    EXPECT_TRUE(kb.handedBack());
    EXPECT_EQ(kb.device()->openCount(), 0);
}

TEST_F(CorsairK70Link_, UnplugAndBack) {
    SimCorsair kb(*hid, profile());
    auto link = make();
    show(*link, colours(1));
    kb.device()->unplug();
    link->idleTick();  // the sender's next turn sees the removal
    EXPECT_TRUE(link->waitIdle());
    EXPECT_FALSE(link->connected());

    const std::string notFound =
        std::string(kTag) + "找不到 / 打不开灯光接口(只支持插线;先完全退出 iCUE)";
    for (int i = 0; i < 4; ++i) {
        clock.advance(1.1);
        show(*link, colours(2 + i));
    }
    EXPECT_EQ(log.count(notFound), 1) << "one line per outage";
    EXPECT_FALSE(link->connected());

    kb.device()->plug();
    clock.advance(1.1);
    const size_t mark = kb.device()->outputs().size();
    const Frame g = colours(9);
    show(*link, g);
    std::vector<Bytes> want = {kStart1, kSoftware};
    for (const auto& p : framePackets(g)) want.push_back(p);
    EXPECT_EQ(bytesFrom(kb, mark), want);
    EXPECT_TRUE(link->connected());
    EXPECT_EQ(kb.slotColors(4), Bytes(g.begin(), g.begin() + 12));

    // Lost again and not back: the first failed attempt says so again.
    kb.device()->unplug();
    link->idleTick();
    EXPECT_TRUE(link->waitIdle());
    clock.advance(1.1);
    show(*link, colours(10));
    clock.advance(1.1);
    show(*link, colours(11));
    EXPECT_EQ(log.count(notFound), 2);
    link->release();
}

TEST_F(CorsairK70Link_, AbsentAtStartOneLineAndAtMostOneTryASecond) {
    auto link = make();
    show(*link, colours(1));
    show(*link, colours(2));
    EXPECT_EQ(log.count("找不到 / 打不开灯光接口"), 1);
    SimCorsair kb(*hid, profile());
    clock.advance(0.5);
    show(*link, colours(3));
    EXPECT_EQ(kb.device()->opensEver(), 0) << "within a second of the last try";
    clock.advance(0.6);
    show(*link, colours(4));
    EXPECT_EQ(kb.device()->opensEver(), 1);
    EXPECT_EQ(kb.frames(), 1);
    link->release();
}

TEST_F(CorsairK70Link_, FailedWriteDropsAndReopensWithALaterFrame) {
    SimCorsair kb(*hid, profile());
    auto link = make();
    show(*link, colours(1));
    kb.device()->failWrites(HidResult::error, 1);
    show(*link, colours(2));
    EXPECT_TRUE(log.has(std::string(kTag) + "发送失败 EIO(输入输出错误)(7F 01 3C 00 " +
                        Corsair::hex(Bytes{colours(2)[0]}, 1) +
                        "),断开重连;iCUE 开着的话先完全退出"));
    EXPECT_FALSE(link->connected());
    EXPECT_EQ(kb.device()->openCount(), 0);
    clock.advance(1.1);
    const Frame g = colours(3);
    show(*link, g);
    EXPECT_TRUE(link->connected());
    EXPECT_EQ(kb.device()->opensEver(), 2);
    EXPECT_EQ(kb.slotColors(4), Bytes(g.begin(), g.begin() + 12));
    link->release();
}

// While the keyboard will not go under software control it is not reported
// connected, not even for the moment between opening it and the refusal.
TEST_F(CorsairK70Link_, RefusedTakeOverIsNeverConnectedAndBacksOffThreeSeconds) {
    SimCorsair kb(*hid, profile());
    auto link = make();
    std::atomic<int> sawConnected{0};
    std::atomic<bool> refuse{true};
    kb.onEachOutput([&](SimDevice& dev, const SimReport& r) {
        if (link->connected()) ++sawConnected;
        // The keyboard takes 0E 01 but turns down what follows.
        if (refuse && r.bytes == kStart1) dev.failWrites(HidResult::error, 1);
    });
    show(*link, colours(1));
    EXPECT_FALSE(link->connected());
    EXPECT_EQ(sawConnected, 0);
    EXPECT_TRUE(log.has(std::string(kTag) + "进软件控制 07 05 02 00 03 失败"));
    EXPECT_EQ(kb.frames(), 0);
    EXPECT_EQ(kb.device()->opensEver(), 1);

    for (const double step : {1.5, 1.0}) {
        clock.advance(step);
        show(*link, colours(2));
    }
    EXPECT_EQ(kb.device()->opensEver(), 1) << "no new attempt within 3 s";
    refuse = false;
    clock.advance(0.6);
    show(*link, colours(3));
    EXPECT_EQ(kb.device()->opensEver(), 2);
    EXPECT_TRUE(link->connected());
    EXPECT_EQ(kb.frames(), 1);
    link->release();
}

// A hand-back that did not reach the keyboard is not reported as done.
TEST_F(CorsairK70Link_, FailedHandBackIsNotReportedAsDone) {
    SimCorsair kb(*hid, profile());
    auto link = make();
    show(*link, colours(1));
    const size_t mark = kb.device()->outputs().size();
    kb.device()->failWrites(HidResult::error, 1);
    link->release();
    // The first stop packet failed and dropped the device; the second had
    // nowhere to go.
    EXPECT_EQ(kb.device()->outputs().size(), mark);
    EXPECT_FALSE(kb.handedBack());
    EXPECT_EQ(log.count("停止:已交还键盘自带灯效"), 0);
    EXPECT_EQ(log.count(std::string(kTag) + "停止:交还键盘自带灯效没成功"), 1);
    EXPECT_EQ(log.count("发送失败 EIO(输入输出错误)(07 05 01 00 03)"), 1);
    EXPECT_FALSE(link->connected());
}

TEST_F(CorsairK70Link_, WhitelistGateRefusesWithALine) {
    SimCorsair kb(*hid, profile());
    auto link = make();
    EXPECT_FALSE(link->write({pad64({0x07, 0x40})}));
    EXPECT_TRUE(log.has(std::string(kTag) + "白名单拦下一批包,不发:07 40 00 00 00"));
    // Every packet allowed on its own, but the plane part is never committed.
    const Bytes part = pad64({0x7F, 0x01, 0x3C, 0x00, 0x11});
    EXPECT_FALSE(link->write({part, kSoftware}));
    EXPECT_TRUE(
        log.has(std::string(kTag) + "白名单拦下一批包,不发:7F 01 3C 00 11 | 07 05 02 00 03"));
    EXPECT_EQ(log.count("白名单拦下"), 2);
    EXPECT_TRUE(kb.device()->reports().empty());
}

TEST_F(CorsairK70Link_, StatisticsLinesEveryTenSecondsThenEveryFiveMinutes) {
    SimCorsair kb(*hid, profile());
    auto link = make();
    // A still picture: one write, then only skips.
    const Frame f = colours(1);
    show(*link, f);
    for (int i = 0; i < 10; ++i) {
        clock.advance(1.0);
        show(*link, f);
    }
    const auto lines = log.lines();
    std::vector<std::string> stats;
    for (const auto& l : lines) {
        if (l.find("10 秒统计") != std::string::npos) stats.push_back(l);
    }
    ASSERT_EQ(stats.size(), 1u);
    EXPECT_EQ(stats[0].rfind(std::string(kTag) + "10 秒统计:发 ", 0), 0u) << stats[0];
    EXPECT_NE(stats[0].find("没变跳过 10,每帧发送耗时"), std::string::npos) << stats[0];

    // A window with no frame at all: 0 frames, 0.0 a second, 0.0 ms.
    for (int i = 0; i < 10; ++i) {
        clock.advance(1.01);
        show(*link, f);
    }
    EXPECT_EQ(
        log.count("10 秒统计:发 0 帧(0.0 帧/秒),没变跳过 10,每帧发送耗时 平均 0.0ms 最长 0.0ms"),
        1);
    // Four more windows make six lines; the seventh waits for 300 s.
    for (int i = 0; i < 40; ++i) {
        clock.advance(1.01);
        show(*link, f);
    }
    EXPECT_EQ(log.count("10 秒统计"), 6);
    for (int i = 0; i < 29; ++i) {
        clock.advance(10.01);
        show(*link, f);
    }
    EXPECT_EQ(log.count("10 秒统计"), 6);
    clock.advance(10.01);
    show(*link, f);
    EXPECT_EQ(log.count("10 秒统计"), 7);
    clock.advance(10.01);
    show(*link, f);
    EXPECT_EQ(log.count("10 秒统计"), 7);
    link->release();
}

}  // namespace
}  // namespace ovik
