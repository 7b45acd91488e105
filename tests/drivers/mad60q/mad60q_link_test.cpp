// The MAD60Q-family link against its simulated keyboards: opening reads,
// LED frames byte for byte, unchanged frames and skipped packets, blending
// through the setting, failure answers, silent keyboards, the hand-back and
// the quit path; and the catalogue entries.
#include "drivers/mad60q/mad60q_link.h"

#include <gtest/gtest.h>

#include <array>
#include <initializer_list>
#include <thread>
#include <utility>

#include "app/board_list.h"
#include "drivers/driver_log.h"
#include "drivers/mad60q/mad60q_catalog.h"
#include "drivers/mad60q/sim/sim_mad60q.h"
#include "drivers/held_exchange.h"
#include "platform/threads/clock.h"
#include "platform/hid/sim_hid.h"
#include "platform/files/settings.h"
#include "sim/fake_link_time.h"

namespace ovik {
namespace {

using platform::FakeClock;
using platform::ScopedHidService;
using platform::SimHid;
using sim::SimMad60Q;
using sim::SimMad60QProfile;
using Bytes = std::vector<uint8_t>;

class Mad60QLinkTest : public testing::Test {
  protected:
    FakeClock clock;
    std::shared_ptr<SimHid> hid = SimHid::create(clock);
    ScopedHidService use{hid};
    std::shared_ptr<sim::FakeLinkTime> time = std::make_shared<sim::FakeLinkTime>(clock);
    testing_support::DriverLog log;

