// The Keychron link against its simulated keyboard for its whole life:
// take-over in its three modes, colour packets byte for byte, unchanged
// frames, the hand-back (also from the quit path on another thread), failed
// frames, unplugging, silent keyboards, refusals, the whitelist and the
// firmware's LED numbering.
#include "drivers/keychron/keychron_link.h"

#include <gtest/gtest.h>

#include <thread>

#include "drivers/driver_log.h"
#include "drivers/held_exchange.h"
#include "drivers/keychron/sim/sim_keychron.h"
#include "platform/files/settings.h"
#include "platform/threads/clock.h"
#include "platform/hid/sim_hid.h"
#include "platform/session/will_terminate.h"
#include "platform/threads/run_loop.h"
#include "sim/fake_link_time.h"

namespace ovik {
namespace {

using platform::FakeClock;
using platform::HidResult;
using platform::ScopedHidService;
using platform::SimHid;
using sim::SimKeychron;
using sim::SimKeychronProfile;
using Bytes = std::vector<uint8_t>;

Frame frameWith(std::initializer_list<std::pair<int, std::array<uint8_t, 3>>> lit) {
    Frame f(kFrameBytes, 0);
    for (const auto& [slot, c] : lit) std::copy(c.begin(), c.end(), f.begin() + slot * 3);
    return f;
}

class KeychronLinkTest : public testing::Test {
  protected:
    // What a hand-back owes is kept in the settings: none left by another test.
    void SetUp() override { platform::installSettings(platform::makeMemorySettings()); }
    FakeClock clock;
    std::shared_ptr<SimHid> hid = SimHid::create(clock);
    ScopedHidService use{hid};
    std::shared_ptr<sim::FakeLinkTime> time = std::make_shared<sim::FakeLinkTime>(clock);
    testing_support::DriverLog log;

