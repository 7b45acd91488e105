// The Centauri 80 family: its CRC-framed reports, the mapping of frames to
// key, extra and strip LEDs, the start reports, the keep-alive keeper, the
// strip boards' own pacing, the interface lookup and the catalogue entries.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "app/board_list.h"
#include "drivers/centauri/centauri_catalog.h"
#include "drivers/centauri/centauri_link.h"
#include "drivers/centauri/centauri_proto.h"
#include "drivers/centauri/sim/sim_centauri.h"
#include "drivers/driver_log.h"
#include "drivers/held_exchange.h"
#include "platform/files/settings.h"
#include "platform/hid/sim_hid.h"
#include "platform/session/will_terminate.h"
#include "platform/threads/clock.h"
#include "sim/fake_link_time.h"
#include "strips/hive_strip.h"
#include "strips/hive_strip_render.h"
#include "support/deadline.h"
#include "support/held_latch.h"

namespace ovik {
namespace {

using Bytes = std::vector<uint8_t>;
using L = Centauri80Link;
using platform::FakeClock;
using platform::ScopedHidService;
using platform::SimHid;
using sim::SimCentauri;
using sim::SimCentauriProfile;

TEST(Centauri80Codec, CrcAndStartReports) {
    EXPECT_EQ(CentauriProto::crc({}), 0xFFFF);
    EXPECT_EQ(CentauriProto::crc({'1', '2', '3', '4', '5', '6', '7', '8', '9'}), 0x29B1);
    // Every byte value once, and the two ends alone.
    Bytes all(256);
    for (size_t i = 0; i < all.size(); ++i) all[i] = uint8_t(i);
    EXPECT_EQ(CentauriProto::crc(all), 0x3FBD);
    EXPECT_EQ(CentauriProto::crc({0x00}), 0xE1F0);
    EXPECT_EQ(CentauriProto::crc({0xFF}), 0xFF00);
    Bytes a = {0x0F, 0x85, 0x01, 0, 0, 0, 0xD1, 0xF1, 0x01};
    a.resize(64, 0);
    EXPECT_EQ(CentauriProto::pkt(0x0F, 0x85, {0x01}), a);
    Bytes b = {0x0F, 0x83, 0x01, 0, 0, 0, 0x17, 0x91, 0x07};
    b.resize(64, 0);
    EXPECT_EQ(CentauriProto::pkt(0x0F, 0x83, {0x07}), b);
}

class Centauri80LinkTest : public testing::Test {
  protected:
    void SetUp() override { platform::installSettings(platform::makeMemorySettings()); }

    std::shared_ptr<L> link(const SimCentauri& kb, int64_t leds, int64_t total,
                            ExtraLeds extra = {}, HidHelpers::Blend blend = {}, bool start = true) {
        L::Options o;
        o.tag = "centauri80";
        auto dev = kb.device();
        o.find = [dev] { return dev->ref(); };
        o.leds = leds;
        o.total = total;
        o.extra = std::move(extra);
        o.blend = std::move(blend);
        o.start = start;
        o.time = time;
        o.keeper = false;
        return L::make(o);
    }
    static std::vector<Bytes> frameReports(const SimCentauri& kb) {
        std::vector<Bytes> out;
        for (const auto& r : kb.device()->outputs()) {
            if (r.bytes[1] == 0x86) out.push_back(r.bytes);
        }
        return out;
    }