    // What a hand-back owes is kept in the settings: none left by another test.
    void SetUp() override { platform::installSettings(platform::makeMemorySettings()); }
    void TearDown() override {
        platform::settings().remove(Mad60Q::blendKey);
        platform::settings().remove("lights.mad60q.fullFrames");
        platform::settings().remove("lights.mad60q.linear");
    }
    static Frame frame(uint8_t seed) {
        Frame f(kFrameBytes, 0);
        for (size_t i = 0; i < f.size(); ++i) f[i] = uint8_t(100 + (seed + i) % 150);
        return f;
    }
    static std::vector<Bytes> framePackets(const SimMad60Q& kb) {
        std::vector<Bytes> out;
        for (const auto& r : kb.device()->outputs())
            if (r.bytes[1] == 0x1D) out.push_back(r.bytes);
        return out;
    }
    static SimMad60QProfile quattro() {
        return {
            .pid = 0x3213, .product = "MAD LIGHT 60 Quattro", .type = 4, .count = 283, .perKey = 4};
    }
};

TEST_F(Mad60QLinkTest, Titan68FramesAndHandBack) {
    SimMad60Q kb(*hid);
    Mad60QLink l(Fgg2Model::titan68(), time);
    const Frame f = frame(1);
    ASSERT_TRUE(l.send(f));
    EXPECT_EQ(l.leds(), 72);
    EXPECT_EQ(log.count("灯位表前 72 条可用 72 条,灯数 72,一帧 4 包;前 8 条 0,1,2,3,4,5,6,7"), 1);
    const auto pk = framePackets(kb);
    ASSERT_EQ(pk.size(), 4u);
    // Packet 1 from the table: id 6, command, offset, length, checksum, data.
    Bytes want(64, 0);
    want[0] = 0x06;
    want[1] = 0x1D;
    want[2] = 56;
    want[4] = 56;
    std::copy_n(f.begin() + 56, 56, want.begin() + 8);
    unsigned sum = 0;
    for (size_t i = 1; i < 64; ++i) sum += want[i];
    want[5] = uint8_t(sum);
    want[6] = uint8_t(sum >> 8);
    EXPECT_EQ(pk[1], want);
    EXPECT_EQ(pk[3][4], 48);
    // Each LED shows its own key: the frame as it was.
    EXPECT_EQ(kb.slotColors(68), Bytes(f.begin(), f.begin() + 68 * 3));
    clock.advance(0.1);
    ASSERT_TRUE(l.send(f));
    EXPECT_EQ(framePackets(kb).size(), 4u);  // unchanged within 0.2 s
    clock.advance(0.2);
    ASSERT_TRUE(l.send(f));
    EXPECT_EQ(framePackets(kb).size(), 8u);  // every packet: full frames
    l.release();
    EXPECT_TRUE(kb.handedBack());
    EXPECT_TRUE(log.has("[titan68] 已关同步(1E),回板载灯效"));
    EXPECT_EQ(kb.device()->openCount(), 0);
}

TEST_F(Mad60QLinkTest, QuattroSkipsUnchangedPacketsAndBlends) {
    SimMad60Q kb(*hid, quattro());
    Mad60QLink l(Fgg2Model::quattro(), time);
    Mad60Q::setBlendOn(false);
    Frame f(kFrameBytes, 0);
    for (int k = 0; k < 61; ++k) f[size_t(k) * 3] = 200;  // every key red
    ASSERT_TRUE(l.send(f));
    EXPECT_EQ(l.leds(), 283);
    const int full = kb.packets();
    EXPECT_EQ(full, (283 * 3 + 55) / 56);
    // Only key 0 changes 0.1 s later: its packet and the last one go out.
    clock.advance(0.1);
    f[1] = 200;
    ASSERT_TRUE(l.send(f));
    EXPECT_EQ(kb.packets(), full + 2);
    EXPECT_EQ(l.skipped(), full - 2);
    const Bytes first = kb.ledBytes();
    EXPECT_EQ(Bytes(first.begin(), first.begin() + 3), (Bytes{200, 200, 0}));
    // With blending on, key 1's left LEDs mix in a little of key 0's
    // yellow (green 21 before the low-level curve makes it 4).
    Mad60Q::setBlendOn(true);
    clock.advance(0.1);
    ASSERT_TRUE(l.send(f));
    const Bytes leds = kb.ledBytes();
    EXPECT_EQ(Bytes(leds.begin() + 4 * 3, leds.begin() + 4 * 3 + 3), (Bytes{200, 4, 0}));
    // The full-frames setting sends every packet.
    platform::settings().set("lights.mad60q.fullFrames", true);
    const int before = kb.packets();
    clock.advance(0.1);
    f[4] = 9;
    ASSERT_TRUE(l.send(f));
    EXPECT_EQ(kb.packets(), before + full);
}

// A Quattro row with a blend table of eight positions, on a keyboard whose
// position table is out of order, has a position without an LED (1024) and
// LEDs past the first packet. The colours are the family's own examples.
TEST_F(Mad60QLinkTest, QuattroBlendsNeighboursOntoTheLedsItsTableNames) {
    const Fgg2Model row{.tag = "mad60q",
                        .pid = 0x3213,
                        .layoutN = 8,
                        .blend = {{{0, 1}},
                                  {{0, 1}, {1, 0.5}},
                                  {{0, 1}, {1, 1}, {2, 1}},
                                  {{3, 1}, {0, 1}},
                                  {{4, 1}, {5, 1}},
                                  {{6, 1}, {0, 1}},
                                  {{1, 1}},
                                  {{2, 1}, {6, 1}}},
                        .tuned = true,
                        .pace = 0.025,
                        .keepAlive = 0.3,
                        .fullFrames = false};
    SimMad60Q kb(*hid, {.pid = 0x3213,
                        .product = "MAD LIGHT 60 Quattro",
                        .type = 4,
                        .count = 300,
                        .positions = {7, 0, 20, 2, 19, 5, 1024, 18}});
    const Bytes own = kb.shown();
    ASSERT_EQ(own.size(), 21u * 3);
    EXPECT_EQ(Bytes(own.begin(), own.begin() + 3), (Bytes{0x20, 0x40, 0x80}));
    Mad60QLink l(row, time);
    Mad60Q::setBlendOn(true);
    platform::settings().set("lights.mad60q.linear", true);
    const auto slot = [](Frame& f, size_t s, uint8_t r, uint8_t g, uint8_t b) {
        f[3 * s] = r;
        f[3 * s + 1] = g;
        f[3 * s + 2] = b;
    };
    Frame f(kFrameBytes, 0);
    slot(f, 0, 200, 0, 0);
    slot(f, 1, 0, 200, 0);
    slot(f, 2, 0, 0, 200);
    slot(f, 3, 30, 0, 0);
    slot(f, 4, 255, 255, 255);
    slot(f, 5, 255, 0, 0);
    slot(f, 6, 4, 4, 4);
    ASSERT_TRUE(l.send(f));
    // The count comes from bytes 49-50 (byte 4 holds 44): 900 table bytes.
    EXPECT_EQ(log.count("four 300,灯位表 900 字节"), 1);
    EXPECT_EQ(log.count("灯位表前 8 条可用 7 条,灯数 21,一帧 2 包;前 8 条 7,0,20,2,19,5,1024,18"),
              1);
    EXPECT_EQ(l.leds(), 21);
    // LED 0 (position 1): red with a little of its green neighbour. LED 2
    // (position 3): too dark to mix. LED 5 (position 5): near black, so
    // black and never tinted. LED 7 (position 0): red alone. LED 18
    // (position 7): its neighbour is too dark to count. LED 19 (position 4):
    // white beside red. LED 20 (position 2): two neighbours held to a quarter.
    Bytes p0(64, 0), p1(64, 0);
    for (auto [at, v] : std::initializer_list<std::pair<size_t, uint8_t>>{{0, 0x06},
                                                                          {1, 0x1D},
                                                                          {4, 56},
                                                                          {5, 0x03},
                                                                          {6, 0x02},  // sum 0x0203
                                                                          {8 + 0, 174},
                                                                          {8 + 1, 26},     // LED 0
                                                                          {8 + 6, 30},     // LED 2
                                                                          {8 + 21, 200}})  // LED 7
        p0[at] = v;
    for (auto [at, v] : std::initializer_list<std::pair<size_t, uint8_t>>{{0, 0x06},
                                                                          {1, 0x1D},
                                                                          {2, 56},
                                                                          {4, 7},
                                                                          {5, 0x8F},
                                                                          {6, 0x04},  // sum 0x048F
                                                                          {8, 200},  // LED 18, blue
                                                                          {9, 255},
                                                                          {10, 210},
                                                                          {11, 210},  // LED 19
                                                                          {12, 150},
                                                                          {13, 23},
                                                                          {14, 27}})  // LED 20
        p1[at] = v;
    const auto pk = framePackets(kb);
    ASSERT_EQ(pk.size(), 2u);
    EXPECT_EQ(pk[0], p0);
    EXPECT_EQ(pk[1], p1);
    EXPECT_TRUE(kb.synced());
    EXPECT_EQ(kb.frames(), 1);

    // Blending off, the low-level curve on: each LED shows its own key
    // through the curve (60 → 42, 40 → 17, 20 → 4 and then black, 79 → 78,
    // 8 → 1, 14 → 2, 80 and above kept, 0-7 → 0).
    Mad60Q::setBlendOn(false);
    platform::settings().set("lights.mad60q.linear", false);
    Frame g(kFrameBytes, 0);
    slot(g, 0, 60, 40, 80);
    slot(g, 2, 80, 255, 7);
    slot(g, 3, 20, 20, 20);
    slot(g, 4, 79, 8, 14);
    slot(g, 6, 90, 8, 4);
    clock.advance(0.4);
    ASSERT_TRUE(l.send(g));
    Bytes want(21 * 3, 0);
    for (auto [led, r, gr, b] : std::initializer_list<std::array<int, 4>>{{0, 42, 17, 80},
                                                                          {5, 90, 1, 0},
                                                                          {7, 42, 17, 80},
                                                                          {18, 80, 255, 0},
                                                                          {19, 78, 1, 2},
                                                                          {20, 42, 17, 80}}) {
        want[size_t(3 * led)] = uint8_t(r);
        want[size_t(3 * led + 1)] = uint8_t(gr);
        want[size_t(3 * led + 2)] = uint8_t(b);
    }
    EXPECT_EQ(kb.ledBytes(), want);
    EXPECT_EQ(kb.shown(), want);

    // The hand-back turns sync off in two reads (0-55, 56-63): the keyboard
    // shows its own lighting again, as it did before the link took it.
    l.release();
    std::vector<std::pair<int, int>> syncOff;
    for (const auto& r : kb.device()->outputs())
        if (r.bytes[1] == 0x1E) syncOff.emplace_back(r.bytes[2] | r.bytes[3] << 8, r.bytes[4]);
    EXPECT_EQ(syncOff, (std::vector<std::pair<int, int>>{{0, 56}, {56, 8}}));
    EXPECT_TRUE(kb.handedBack());
    EXPECT_FALSE(kb.synced());
    EXPECT_EQ(kb.shown(), own);
    EXPECT_EQ(kb.badPackets(), 0);
    EXPECT_TRUE(log.has("[mad60q] 已关同步(1E),回板载灯效"));
    EXPECT_EQ(kb.device()->openCount(), 0);
}

// LED index 1023 is the highest a position can hold; 1024 marks a
// position without an LED.
TEST_F(Mad60QLinkTest, TheHighestLedIndexIs1023) {
    SimMad60Q kb(*hid, {.pid = 0x3213, .type = 1, .count = 2, .positions = {1024, 1023}});
    Mad60QLink l({.tag = "mad60q",
                  .pid = 0x3213,
                  .layoutN = 2,
                  .blend = {{{0, 1}}, {{1, 1}}},
                  .tuned = false,
                  .pace = 0.025,
                  .keepAlive = 0.3,
                  .fullFrames = true},
                 time);
    Frame f(kFrameBytes, 0);
    f[0] = 90;     // slot 0: the position without an LED
    f[3 + 1] = 7;  // slot 1: LED 1023
    ASSERT_TRUE(l.send(f));
    EXPECT_EQ(l.leds(), 1024);
    EXPECT_EQ(log.count("灯位表前 2 条可用 1 条,灯数 1024,一帧 55 包;前 8 条 1024,1023"), 1);
    Bytes want(1024 * 3, 0);
    want[1023 * 3 + 1] = 7;
    EXPECT_EQ(kb.ledBytes(), want);
    EXPECT_EQ(kb.packets(), 55);
}

TEST_F(Mad60QLinkTest, FailureAnswersLoseTheFrame) {
    SimMad60Q kb(*hid);
    kb.setStatus(0x0F);
    Mad60QLink l(Fgg2Model::titan68(), time);
    EXPECT_FALSE(l.send(frame(1)));
    EXPECT_EQ(l.naks(), 4);
    EXPECT_EQ(l.retries(), 4);
    EXPECT_EQ(l.lost(), 4);
    EXPECT_EQ(log.count("包回包状态 0F,重发"), 4);
    EXPECT_EQ(log.count("一整帧 4 包都没确认,断开重连"), 1);
    EXPECT_FALSE(l.connected());
}

TEST_F(Mad60QLinkTest, SilentKeyboardWaitsTenSeconds) {
    SimMad60Q kb(*hid);
    kb.setAnswering(false);
    Mad60QLink l(Fgg2Model::titan68(), time);
    EXPECT_FALSE(l.send(frame(1)));
    EXPECT_TRUE(log.has("[titan68] 0x12 读设备信息没回包,不开始(FGG 驱动网页还开着?)"));
    clock.advance(5);
    EXPECT_FALSE(l.send(frame(1)));
    EXPECT_EQ(kb.device()->opensEver(), 1);
    kb.setAnswering(true);
    clock.advance(5.5);
    EXPECT_TRUE(l.send(frame(1)));
    // Released before it streamed: no hand-back command.
    SimMad60Q other(*hid, {.pid = 0x3292, .count = 176, .perKey = 2});
    Mad60QLink idle(Fgg2Model::mad75dual(), time);
    idle.release();
    EXPECT_TRUE(other.device()->reports().empty());
}

// A quit that comes while the first of a frame's four packets is in the
// keyboard's write leaves out the other three and their answer waits; the
// hand-back follows that packet.
TEST_F(Mad60QLinkTest, AQuitDuringAFrameLeavesOutTheRestOfIt) {
    SimMad60Q kb(*hid);
    Mad60QLink l(Fgg2Model::titan68(), time);
    ASSERT_TRUE(l.send(frame(1)));
    ASSERT_EQ(framePackets(kb).size(), 4u);
    clock.advance(0.3);
    const Frame f = frame(2);
    const auto quit = testing_support::quitDuringAHeldFrame(
        *hid, "titan68", [&] { return l.send(f); }, [&] { return kb.device()->openCount(); });
    testing_support::expectTheFrameCutShortForTheHandBack(quit, "titan68");

    const auto pk = framePackets(kb);
    ASSERT_EQ(pk.size(), 5u) << "only the packet on its way went out";
    // Packet 0 from the table: id 6, command, offset 0, length 56, checksum, data.
    Bytes want(64, 0);
    want[0] = 0x06;
    want[1] = 0x1D;
    want[4] = 56;
    std::copy_n(f.begin(), 56, want.begin() + 8);
    unsigned sum = 0;
    for (size_t i = 1; i < 64; ++i) sum += want[i];
    want[5] = uint8_t(sum);
    want[6] = uint8_t(sum >> 8);
    EXPECT_EQ(pk[4], want);
    // Right after it the hand-back's two 1E packets (offsets 0 and 56).
    const auto outs = kb.device()->outputs();
    ASSERT_GE(outs.size(), 3u);
    EXPECT_EQ(outs[outs.size() - 3].bytes, want);
    const Bytes& a = outs[outs.size() - 2].bytes;
    const Bytes& b = outs.back().bytes;
    EXPECT_EQ((Bytes{a[0], a[1], a[2], a[3], a[4]}), (Bytes{0x06, 0x1E, 0, 0, 56}));
    EXPECT_EQ((Bytes{b[0], b[1], b[2], b[3], b[4]}), (Bytes{0x06, 0x1E, 56, 0, 8}));
    EXPECT_TRUE(kb.handedBack());
    EXPECT_EQ(kb.device()->openCount(), 0);
}

TEST_F(Mad60QLinkTest, QuitHandsBackAfterTheLastFrame) {
    SimMad60Q kb(*hid);
    Mad60QLink l(Fgg2Model::titan68(), time);
    ASSERT_TRUE(l.send(frame(1)));
    std::thread quitter([&] { l.quit(); });
    quitter.join();
    EXPECT_TRUE(kb.handedBack());
    const size_t n = kb.device()->reports().size();
    clock.advance(1);
    EXPECT_FALSE(l.send(frame(2)));
    EXPECT_EQ(kb.device()->reports().size(), n);
}

// The statistics: a window ends with the first frame written 10 s or more
// after the link began or its last line, counting frames, packets, skipped
// packets, missing and refused answers, and the round trips.
TEST_F(Mad60QLinkTest, EachTenSecondsOfFramesGiveALine) {
    SimMad60Q kb(*hid, quattro());
    Mad60QLink l(Fgg2Model::quattro(), time);
    for (int i = 0; i < 250; ++i) {
        // Only the first LED changes, and every fourth frame not even that:
        // the unchanged packets, and then the unchanged frame, stay out.
        Frame f = frame(1);
        f[0] = uint8_t(i % 4 == 3 ? i - 1 : i);
        ASSERT_TRUE(l.send(f)) << i;
        clock.advance(0.1);
    }
    std::vector<std::string> stats;
    for (const std::string& line : log.lines())
        if (line.find("帧/秒),一帧平均") != std::string::npos)
            stats.push_back(line.substr(0, line.find(";Ovik CPU")));
    // Without the tail (the program's CPU share).
    const std::string rest =
        ",回包超时 0,0F 0,重发 0,丢包 0,往返平均 1.00 ms 最慢 1.0 ms,最长帧间隔 216 ms";
    EXPECT_EQ(
        stats,
        (std::vector<std::string>{
            "[mad60q] 10 秒 72 帧(7.1 帧/秒),一帧平均 3.9 ms 最慢 16 ms,发包 284 跳过 868" + rest,
            "[mad60q] 10 秒 73 帧(7.2 帧/秒),一帧平均 3.9 ms 最慢 16 ms,发包 286 跳过 882" + rest,
        }));
}

TEST(Mad60QCatalogue, Entries) {
    struct Row {
        std::shared_ptr<const Board> b;
        const char* id;
        const char* title;
        int pid;
        const char* prefix;
        size_t keys;
    };
    const Row rows[] = {
        {catalog::mad60q(), "mad60q", "MAD LIGHT 60 Quattro", 0x3213, "lights.mad60q.", 61},
        {catalog::titan68(), "titan68", "TITAN68 Turbo", 0x31D1, "lights.titan68.", 68},
        {catalog::mad75dual(), "mad75dual", "MAD 75 Dual · 测试", 0x3292, "lights.mad75dual.", 84},
        {catalog::mad60v2()[0], "mad60v2", "MAD 60 V2", 0x32BD, "lights.mad60v2.", 61},
        {catalog::mad60v2()[1], "mad60v2-3256", "MAD 60 V2", 0x3256, "lights.mad60v2.", 61},
        {catalog::mad68v2()[0], "mad68v2", "MAD 68 V2 · 测试", 0x3261, "lights.mad68v2.", 68},
        {catalog::mad68v2()[5], "mad68v2-32ed", "MAD 68 V2 Dual · 测试", 0x32ED, "lights.mad68v2.",
         68},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(r.b->id, r.id);
        EXPECT_EQ(r.b->title, r.title);
        EXPECT_EQ(r.b->vid, 0x28E9);
        EXPECT_EQ(r.b->pid, r.pid);
        EXPECT_EQ(r.b->nkroID, -1);
        EXPECT_EQ(r.b->prefix, r.prefix);
        EXPECT_EQ(r.b->baseKeys.size(), r.keys);
        EXPECT_EQ(r.b->leds, int64_t(r.keys));
    }
    EXPECT_EQ(catalog::mad60v2().size(), 8u);
    EXPECT_EQ(catalog::mad68v2().size(), 6u);
    EXPECT_EQ(Fgg2Model::quattro().blend.size(), 283u);
    EXPECT_EQ(Fgg2Model::mad68v2(0x3265).blend.size(), 144u);
    const auto all = lightBoards();
    const auto at = [&](const std::string& id) {
        return std::find_if(all.begin(), all.end(), [&](const auto& x) { return x->id == id; }) -
               all.begin();
    };
    EXPECT_LT(at("ex60"), at("mad60q"));
    EXPECT_LT(at("mad60q"), at("titan68"));
    EXPECT_LT(at("titan68"), at("mad75dual"));
    EXPECT_LT(at("mad75dual"), at("aula-win60se"));
    EXPECT_LT(at("q6ultra"), at("mad60v2"));
    EXPECT_LT(at("mad60v2-32d8"), at("mad68v2"));
    EXPECT_LT(at("mad68v2-32ed"), std::ptrdiff_t(all.size()));
}

}  // namespace
}  // namespace ovik