    std::unique_ptr<KeychronLink> link(const char* tag = "q6ultra") {
        return std::make_unique<KeychronLink>(*Keychron::model(tag), time);
    }
    // Output reports that begin with these bytes, trimmed to `len` bytes.
    static std::vector<Bytes> sent(const SimKeychron& kb, std::initializer_list<uint8_t> head,
                                   size_t len = 32) {
        std::vector<Bytes> out;
        for (const auto& r : kb.device()->outputs()) {
            if (!std::equal(head.begin(), head.end(), r.bytes.begin())) continue;
            out.emplace_back(r.bytes.begin(),
                             r.bytes.begin() + std::ptrdiff_t(std::min(len, r.bytes.size())));
        }
        return out;
    }
};

TEST_F(KeychronLinkTest, BlackModeTakeOverFramesAndHandBack) {
    SimKeychron kb(*hid, SimKeychronProfile{});
    auto l = link();
    ASSERT_TRUE(l->send(frameWith({{0, {255, 0, 0}}, {1, {0, 0, 255}}, {2, {3, 3, 3}}})));
    EXPECT_TRUE(l->on());
    EXPECT_TRUE(l->black());
    EXPECT_EQ(l->leds(), 108);
    // Backed up first: 12 colour reads of at most 9 LEDs, 4 region chunks.
    EXPECT_EQ(kb.count(0xA8, 0x09), 12);
    EXPECT_EQ(kb.count(0xA8, 0x0C), 4);
    EXPECT_EQ(kb.effect(), 24);
    // The first packet byte for byte: red, blue, a near-black grey, black.
    const auto packets = sent(kb, {0xA8, 0x0A, 0x00}, 4 + 27);
    ASSERT_FALSE(packets.empty());
    Bytes want = {0xA8, 0x0A, 0, 9, 0, 255, 255, 170, 255, 255, 0, 0, 3};
    want.resize(31, 0);
    EXPECT_EQ(packets.back(), want);
    // Our own region lists, and every LED but the bright two in the dark region.
    const auto lists = kb.lists();
    EXPECT_EQ(Bytes(lists[0].begin(), lists[0].begin() + 8),
              (Bytes{23, 0, 0xFF, 128, 0x88, 0x13, 0, 0}));
    EXPECT_EQ(Bytes(lists[1].begin(), lists[1].begin() + 8),
              (Bytes{19, 170, 0xFF, 255, 0x88, 0x13, 0, 0}));
    const auto regions = kb.regions();
    EXPECT_EQ(regions[0], 0);
    EXPECT_EQ(regions[1], 0);
    EXPECT_EQ(regions[2], 1);  // below the off threshold
    EXPECT_EQ(std::count(regions.begin(), regions.end(), 1), 106);
    // The brightness follows the frame's peak 255, written as FF (255 is
    // the most a byte holds), which the keyboard keeps as 254.
    EXPECT_EQ(sent(kb, {0x07, 0x03, 0x01}, 4), (std::vector<Bytes>{{0x07, 0x03, 0x01, 0xFF}}));
    EXPECT_EQ(kb.brightness(), 254);
    EXPECT_GT(Keychron::noteUntil(), clock.now());
    EXPECT_EQ(Keychron::note(), Keychron::noteBlack());
    EXPECT_EQ(kb.slotColors(3), (Bytes{255, 0, 0, 0, 0, 255, 0, 0, 0}));

    l->release();
    // Everything the keyboard had is back: the brightness 200 read at the
    // take-over is written as C9, and kept as 200.
    EXPECT_EQ(sent(kb, {0x07, 0x03, 0x01}, 4),
              (std::vector<Bytes>{{0x07, 0x03, 0x01, 0xFF}, {0x07, 0x03, 0x01, 0xC9}}));
    EXPECT_TRUE(kb.handedBack());
    EXPECT_EQ(kb.brightness(), 200);
    EXPECT_EQ(kb.effect(), 5);
    EXPECT_EQ(Keychron::noteUntil(), 0);
    EXPECT_FALSE(l->connected());
    EXPECT_EQ(kb.device()->openCount(), 0);
    EXPECT_EQ(log.count("已写回原色、区域表、灯效列表、亮度 200、切回原灯效 5(现在 5)"), 1);
}

// In black mode a frame's brightness is its brightest channel, written as
// that value plus one; below 8 no brightness goes out. The hand-back writes
// the brightness read at the take-over plus one, 255 staying 255.
TEST_F(KeychronLinkTest, BlackModeWritesEveryBrightnessPlusOne) {
    struct Case {
        uint8_t peak;
        uint8_t before;  // the keyboard's brightness at the take-over
        std::vector<Bytes> frame, handBack;
    };
    const Case cases[] = {
        {0x56, 200, {{0x07, 0x03, 0x01, 0x57}}, {{0x07, 0x03, 0x01, 0xC9}}},
        {8, 200, {{0x07, 0x03, 0x01, 0x09}}, {{0x07, 0x03, 0x01, 0xC9}}},
        {7, 200, {}, {}},
        {254, 255, {{0x07, 0x03, 0x01, 0xFF}}, {{0x07, 0x03, 0x01, 0xFF}}},
        {255, 0, {{0x07, 0x03, 0x01, 0xFF}}, {{0x07, 0x03, 0x01, 0x01}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.peak));
        auto kb = std::make_unique<SimKeychron>(*hid, SimKeychronProfile{.brightness = c.before});
        auto l = link();
        ASSERT_TRUE(l->send(frameWith({{0, {c.peak, 0, 0}}, {1, {0, 0, c.peak}}})));
        ASSERT_TRUE(l->black());
        EXPECT_EQ(sent(*kb, {0x07, 0x03, 0x01}, 4), c.frame);
        if (!c.frame.empty()) {
            EXPECT_EQ(kb->brightness(), c.frame[0][3] - 1) << "kept one below the value written";
        }
        kb->device()->clearReports();
        l->release();
        EXPECT_EQ(sent(*kb, {0x07, 0x03, 0x01}, 4), c.handBack);
        l.reset();
        kb->device()->unplug();
        clock.advance(10);
    }
}

TEST_F(KeychronLinkTest, QuitFromAnotherThreadGetsItsReplies) {
    SimKeychron kb(*hid, SimKeychronProfile{});
    auto l = link();
    ASSERT_TRUE(l->send(frameWith({{0, {255, 255, 255}}})));
    const int missBefore = l->miss();
    const double t0 = clock.now();
    // The quit path runs on a thread of its own while the player thread
    // (this one) runs no loop: the replies must reach the waiting thread.
    std::thread quitter([&] { l->quit(); });
    quitter.join();
    EXPECT_TRUE(kb.handedBack());
    EXPECT_EQ(l->miss(), missBefore);
    // No wait ran into its time-out: far less than one 0.3 s wait per command.
    EXPECT_LT(clock.now() - t0, 0.3);
    EXPECT_EQ(log.count("(现在 5)"), 1);
    // After quit no frame reaches the keyboard again.
    kb.device()->clearReports();
    clock.advance(5);
    EXPECT_FALSE(l->send(frameWith({{0, {255, 0, 0}}})));
    EXPECT_TRUE(kb.device()->outputs().empty());
}

TEST_F(KeychronLinkTest, FailedFrameKeepsTheFirstBackup) {
    SimKeychron kb(*hid, SimKeychronProfile{});
    auto l = link();
    ASSERT_TRUE(l->send(frameWith({{0, {255, 0, 0}}})));
    kb.device()->failWrites(HidResult::error, 1);
    EXPECT_FALSE(l->send(frameWith({{0, {0, 255, 0}}})));
    EXPECT_FALSE(l->connected());
    clock.advance(1.5);
    ASSERT_TRUE(l->send(frameWith({{0, {0, 0, 255}}})));
    // The keyboard now holds our colours and effect: not read as its own.
    EXPECT_EQ(kb.count(0xA8, 0x09), 12);
    EXPECT_EQ(kb.count(0xA8, 0x0E), 4);
    l->release();
    EXPECT_TRUE(kb.handedBack());
    EXPECT_EQ(kb.colours(), kb.initialColours());
    // A later take-over reads the keyboard afresh.
    clock.advance(1.5);
    ASSERT_TRUE(l->send(frameWith({{0, {0, 0, 255}}})));
    EXPECT_EQ(kb.count(0xA8, 0x09), 24);
}

TEST_F(KeychronLinkTest, ReleaseAfterAFailedFrameStillGivesTheKeyboardBack) {
    SimKeychron kb(*hid, SimKeychronProfile{});
    auto l = link();
    ASSERT_TRUE(l->send(frameWith({{0, {255, 0, 0}}})));
    kb.device()->failWrites(HidResult::error, 1);
    EXPECT_FALSE(l->send(frameWith({{0, {0, 255, 0}}})));
    l->release();
    EXPECT_TRUE(kb.handedBack());
}

TEST_F(KeychronLinkTest, UnchangedFramesAndFullRefresh) {
    SimKeychron kb(*hid, SimKeychronProfile{.version = "2.1.0-QV"});
    auto l = link();
    const Frame f = frameWith({{5, {10, 200, 30}}});
    ASSERT_TRUE(l->send(f));
    EXPECT_TRUE(l->perKeyV());
    EXPECT_FALSE(l->black());
    EXPECT_EQ(kb.count(0xA8, 0x0B), 0);
    EXPECT_EQ(kb.count(0xA8, 0x0C), 0);
    EXPECT_EQ(kb.effect(), 23);
    const size_t n0 = kb.device()->outputs().size();
    clock.advance(0.2);
    EXPECT_TRUE(l->send(f));
    EXPECT_EQ(kb.device()->outputs().size(), n0);  // skipped within 0.3 s
    clock.advance(0.2);
    EXPECT_TRUE(l->send(f));
    EXPECT_EQ(kb.device()->outputs().size(), n0);  // nothing changed, no refresh due
    const Frame g = frameWith({{5, {10, 200, 30}}, {20, {255, 255, 255}}});
    EXPECT_TRUE(l->send(g));
    const auto all = kb.device()->outputs();
    ASSERT_EQ(all.size(), n0 + 1);  // only the packet of LEDs 18..26
    EXPECT_EQ(Bytes(all.back().bytes.begin(), all.back().bytes.begin() + 4),
              (Bytes{0xA8, 0x0A, 18, 9}));
    clock.advance(1.1);
    EXPECT_TRUE(l->send(frameWith({{5, {10, 200, 31}}})));
    EXPECT_EQ(kb.device()->outputs().size(), n0 + 1 + 12);  // a full refresh
    // Per-key firmware shows dark keys dark, converted without the blue stand-in.
    EXPECT_EQ(kb.colours()[0 * 3 + 2], 0);
    EXPECT_EQ(Keychron::note(), Keychron::notePerKey());
}

// On per-key firmware a frame is twelve A8 0A colour packets of 9 LEDs, all
// of them once the second's full refresh is due. A quit that comes while the
// first of them (LEDs 0 to 8) is in the keyboard's write leaves out the other
// eleven, and the hand-back then writes all of its own: the twelve packets of
// the colours read at the take-over, A8 08 01 (the per-key type back),
// 07 03 02 05 (the effect back) and 08 03 02 (reads the effect).
TEST_F(KeychronLinkTest, AQuitDuringAFrameLeavesOutTheRestOfIt) {
    platform::WillTerminate::resetForTesting();
    SimKeychron kb(*hid, SimKeychronProfile{.version = "2.1.0-QV"});
    auto l = link();
    ASSERT_TRUE(l->send(frameWith({{5, {10, 200, 30}}})));
    ASSERT_FALSE(l->black());
    const size_t mark = kb.device()->outputs().size();
    clock.advance(1.1);
    const auto quit = testing_support::quitDuringAHeldFrame(
        *hid, "q6ultra", [&] { return l->send(frameWith({{5, {10, 200, 31}}})); },
        [&] { return kb.device()->openCount(); });
    testing_support::expectTheFrameCutShortForTheHandBack(quit, "q6ultra");

    std::vector<Bytes> got;
    const auto out = kb.device()->outputs();
    for (size_t i = mark; i < out.size(); ++i) {
        got.emplace_back(
            out[i].bytes.begin(),
            out[i].bytes.begin() + std::ptrdiff_t(std::min<size_t>(31, out[i].bytes.size())));
    }
    ASSERT_EQ(got.size(), 16u) << "one packet of the frame, then the hand-back's fifteen";
    // The packet on its way: LEDs 0 to 8, the first five of them black.
    Bytes head(got[0].begin(), got[0].begin() + 19);
    EXPECT_EQ(head, (Bytes{0xA8, 0x0A, 0, 9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    const Bytes orig = kb.initialColours();
    ASSERT_EQ(orig.size(), 108u * 3);
    for (size_t k = 0; k < 12; ++k) {
        Bytes want = {0xA8, 0x0A, uint8_t(9 * k), 9};
        want.insert(want.end(), orig.begin() + std::ptrdiff_t(27 * k),
                    orig.begin() + std::ptrdiff_t(27 * k + 27));
        EXPECT_EQ(got[1 + k], want) << "hand-back colours of LEDs from " << 9 * k;
    }
    auto starts = [](const Bytes& b) { return Bytes(b.begin(), b.begin() + 4); };
    EXPECT_EQ(starts(got[13]), (Bytes{0xA8, 0x08, 0x01, 0x00}));
    EXPECT_EQ(starts(got[14]), (Bytes{0x07, 0x03, 0x02, 0x05}));
    EXPECT_EQ(starts(got[15]), (Bytes{0x08, 0x03, 0x02, 0x00}));
    EXPECT_TRUE(kb.handedBack());
    EXPECT_EQ(kb.colours(), orig);
    EXPECT_EQ(kb.effect(), 5);
    EXPECT_EQ(kb.type(), 1);
    EXPECT_EQ(kb.device()->openCount(), 0);
    EXPECT_EQ(log.count("切回原灯效 5(现在 5)"), 1);
    platform::WillTerminate::resetForTesting();
}

// The statistics line of each window of 10 s: the rate, the time per
// frame's colours and the packets per frame, at most twelve lines.
TEST_F(KeychronLinkTest, EachWindowOfTenSecondsGivesAStatisticsLineUpToTwelve) {
    SimKeychron kb(*hid, SimKeychronProfile{});
    auto l = link();
    for (int i = 0; i < 140; ++i) {
        ASSERT_TRUE(l->send(frameWith({{i % 3, {uint8_t(i), 0, 0}}}))) << i;
        clock.advance(1.0);
    }
    std::vector<std::string> stats;
    for (const std::string& line : log.lines())
        if (line.find("10 秒统计") != std::string::npos) stats.push_back(line);
    // 140 s of frames: fourteen windows, twelve lines. The first window
    // counts the frame at its start too.
    const std::string tail =
        " 帧/秒,每帧推色平均 6.0ms、最长 6ms,平均每帧 12.0 包(没变的包不发),累计没回包 0 / "
        "失败 0;整帧(含熄灭用的区域表 / 亮度)平均 ";
    std::vector<std::string> want(12, "[q6ultra] 10 秒统计:1.0" + tail + "9.0ms,熄灭模式");
    want[0] = "[q6ultra] 10 秒统计:1.1" + tail + "6.5ms,熄灭模式";
    EXPECT_EQ(stats, want);
}

TEST_F(KeychronLinkTest, LegacyModeKeepsEffect23AndShowsDarkAsBlue) {
    SimKeychron kb(*hid, SimKeychronProfile{.mixed = std::nullopt, .effect = 23});
    auto l = link();
    ASSERT_TRUE(l->send(frameWith({{0, {255, 0, 0}}})));
    EXPECT_FALSE(l->black());
    EXPECT_EQ(kb.count(0x07, 0x03), 0);
    const auto c = kb.colours();
    EXPECT_EQ(Bytes(c.begin(), c.begin() + 6), (Bytes{0, 255, 255, 0xAA, 0xFF, 0xFF}));
    EXPECT_EQ(log.count("A8 0B 没回混合灯效信息,用老办法(暗处发深蓝)"), 1);
    l->release();
    EXPECT_EQ(kb.count(0x07, 0x03), 0);  // no effect switch either way, no brightness
    EXPECT_TRUE(kb.handedBack());
}

TEST_F(KeychronLinkTest, Refusals) {
    struct Case {
        SimKeychronProfile profile;
        std::string line;
    };
    const Case cases[] = {
        {SimKeychronProfile{.leds = 0}, "[q6ultra] A8 05 没回灯数(A8 05 00 00 00 00),不开始"},
        {SimKeychronProfile{.leds = 109},
         "[q6ultra] 灯数和这款键盘对不上(ISO / JIS 版还没做键位表),不开始"},
        {SimKeychronProfile{.protocol = 0},
         "[q6ultra] A0 没有 Keychron 回包(蓝牙 / 2.4G 连接收不到,要用 USB 线),不开始"},
    };
    for (const Case& c : cases) {
        testing_support::DriverLog caseLog;
        auto kb = std::make_unique<SimKeychron>(*hid, c.profile);
        auto l = link();
        EXPECT_FALSE(l->send(frameWith({})));
        EXPECT_TRUE(caseLog.has(c.line)) << c.line;
        EXPECT_EQ(kb->count(0xA8, 0x0A), 0);
        // Nothing more is tried for 10 s; the interface stays open.
        const size_t n = kb->device()->outputs().size();
        clock.advance(5);
        EXPECT_FALSE(l->send(frameWith({})));
        EXPECT_EQ(kb->device()->outputs().size(), n);
        EXPECT_TRUE(l->connected());
        l.reset();
        kb->device()->unplug();
        clock.advance(10);
    }
}

TEST_F(KeychronLinkTest, ColourBackupFailureRefusesBeforeWriting) {
    SimKeychron kb(*hid, SimKeychronProfile{});
    kb.refuse(0xA8, 0x09);
    auto l = link();
    EXPECT_FALSE(l->send(frameWith({})));
    EXPECT_TRUE(log.has("[q6ultra] A8 09 读逐键颜色失败(起 0),没法备份,不开始"));
    EXPECT_EQ(kb.count(0xA8, 0x0A), 0);
    EXPECT_EQ(kb.count(0x07, 0x03), 0);
    EXPECT_FALSE(l->hasBackup());
}

TEST_F(KeychronLinkTest, SilentKeyboardAndUnplug) {
    SimKeychron kb(*hid, SimKeychronProfile{});
    kb.setAnswering(false);
    auto l = link();
    EXPECT_FALSE(l->send(frameWith({})));
    EXPECT_EQ(log.count("A0 没有 Keychron 回包"), 1);
    kb.setAnswering(true);
    clock.advance(10.5);
    ASSERT_TRUE(l->send(frameWith({{0, {255, 0, 0}}})));
    // Pulled out: the frame fails, the next ones wait for the keyboard.
    kb.device()->unplug();
    clock.advance(0.5);
    EXPECT_FALSE(l->send(frameWith({{0, {0, 255, 0}}})));
    EXPECT_FALSE(l->connected());
    clock.advance(1.5);
    EXPECT_FALSE(l->send(frameWith({{0, {0, 255, 0}}})));
    EXPECT_EQ(log.count("找不到 / 打不开灯光接口"), 1);
    kb.device()->plug();
    clock.advance(1.5);
    ASSERT_TRUE(l->send(frameWith({{0, {0, 255, 0}}})));
    l->release();
    EXPECT_TRUE(kb.handedBack());
}

TEST_F(KeychronLinkTest, Whitelist) {
    struct Case {
        Bytes cmd;
        bool ok;
    };
    const Case cases[] = {
        {{}, false},
        {{0x04, 3, 7, 23}, true},
        {{0x04, 4, 0, 0}, false},
        {{0x04, 0, 8, 0}, false},
        {{0x04, 0, 0, 24}, false},
        {{0x07, 3, 1, 9}, true},
        {{0x07, 3, 3, 0}, false},
        {{0x07, 2, 1, 0}, false},
        {{0x08, 3}, true},
        {{0x08, 2, 1}, false},
        {{0xA0}, true},
        {{0xA0, 0}, false},
        {{0xA8, 0x05}, true},
        {{0xA8, 0x0C, 0, 28}, true},
        {{0xA8, 0x0D, 0, 2, 1, 0}, true},
        {{0xA8, 0x0D, 0, 2, 1, 2}, false},
        {{0xA8, 0x0D, 0, 29}, false},
        {{0xA8, 0x0E, 1, 0, 3}, true},
        {{0xA8, 0x0E, 2, 0, 3}, false},
        {{0xA8, 0x0F, 0, 3, 2, 23, 0, 0, 0, 0, 0, 0, 0, 19, 0, 0, 0, 0, 0, 0, 0}, true},
        {{0xA8, 0x0F, 0, 3, 2, 24, 0, 0, 0, 0, 0, 0, 0, 19, 0, 0, 0, 0, 0, 0, 0}, false},
        {{0xA8, 0x0F, 0, 4, 2, 23, 0, 0, 0, 0, 0, 0, 0, 19, 0, 0, 0, 0, 0, 0, 0}, false},
        {{0xA8, 0x10}, false},
        {{0xA9}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Keychron::allowed(c.cmd), c.ok) << ::testing::PrintToString(c.cmd);
}

TEST_F(KeychronLinkTest, FirmwareLedTableRemapsKeys) {
    SimKeychronProfile profile;
    // The firmware numbers by the layout, but swaps Esc and F1 and has no LED at PrtSc.
    std::vector<std::vector<int>> table(6, std::vector<int>(20, 255));
    for (const auto& k : Keychron::q6ansi()) table[size_t(k.row)][size_t(k.col)] = k.led;
    table[0][0] = 1;
    table[0][1] = 0;
    table[0][14] = 255;
    profile.table = table;
    SimKeychron kb(*hid, profile);
    auto l = link();
    ASSERT_TRUE(l->send(frameWith({{0, {255, 0, 0}}, {13, {0, 255, 0}}})));
    EXPECT_EQ(l->remap(), (std::map<int, int>{{0, 1}, {1, 0}}));
    EXPECT_EQ(log.count("灯号表和源码不一致 3 处,按固件的走:Esc RC(0,0) 源码 0 固件 1;F1 RC(0,1) "
                        "源码 1 固件 0;PrtSc RC(0,14) 源码 13 固件 无"),
              1);
    const auto c = kb.colours();
    // Esc's red goes to firmware LED 1; PrtSc keeps its own number.
    EXPECT_EQ(Bytes(c.begin() + 3, c.begin() + 6), (Bytes{0, 255, 255}));
    EXPECT_EQ(Bytes(c.begin() + 39, c.begin() + 42), (Bytes{85, 255, 255}));
}

TEST_F(KeychronLinkTest, ByCodeMatching) {
    SimKeychronProfile profile{.pid = 0x0B50, .product = "Keychron Z5 Ultra", .leds = 101};
    std::vector<std::vector<int>> table(6, std::vector<int>(20, 255));
    for (const auto& k : Keychron::z5ansi()) {
        table[size_t(k.row)][size_t(k.col)] = k.led;
        if (k.code > 0) profile.keyCodes[{k.row, k.col}] = k.code;
    }
    // The firmware has Esc and ` swapped in its matrix: codes follow the keys.
    std::swap(profile.keyCodes[{0, 0}], profile.keyCodes[{1, 0}]);
    profile.table = table;
    SimKeychron kb(*hid, profile);
    auto l = link("z5ultra");
    ASSERT_TRUE(l->send(frameWith({{0, {255, 0, 0}}})));
    // Esc (source LED 0) lands on the LED whose position reports Escape.
    EXPECT_EQ(l->byCodeMap().at(0), 17);
    EXPECT_EQ(l->byCodeMap().at(17), 0);
    EXPECT_EQ(l->byCodeMap().size(), 101u);
    const auto c = kb.colours();
    EXPECT_EQ(Bytes(c.begin() + 17 * 3, c.begin() + 18 * 3), (Bytes{0, 255, 255}));
}

TEST_F(KeychronLinkTest, ReceiverGivesWayToTheCable) {
    SimKeychron rx(
        *hid, SimKeychronProfile{.pid = 0xD028, .product = "Keychron Ultra-Link 8K", .leds = 101});
    auto l = link("z5ultra-24g");
    ASSERT_TRUE(l->send(frameWith({{0, {255, 0, 0}}})));
    SimKeychron cable(
        *hid, SimKeychronProfile{.pid = 0x0B50, .product = "Keychron Z5 Ultra", .leds = 101});
    clock.advance(2.5);
    EXPECT_FALSE(l->send(frameWith({{0, {0, 255, 0}}})));
    EXPECT_TRUE(log.has("[z5ultra-24g] 插着有线的 Z5,接收器这块让出来"));
    EXPECT_TRUE(rx.handedBack());
    clock.advance(2.5);
    EXPECT_FALSE(l->send(frameWith({{0, {0, 255, 0}}})));
    EXPECT_EQ(cable.device()->opensEver(), 0);
}

}  // namespace
}  // namespace ovik