    FakeClock clock;
    std::shared_ptr<SimHid> hid = SimHid::create(clock);
    ScopedHidService use{hid};
    std::shared_ptr<sim::FakeLinkTime> time = std::make_shared<sim::FakeLinkTime>(clock);
    testing_support::DriverLog log;
};

TEST_F(Centauri80LinkTest, StartReportsThenFramesOfSeventeenLeds) {
    SimCentauri kb(*hid, {.leds = 40});
    auto l = link(kb, 40, 40);
    Frame f(kFrameBytes);
    for (size_t i = 0; i < f.size(); ++i) f[i] = uint8_t(i * 5 + 1);
    ASSERT_TRUE(l->send(f));
    const auto out = kb.device()->outputs();
    ASSERT_EQ(out.size(), 5u);
    EXPECT_EQ(out[0].bytes[1], 0x85);
    EXPECT_EQ(out[1].bytes[1], 0x83);
    EXPECT_EQ(out[2].bytes[2], 56);
    EXPECT_EQ(out[3].bytes[2], 56);
    EXPECT_EQ(out[4].bytes[2], 23);
    EXPECT_EQ(out[4].bytes[9], 6);
    EXPECT_EQ(out[4].bytes[11], 34);
    EXPECT_EQ(kb.leds(), Bytes(f.begin(), f.begin() + 120));
    EXPECT_EQ(kb.starts(), 2);
    EXPECT_EQ(kb.badReports(), 0);
    EXPECT_EQ(log.count("[centauri80] 已发开始包(0F 85 01 回 0F 85 01"), 1);
    // The pauses of a short frame: 1 ms after each report.
    EXPECT_EQ(std::count(time->sleeps.begin(), time->sleeps.end(), 0.001), 3);
}

// The statistics: a line for each of the first three windows of 10 s, and
// after them one for each window whose pace was rough.
TEST_F(Centauri80LinkTest, TheFirstThreeWindowsAndThenTheRoughOnesGiveAStatisticsLine) {
    SimCentauri kb(*hid, {.leds = 40});
    auto l = link(kb, 40, 40);
    Frame f(kFrameBytes);
    // 30 s at 10 frames a second, 12 s at 25, then 10 s at 10 again.
    for (int i = 0; i < 700; ++i) {
        f[0] = uint8_t(i);
        ASSERT_TRUE(l->send(f)) << i;
        clock.advance(i < 300 || i >= 600 ? 0.1 : 0.04);
    }
    // Each line without its tail (the program's CPU share).
    std::vector<std::string> stats;
    for (const std::string& line : log.lines())
        if (line.find("10 秒统计") != std::string::npos)
            stats.push_back(line.substr(0, line.find(";Ovik CPU")));
    const std::string tail = ",每帧发送平均 3.0ms、最长 3.0ms;最长帧间隔 103ms;按键提前发 0 次";
    EXPECT_EQ(stats, (std::vector<std::string>{
                         "[centauri80] 10 秒统计:98 帧(9.8 帧/秒)" + tail,
                         "[centauri80] 10 秒统计:98 帧(9.7 帧/秒)" + tail,
                         "[centauri80] 10 秒统计:98 帧(9.7 帧/秒)" + tail,
                         // 25 a second asked, 22.3 written: rough.
                         "[centauri80] 10 秒统计(不顺):223 帧(22.3 帧/秒)" + tail,
                         "[centauri80] 10 秒统计(不顺):147 帧(14.6 帧/秒)" + tail,
                     }));
}

TEST_F(Centauri80LinkTest, LongFramesCarryTheHighOffsetByte) {
    SimCentauri kb(*hid, {.leds = 300});
    auto l = link(kb, 100, 300);
    ASSERT_TRUE(l->send(Frame(kFrameBytes, 7)));
    const auto reps = frameReports(kb);
    ASSERT_EQ(reps.size(), 18u);
    const Bytes& last = reps.back();
    EXPECT_EQ(last[8], 0x01);
    EXPECT_EQ(last[11], 0x21);
    EXPECT_EQ(last[12], 0x01);
    EXPECT_EQ(last[9], 11);
}

TEST_F(Centauri80LinkTest, ExtraLedsFillOnlyBlackAndBlendAlwaysOverwrites) {
    SimCentauri kb(*hid, {.leds = 20});
    HidHelpers::Blend blend = {{12, {{0, 0.5}, {1, 0.5}}}, {13, {{0, 1.0}, {15, 1.0}}}};
    auto l = link(kb, 12, 20, {{10, 2}, {11, 3}}, blend);
    Frame f(kFrameBytes, 0);
    f[0] = 100;  // slot 0 red
    f[3] = 201;  // slot 1 red
    f[6] = 50;   // slot 2
    f[9] = 60;   // slot 3
    f[33] = 9;   // slot 11 is lit by the frame: its extra pair leaves it alone
    ASSERT_TRUE(l->send(f));
    const Bytes leds = kb.leds();
    EXPECT_EQ(leds[30], 50);
    EXPECT_EQ(leds[33], 9);
    EXPECT_EQ(leds[36], 151);  // (100 + 201) / 2 rounded half away from 0
    EXPECT_EQ(leds[39], 100);  // slot 15 lies outside the key area
}

TEST_F(Centauri80LinkTest, UnchangedFramesWaitNinetyMillisecondsAndTheKeeperResends) {
    SimCentauri kb(*hid, {.leds = 40});
    auto l = link(kb, 40, 40);
    const Frame f(kFrameBytes, 30);
    ASSERT_TRUE(l->send(f));
    const size_t after = kb.device()->outputs().size();
    clock.advance(0.05);
    ASSERT_TRUE(l->send(f));
    EXPECT_EQ(kb.device()->outputs().size(), after);
    clock.advance(0.05);
    ASSERT_TRUE(l->send(f));
    EXPECT_EQ(kb.device()->outputs().size(), after + 3);
    const uint64_t g = l->generation();
    EXPECT_TRUE(l->keepTick(g));
    EXPECT_EQ(kb.frames(), 2);  // too early
    clock.advance(0.1);
    EXPECT_TRUE(l->keepTick(g));
    EXPECT_EQ(kb.frames(), 3);
    EXPECT_EQ(log.count("整帧补发上一帧(第 1 次)"), 1);
    l->release();
    EXPECT_FALSE(l->keepTick(g));
    EXPECT_TRUE(kb.handedBack());
}

TEST_F(Centauri80LinkTest, TheQuitClosesTheDeviceAfterTheLastFrameAndTheKeeperEnds) {
    platform::WillTerminate::resetForTesting();
    SimCentauri kb(*hid, {.leds = 40});
    auto l = link(kb, 40, 40);
    ASSERT_TRUE(l->send(Frame(kFrameBytes, 30)));
    const uint64_t g = l->generation();
    const size_t sent = kb.device()->outputs().size();
    platform::WillTerminate::post();
    EXPECT_EQ(kb.device()->openCount(), 0);
    EXPECT_FALSE(l->connected());
    clock.advance(0.2);
    EXPECT_FALSE(l->keepTick(g)) << "the keeper resends nothing after the quit";
    EXPECT_FALSE(l->send(Frame(kFrameBytes, 31)));
    l->release();
    EXPECT_EQ(kb.device()->outputs().size(), sent);
    EXPECT_EQ(kb.device()->opensEver(), 1);
    platform::WillTerminate::resetForTesting();
}

// Forty LEDs go out as three 0F 86 reports of 17, 17 and 6 LEDs; a quit
// that comes while the first of them (LEDs 0 to 16) is in the keyboard's
// write leaves out the other two. The family's hand-back writes nothing: it
// closes the device, so the firmware's own effect comes back.
TEST_F(Centauri80LinkTest, AQuitDuringAFrameLeavesOutTheRestOfIt) {
    platform::WillTerminate::resetForTesting();
    SimCentauri kb(*hid, {.leds = 40});
    auto l = link(kb, 40, 40);
    ASSERT_TRUE(l->send(Frame(kFrameBytes, 30)));
    ASSERT_EQ(kb.device()->outputs().size(), 5u) << "two start reports, three frame reports";
    clock.advance(0.1);
    const auto quit = testing_support::quitDuringAHeldFrame(
        *hid, "centauri80", [&] { return l->send(Frame(kFrameBytes, 31)); },
        [&] { return kb.device()->openCount(); });
    testing_support::expectTheFrameCutShortForTheHandBack(quit, "centauri80");

    const auto out = kb.device()->outputs();
    ASSERT_EQ(out.size(), 6u) << "only the report on its way went out";
    const Bytes& cut = out[5].bytes;
    ASSERT_GE(cut.size(), 14u);
    // 0F 86, 56 payload bytes; offset 0, 17 LEDs; then the first LED's red.
    EXPECT_EQ(Bytes(cut.begin(), cut.begin() + 3), (Bytes{0x0F, 0x86, 56}));
    EXPECT_EQ(Bytes(cut.begin() + 8, cut.begin() + 14), (Bytes{0x00, 17, 0x00, 0x00, 0x00, 31}));
    EXPECT_EQ(kb.frames(), 1);
    EXPECT_EQ(kb.leds(), Bytes(120, 30)) << "the keyboard keeps the last whole frame";
    EXPECT_EQ(kb.badReports(), 0);
    EXPECT_EQ(kb.device()->openCount(), 0);
    EXPECT_TRUE(kb.handedBack());
    EXPECT_EQ(log.count("发送失败"), 0);
    platform::WillTerminate::resetForTesting();
}

// The keeper's repeat of a still picture is the same three reports; a quit
// that comes while the repeat's first report is in the keyboard's write
// leaves out the other two, and the keeper then ends without a word.
TEST_F(Centauri80LinkTest, AQuitDuringAKeeperRepeatLeavesOutTheRestOfIt) {
    platform::WillTerminate::resetForTesting();
    SimCentauri kb(*hid, {.leds = 40});
    auto l = link(kb, 40, 40);
    ASSERT_TRUE(l->send(Frame(kFrameBytes, 30)));
    const uint64_t g = l->generation();
    ASSERT_EQ(kb.device()->outputs().size(), 5u);
    clock.advance(0.1);
    // The keeper's turn answers whether it goes on, not whether its repeat
    // went out; its next turn, below, shows it ended.
    const auto quit = testing_support::quitDuringAHeldFrame(
        *hid, "centauri80",
        [&] {
            (void)l->keepTick(g);
            return false;
        },
        [&] { return kb.device()->openCount(); });
    EXPECT_TRUE(quit.quitWaited) << "the quit closed the fence and waits for the repeat";
    EXPECT_EQ(quit.opensDuring, 1) << "the quit left the keyboard to the report on its way";
    EXPECT_EQ(quit.out.done, std::vector<std::string>{"centauri80"});
    EXPECT_TRUE(quit.out.busy.empty());

    const auto out = kb.device()->outputs();
    ASSERT_EQ(out.size(), 6u) << "only the report on its way went out";
    const Bytes& cut = out[5].bytes;
    ASSERT_GE(cut.size(), 14u);
    EXPECT_EQ(Bytes(cut.begin(), cut.begin() + 3), (Bytes{0x0F, 0x86, 56}));
    EXPECT_EQ(Bytes(cut.begin() + 8, cut.begin() + 14), (Bytes{0x00, 17, 0x00, 0x00, 0x00, 30}));
    EXPECT_EQ(kb.frames(), 1) << "the repeat cut short is not shown";
    EXPECT_EQ(kb.badReports(), 0);
    EXPECT_EQ(kb.device()->openCount(), 0);
    EXPECT_TRUE(kb.handedBack());
    EXPECT_EQ(log.count("保活补发失败"), 0);
    EXPECT_EQ(log.count("整帧补发上一帧"), 0);
    clock.advance(0.2);
    EXPECT_FALSE(l->keepTick(g)) << "the keeper ends after the quit";
    EXPECT_EQ(kb.device()->outputs().size(), 6u);
    platform::WillTerminate::resetForTesting();
}

TEST_F(Centauri80LinkTest, TheKeeperOfADroppedDeviceWritesNothingToTheNextOne) {
    SimCentauri kb(*hid, {.leds = 40});
    auto l = link(kb, 40, 40);
    ASSERT_TRUE(l->send(Frame(kFrameBytes, 30)));
    const uint64_t g = l->generation();
    l->release();
    clock.advance(1.1);
    ASSERT_TRUE(l->send(Frame(kFrameBytes, 40)));
    const size_t sent = kb.device()->outputs().size();
    clock.advance(0.1);
    EXPECT_FALSE(l->keepTick(g));
    EXPECT_EQ(kb.device()->outputs().size(), sent);
    EXPECT_TRUE(l->keepTick(l->generation()));
    EXPECT_EQ(kb.device()->outputs().size(), sent + 3) << "the new keeper resends the frame";
}

// The player and the keeper never wait for each other on a lock: a frame
// that comes while the keeper's repeat is held in the middle of its reports
// returns at once and goes out whole right after the repeat; a frame held in
// the middle of its reports keeps the keeper free.
TEST_F(Centauri80LinkTest, AFrameDuringAHeldRepeatReturnsAtOnceAndIsWrittenRightAfter) {
    SimCentauri kb(*hid, {.leds = 40});
    auto l = link(kb, 40, 40);
    ASSERT_TRUE(l->send(Frame(kFrameBytes, 30)));
    const uint64_t g = l->generation();
    const size_t n = frameReports(kb).size();
    clock.advance(0.1);
    // Lets go on every way out, before what waits on it goes.
    const testing_support::HeldLatch latch(*hid);
    bool kept = false;
    testing_support::JoinedThread keeper([&] { latch->release(); }, [&] { kept = l->keepTick(g); });
    ASSERT_TRUE(latch->waitForWaiting(1)) << "the repeat waits on the latch";

    Frame f(kFrameBytes);
    for (size_t i = 0; i < f.size(); ++i) f[i] = uint8_t(i * 5 + 1);
    const auto seen =
        testing_support::sendDuringAHeldExchange(*hid, *latch, [&] { return l->send(f); });
    keeper.join();
    EXPECT_TRUE(seen.returned) << "the player waited for the keeper's repeat";
    EXPECT_EQ(seen.touched, 0u) << "the player wrote during the repeat: " << seen.firstTouch;
    EXPECT_TRUE(seen.sent);
    EXPECT_TRUE(kept);

    const auto reps = frameReports(kb);
    ASSERT_EQ(reps.size(), n + 6) << "the repeat, then the new frame";
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(reps[n + i][11], (i % 3) * 17) << "reports in order, not interleaved: " << i;
        EXPECT_EQ(reps[n + i][13], i < 3 ? 30 : f[(i % 3) * 51]) << i;
    }
    EXPECT_EQ(kb.leds(), Bytes(f.begin(), f.begin() + 120));
    l->release();
    EXPECT_TRUE(kb.handedBack());
}

TEST_F(Centauri80LinkTest, AHeldFrameKeepsTheKeeperFree) {
    SimCentauri kb(*hid, {.leds = 40});
    auto l = link(kb, 40, 40);
    ASSERT_TRUE(l->send(Frame(kFrameBytes, 30)));
    const uint64_t g = l->generation();
    clock.advance(0.1);
    // Lets go on every way out, before what waits on it goes.
    const testing_support::HeldLatch latch(*hid);
    bool sent = false;
    testing_support::JoinedThread player([&] { latch->release(); },
                                         [&] { sent = l->send(Frame(kFrameBytes, 31)); });
    ASSERT_TRUE(latch->waitForWaiting(1)) << "the frame waits on the latch";
    bool kept = false;
    testing_support::HeldAsker keeper(*latch, [&] { kept = l->keepTick(g); });
    const bool returned = keeper.returned();
    const size_t touched = latch->guardedHits();
    latch->release();
    player.join();
    keeper.join();
    hid->setLatch(nullptr);
    EXPECT_TRUE(returned) << "the keeper waited for the held frame";
    EXPECT_EQ(touched, 0u) << "the keeper wrote during the frame: " << latch->firstGuardedHit();
    EXPECT_TRUE(kept) << "the keeper goes on";
    EXPECT_TRUE(sent);
    EXPECT_EQ(kb.leds(), Bytes(120, 31));
    EXPECT_EQ(kb.badReports(), 0);
    l->release();
}

TEST_F(Centauri80LinkTest, AFailingStartReportDropsTheDevice) {
    SimCentauri kb(*hid, {.leds = 40});
    auto l = link(kb, 40, 40);
    kb.device()->failWrites(platform::HidResult::error, 1);
    EXPECT_FALSE(l->send(Frame(kFrameBytes, 1)));
    EXPECT_FALSE(l->connected());
    EXPECT_EQ(log.count("开始包发送失败 E"), 1);
    clock.advance(1.1);
    ASSERT_TRUE(l->send(Frame(kFrameBytes, 1)));
    EXPECT_EQ(kb.starts(), 2);
}

TEST_F(Centauri80LinkTest, StripBoardsPaceThemselvesAndWakeOnAKeyPress) {
    SimCentauri kb(*hid, {.leds = 244});
    auto l = link(kb, 136, 244);
    EXPECT_TRUE(l->selfPaced());
    EXPECT_TRUE(l->beforeRender([] { return false; }));
    const double slot = clock.now();
    ASSERT_TRUE(l->send(Frame(kFrameBytes, 1)));
    EXPECT_TRUE(l->beforeRender([] { return false; }));
    EXPECT_GE(clock.now() - slot, 0.03 - 1e-6);
    clock.advance(0.02);
    const double t1 = clock.now();
    EXPECT_TRUE(l->beforeRender([] { return true; }));
    EXPECT_LT(clock.now() - t1, 0.001);
    SimCentauri small(*hid, {.pid = 0x0402, .leds = 136});
    auto s = link(small, 136, 136);
    EXPECT_FALSE(s->beforeRender([] { return false; }));
}

// The strips of a Centauri 80 show what the strip renderer computes for
// their zones: one zone a fixed colour, the others moving ones, all drawn at
// the frame's time over the key colours the link derived.
TEST_F(Centauri80LinkTest, StripLedsShowTheZoneColoursTheStripRendererComputes) {
    const auto& board = catalog::centauri80();
    const CentauriModel& m = Centauri80::model();
    ASSERT_GE(board->strips.size(), 2u);
    using Mode = HiveStrip::Mode;
    HiveStrip::Cfg solid;
    solid.mode = Mode::solid;
    solid.r = 0;
    solid.g = 1;
    solid.b = 0.5;
    solid.bright = 1;
    HiveStrip::set(board->prefix, board->strips[0]->id, solid);
    for (size_t z = 1; z < board->strips.size(); ++z) {
        HiveStrip::Cfg moving;
        moving.mode = z % 2 ? Mode::rainbow : Mode::breathe;
        HiveStrip::set(board->prefix, board->strips[z]->id, moving);
    }
    SimCentauri kb(*hid, {.leds = int(m.sendLeds)});
    auto l = link(kb, m.map.leds, m.sendLeds, m.extra, m.blend);
    l->setStrips(board->strips, board->prefix, m.map.leds);
    Frame f(kFrameBytes, 0);
    for (size_t i = 0; i < f.size(); ++i) f[i] = uint8_t(i * 7);
    clock.advance(1.37);  // somewhere in the moving zones' cycles
    const double at = clock.now();
    ASSERT_TRUE(l->send(f));

    const Bytes shown = kb.leds();
    ASSERT_EQ(shown.size(), size_t(3 * m.sendLeds));
    Bytes expect = shown;
    HiveStripRender same(board->strips, board->prefix, m.map.leds,
                         HiveStripRender::Audio{[] {}, [](std::span<double>) { return 0.0; }});
    same.apply(expect, at);
    size_t stripLeds = 0;
    for (const auto& zone : board->strips) {
        for (const int64_t led : zone->leds) {
            if (led < 0 || led >= m.sendLeds) continue;
            ++stripLeds;
            for (int c = 0; c < 3; ++c) {
                EXPECT_EQ(shown[size_t(3 * led + c)], expect[size_t(3 * led + c)])
                    << zone->id << " LED " << led << " channel " << c;
            }
        }
    }
    EXPECT_GT(stripLeds, 0u);
    // The fixed zone shows its own colour, not colours taken from the keys.
    const int64_t first = board->strips[0]->leds.front();
    EXPECT_EQ(shown[size_t(3 * first)], 0);
    EXPECT_EQ(shown[size_t(3 * first + 1)], 255);
    EXPECT_NEAR(shown[size_t(3 * first + 2)], 128, 1);
}

TEST_F(Centauri80LinkTest, LookupOfTheThreeModels) {
    hid->add({.vendorId = 0x3854,
              .productId = 0x040F,
              .product = "Keyboard",
              .usagePage = 0xFF60,
              .usage = 0x61});
    hid->add({.vendorId = 0x0416,
              .productId = 0x0115,
              .product = "MADE68 Ultra",
              .usagePage = 0xFF60,
              .usage = 0x61});
    EXPECT_TRUE(Made68V2::isPresent());
    EXPECT_FALSE(Centauri80::isPresent());
    EXPECT_FALSE(Made68Ultra::isPresent());
    hid->add({.vendorId = 0x0416,
              .productId = 0x0113,
              .product = "made 68 ultra plus",
              .usagePage = 0xFF60,
              .usage = 0x61});
    EXPECT_TRUE(Made68Ultra::isPresent());
    platform::HidDeviceInfo info;
    info.product = "Made 68 V2";
    EXPECT_TRUE(Made68V2::matches(info));
}

TEST(Centauri80Catalogue, EntriesAsTabled) {
    struct Row {
        const std::shared_ptr<const Board>& (*board)();
        const char* id;
        const char* title;
        int vid;
        const char* prefix;
        int64_t leds;
        bool strips;
    };
    const Row rows[] = {
        {catalog::centauri80, "centauri80", "奇点80", 0x3854, "lights.centauri80.", 136, true},
        {catalog::made68v2, "made68v2", "MADE68 V2", 0x3854, "lights.made68v2.", 68, true},
        {catalog::made68ultra, "made68ultra", "MADE68 Ultra", 0x0416, "lights.made68ultra.", 68,
         false},
    };
    for (const Row& r : rows) {
        const auto& b = r.board();
        SCOPED_TRACE(r.id);
        EXPECT_EQ(b->id, r.id);
        EXPECT_EQ(b->title, r.title);
        EXPECT_EQ(b->vid, r.vid);
        EXPECT_EQ(b->prefix, r.prefix);
        EXPECT_EQ(b->leds, r.leds);
        EXPECT_EQ(b->nkroID, -1);
        EXPECT_EQ(!b->strips.empty(), r.strips);
        ASSERT_FALSE(b->baseKeys.empty());
        for (const auto& k : b->baseKeys) EXPECT_LT(k.slot, b->leds);
        // The strip boards' links get a strip renderer from the board.
        auto link = b->calLink();
        auto* c = dynamic_cast<Centauri80Link*>(link.get());
        if (c != nullptr) {
            EXPECT_EQ(c->strips() != nullptr, r.strips);
        }
    }
    // No keyboard plugged in when the entries were built: the fallbacks.
    EXPECT_EQ(catalog::centauri80()->pid, 0);
    EXPECT_EQ(catalog::made68v2()->pid, 0x040F);
    EXPECT_EQ(catalog::made68ultra()->pid, 0x0110);
    EXPECT_EQ(Centauri80::model().sendLeds, 244);
    EXPECT_EQ(Made68V2::model().sendLeds, 285);
    EXPECT_EQ(Made68Ultra::model().sendLeds, 68);
    std::vector<std::string> ids;
    for (const auto& x : lightBoards()) ids.push_back(x->id);
    const auto at = [&ids](const char* id) {
        return std::find(ids.begin(), ids.end(), id) - ids.begin();
    };
    EXPECT_LT(at("wobkey-rainy75"), at("centauri80"));
    EXPECT_LT(at("centauri80"), at("made68v2"));
    EXPECT_LT(at("made68v2"), at("made68ultra"));
    EXPECT_LT(at("made68ultra"), long(ids.size()));
}

}  // namespace
}  // namespace ovik
