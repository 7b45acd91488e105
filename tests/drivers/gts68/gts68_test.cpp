// The GTS68 boards: HSV conversion and packets byte for byte, the whitelist,
// and the link against its simulated keyboard from external control to the
// hand-back (release and quit), with changed-packet skipping, the full
// refresh, missing echoes, write errors and refusals; the catalogue entries.
#include "drivers/gts68/gts68_link.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "app/board_list.h"
#include "drivers/driver_log.h"
#include "drivers/gts68/gts68_catalog.h"
#include "drivers/gts68/sim/sim_gts68.h"
#include "drivers/held_exchange.h"
#include "platform/files/settings.h"
#include "platform/threads/clock.h"
#include "platform/hid/sim_hid.h"
#include "platform/session/will_terminate.h"
#include "sim/fake_link_time.h"

namespace ovik {
namespace {

using platform::FakeClock;
using platform::HidResult;
using platform::SimHid;
using sim::SimGts68;
using Bytes = std::vector<uint8_t>;
using Hsv = std::array<uint8_t, 3>;

// Fills a frame with bytes that are easy to tell apart. 13 is odd, so a byte value comes back only
// after 256 positions, and the next seed moves every byte by 29 modulo 256. With seed 1, bytes 0,
// 1 and 2 are 34, 47 and 60. Tests that count changed packets rely on successive seeds giving
// different colours.
Frame distinct(int seed) {
    Frame f(kFrameBytes);
    for (size_t i = 0; i < f.size(); ++i) f[i] = uint8_t(i * 13 + size_t(seed) * 29 + 5);
    return f;
}

// Hue runs over one byte and not over 360 degrees: a third of the circle is 85, two thirds 170.
// Grey tones have no hue or saturation, so white keeps only its value and black is all zero.
TEST(Gts68Codec, HsvOfPrimaries) {
    EXPECT_EQ(GTS68::hsv(255, 0, 0), (Hsv{0, 255, 255}));
    EXPECT_EQ(GTS68::hsv(0, 255, 0), (Hsv{85, 255, 255}));
    EXPECT_EQ(GTS68::hsv(0, 0, 255), (Hsv{170, 255, 255}));
    EXPECT_EQ(GTS68::hsv(255, 255, 255), (Hsv{0, 0, 255}));
    EXPECT_EQ(GTS68::hsv(0, 0, 0), (Hsv{0, 0, 0}));
}

TEST(Gts68Codec, PacketsOfAFrame) {
    const Frame f = distinct(1);
    const auto p = GTS68::packets(f);
    ASSERT_EQ(p.size(), 16u);
    EXPECT_EQ(p[1][0], 0x5F);
    EXPECT_EQ(p[1][1], 0);
    EXPECT_EQ(p[1][2], 9);
    // Bytes 1 and 2 hold the first LED, high byte first, and byte 3 the number of LEDs; the
    // colours start at byte 4. LED 10 is the second in this packet, so its colour is at 4 + 3 = 7
    // and comes from frame bytes 30 to 32.
    EXPECT_EQ(p[1][3], 9);
    const auto led10 = GTS68::hsv(f[30], f[31], f[32]);
    EXPECT_EQ(Hsv({p[1][7], p[1][8], p[1][9]}), led10);
    const auto& last = p[15];
    EXPECT_EQ(last[1], 0x00);
    // 0x87 is 135, or 15 * 9. Only LEDs 135 to 139 are left for this packet, so its colours end at
    // 4 + 3 * 5 = 19 and the rest is padding.
    EXPECT_EQ(last[2], 0x87);
    EXPECT_EQ(last[3], 5);
    EXPECT_TRUE(std::all_of(last.begin() + 19, last.end(), [](uint8_t b) { return b == 0; }));
    // LEDs 128 to 139 are black (past a 384-byte frame); extra LEDs show
    // their owners.
    for (int led = 128; led < 140; ++led) {
        // LED 130, for example, is in packet 14 at place 4, so its colour starts at byte 16.
        const auto& q = p[size_t(led / 9)];
        const size_t at = size_t(4 + 3 * (led % 9));
        EXPECT_EQ(Hsv({q[at], q[at + 1], q[at + 2]}), (Hsv{0, 0, 0})) << led;
    }
    for (const auto& [led, owner] : GTS68::map().extra) {
        const auto& q = p[size_t(led / 9)];
        const size_t at = size_t(4 + 3 * (led % 9));
        // The colour is looked up at the owner's place in the frame; the extra LED's own three
        // bytes are not used.
        const size_t o = size_t(3 * owner);
        EXPECT_EQ(Hsv({q[at], q[at + 1], q[at + 2]}), GTS68::hsv(f[o], f[o + 1], f[o + 2]));
    }
    // The link refuses packets that are not on the whitelist, so one rejected here could never
    // reach the keyboard.
    for (const auto& q : p) EXPECT_TRUE(GTS68::allowed(q));
}

TEST(Gts68Codec, AnEchoMatchesTheRequestsFirstFourBytes) {
    const auto in = GTS68::control(true);
    Bytes echo(in.begin(), in.end());
    EXPECT_TRUE(GTS68::echoes(in, echo));
    echo.resize(4);
    EXPECT_TRUE(GTS68::echoes(in, echo));  // nothing past byte 3 is read
    Bytes other(in.begin(), in.end());
    // This byte is the last one compared, so flipping a single bit in it must break the match.
    other[3] ^= 0x01;
    for (size_t i = 4; i < other.size(); ++i) other[i] = 0xEE;
    EXPECT_FALSE(GTS68::echoes(in, other));
    other = Bytes(in.begin(), in.end());
    other[0] = 0x6B;
    EXPECT_FALSE(GTS68::echoes(in, other));
    // Three matching bytes are one short of the four that are compared; the length has to be
    // checked before they are read.
    EXPECT_FALSE(GTS68::echoes(in, Bytes(in.begin(), in.begin() + 3)));  // too short
    EXPECT_FALSE(GTS68::echoes(in, Bytes{}));
}

TEST(Gts68Codec, WhitelistRefusals) {
    auto p = GTS68::packets(distinct(1))[0];
    const auto refused = [](GTS68::Packet q) { return !GTS68::allowed(q); };
    auto a = p;
    a[2] = 10;  // first LED not a multiple of 9
    EXPECT_TRUE(refused(a));
    a = p;
    // Counts of 0 and 10 are the values just outside the permitted 1 to 9.
    a[3] = 0;
    EXPECT_TRUE(refused(a));
    a = p;
    a[3] = 10;
    EXPECT_TRUE(refused(a));
    a = GTS68::packets(distinct(1))[15];
    a[3] = 6;  // 135 + 6 > 140
    EXPECT_TRUE(refused(a));
    // A control request is its command followed by zeros, so one set byte in the tail makes it
    // invalid.
    a = GTS68::control(true);
    a[5] = 1;
    EXPECT_TRUE(refused(a));
    EXPECT_FALSE(GTS68::allowed(Bytes(31, 0)));
    EXPECT_TRUE(GTS68::allowed(GTS68::control(false)));
}

class Gts68LinkTest : public testing::Test {
  protected:
    void SetUp() override {
        // What a hand-back owes is kept in the settings: each test its own.
        platform::installSettings(platform::makeMemorySettings());
        // Reset before and after the test, so that a quit posted by one test does not carry over
        // into the next.
        platform::WillTerminate::resetForTesting();
    }
    void TearDown() override { platform::WillTerminate::resetForTesting(); }
    // The clock is declared first because the HID service and the link time are built on it;
    // members are initialised in this order and destroyed in reverse.
    FakeClock clock;
    std::shared_ptr<SimHid> hid = SimHid::create(clock);
    // A link is given no HID service of its own, so the simulated one has to be installed for as
    // long as the test runs.
    platform::ScopedHidService use{hid};
    std::shared_ptr<sim::FakeLinkTime> time = std::make_shared<sim::FakeLinkTime>(clock);
    testing_support::DriverLog log;
};

TEST_F(Gts68LinkTest, ExternalControlChangedPacketsAndHandBack) {
    SimGts68 kb(*hid, {});
    GTS68Link link(0xAB17, "gts68", time);
    Frame f = distinct(2);
    ASSERT_TRUE(link.send(f));
    const auto out = kb.device()->outputs();
    // One 6A and then sixteen 5F packets: the first frame has nothing to be compared with and goes
    // out whole.
    ASSERT_EQ(out.size(), 17u);
    const auto enter = GTS68::control(true);
    EXPECT_EQ(out[0].bytes, Bytes(enter.begin(), enter.end()));
    EXPECT_TRUE(kb.external());
    EXPECT_TRUE(log.has(
        "[gts68] 已进入外部控制模式(6A);5F HSV 每包 9 颗 × 16 包,每包等回显;停止发 6B 恢复"));
    for (const KeySlot& k : GTS68::map().keys) {
        const size_t led = size_t(k.slot);
        EXPECT_EQ(kb.hsvAt(led), GTS68::hsv(f[3 * led], f[3 * led + 1], f[3 * led + 2])) << k.name;
    }

    // 0.04 s is just over the 1/30 s frame limit, so what holds the packets back here is the
    // comparison and not the rate.
    clock.advance(0.04);
    ASSERT_TRUE(link.send(f));
    EXPECT_EQ(kb.device()->outputs().size(), 17u) << "nothing changed";
    clock.advance(0.04);
    f[30] ^= 0x80;  // LED 10
    ASSERT_TRUE(link.send(f));
    const auto more = kb.device()->outputs();
    ASSERT_EQ(more.size(), 18u);
    // LED 10 belongs to the packet whose first LED is 9; the other fifteen are unchanged and stay
    // unsent.
    EXPECT_EQ(more.back().bytes[2], 9);
    clock.advance(0.01);
    f[33] ^= 0x80;
    ASSERT_TRUE(link.send(f));
    EXPECT_EQ(kb.device()->outputs().size(), 18u) << "less than 1/30 s: skipped";
    // The change to LED 11 that came too early is not lost: it goes out with this full refresh, 18
    // + 16 = 34.
    clock.advance(3.1);
    ASSERT_TRUE(link.send(f));
    EXPECT_EQ(kb.device()->outputs().size(), 34u) << "all 16 again after 3 s";

    // Unlike a write error, stopping writes 6B without closing the interface, so the next frame
    // needs a new 6A but no new open.
    link.stopped();
    EXPECT_TRUE(kb.handedBack());
    EXPECT_TRUE(log.has("[gts68] 已发 6B,恢复原灯效"));
    EXPECT_TRUE(link.connected()) << "the device stays open";
    clock.advance(0.1);
    ASSERT_TRUE(link.send(f));
    EXPECT_TRUE(kb.external()) << "taken over again with 6A";
    EXPECT_EQ(kb.strange(), 0);
}

// The statistics line of every window of 10 s: frames, packets, the time
// per frame and the echoes missed so far.
TEST_F(Gts68LinkTest, EveryWindowOfTenSecondsGivesAStatisticsLine) {
    SimGts68 kb(*hid, {});
    GTS68Link link(0xAB17, "gts68", time);
    for (int i = 0; i < 35; ++i) {
        ASSERT_TRUE(link.send(distinct(i))) << i;
        clock.advance(1.0);
    }
    // Successive seeds change packets 0 to 14, while packet 15 stays black and goes out only with
    // the refresh every 3 s. Frames 0 to 10 hold four refreshes (0, 3, 6, 9): 11 * 15 + 4 = 169
    // packets. The next ten hold three, giving 153, and the ten after that four, giving 154. At 1
    // ms per packet, 169 / 11 is the 15.4 ms average. The last four frames fall in an unfinished
    // window and give no line.
    std::vector<std::string> stats;
    for (const std::string& line : log.lines())
        if (line.find("10 秒统计") != std::string::npos) stats.push_back(line);
    // The first window counts the frame at its start too.
    EXPECT_EQ(stats, (std::vector<std::string>{
                         "[gts68] 10 秒统计:11 帧 169 包,每帧发送平均 15.4ms、最长 16.0ms,没回显累计 0 次",
                         "[gts68] 10 秒统计:10 帧 153 包,每帧发送平均 15.3ms、最长 16.0ms,没回显累计 0 次",
                         "[gts68] 10 秒统计:10 帧 154 包,每帧发送平均 15.4ms、最长 16.0ms,没回显累计 0 次",
                     }));
}

TEST_F(Gts68LinkTest, ReleaseWithoutExternalControlWritesNothing) {
    SimGts68 kb(*hid, {});
    GTS68Link link(0xAB17, "gts68", time);
    // No frame was sent, so no 6A is outstanding and there is nothing for a 6B to undo.
    link.release();
    EXPECT_TRUE(kb.device()->outputs().empty());
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(Gts68LinkTest, ASilentKeyboardIsStreamedAnywayAndCounted) {
    SimGts68 kb(*hid, {.echo = false});
    GTS68Link link(0xAB17, "gts68", time);
    ASSERT_TRUE(link.send(distinct(1)));
    EXPECT_TRUE(log.has("[gts68] 6A(进入外部控制)没收到回显,照样往下发"));
    // The unanswered 6A has its own log line and is not in this count, which covers the sixteen 5F
    // packets.
    EXPECT_EQ(link.timeouts(), 16);
    EXPECT_EQ(log.count("5F 没收到回显(累计 "), 1);
    for (int i = 0; i < 30; ++i) {
        clock.advance(0.04);
        ASSERT_TRUE(link.send(distinct(2 + i)));
    }
    EXPECT_GE(link.timeouts(), 400);
    EXPECT_TRUE(log.has("[gts68] 5F 没收到回显(累计 200 次)"));
    EXPECT_TRUE(log.has("[gts68] 5F 没收到回显(累计 400 次)"));
    // One line for the first miss and one for every full 200. 31 frames of at most 16 packets give
    // no more than 496 misses, so 496 / 200 = 2 and three lines in all.
    EXPECT_EQ(log.count("5F 没收到回显(累计 "), 1 + link.timeouts() / 200);
}

TEST_F(Gts68LinkTest, WriteErrorClosesAndReopensOnlyAfterTwoSeconds) {
    SimGts68 kb(*hid, {});
    GTS68Link link(0xAB17, "gts68", time);
    ASSERT_TRUE(link.send(distinct(1)));
    kb.device()->failWrites(HidResult::error, 1);
    clock.advance(0.04);
    EXPECT_FALSE(link.send(distinct(2)));
    EXPECT_TRUE(log.has("[gts68] 发送失败 EIO(输入输出错误),断开重连"));
    EXPECT_FALSE(link.connected());
    // Only one write was set to fail, so it is the two-second gap that refuses this frame. The
    // open count of 2 at the end shows that no open was tried here.
    EXPECT_FALSE(link.send(distinct(2)));
    clock.advance(2.1);
    ASSERT_TRUE(link.send(distinct(2)));
    EXPECT_EQ(kb.device()->opensEver(), 2);
}

// A quit that comes while the first of a frame's sixteen packets is in the
// keyboard's write leaves out the other fifteen and their echo waits: 6B
// follows that packet at once.
TEST_F(Gts68LinkTest, AQuitDuringAFrameLeavesOutTheRestOfIt) {
    SimGts68 kb(*hid, {});
    GTS68Link link(0xAB17, "gts68", time);
    ASSERT_TRUE(link.send(distinct(2)));
    ASSERT_EQ(kb.device()->outputs().size(), 17u);
    // Past the 3 s refresh all sixteen packets are due, including the black last one that would
    // otherwise be skipped.
    clock.advance(3.1);
    Frame blue(kFrameBytes, 0);
    for (size_t i = 2; i < blue.size(); i += 3) blue[i] = 255;
    const auto quit = testing_support::quitDuringAHeldFrame(
        *hid, "gts68", [&] { return link.send(blue); },
        [&] { return kb.device()->openCount(); });
    testing_support::expectTheFrameCutShortForTheHandBack(quit, "gts68");

    const auto out = kb.device()->outputs();
    // 17 from the first frame, one blue packet and the 6B make 19.
    ASSERT_EQ(out.size(), 19u) << "the packet on its way, then 6B";
    // LEDs 0..8, blue as HSV AA FF FF.
    Bytes first = {0x5F, 0x00, 0x00, 9};
    for (int i = 0; i < 9; ++i) first.insert(first.end(), {0xAA, 0xFF, 0xFF});
    // The header and nine colours take 4 + 27 = 31 bytes; the remainder of the packet is zero.
    first.resize(out[17].bytes.size(), 0);
    EXPECT_EQ(out[17].bytes, first);
    const auto back = GTS68::control(false);
    EXPECT_EQ(out[18].bytes, Bytes(back.begin(), back.end()));
    EXPECT_EQ(out[18].bytes[0], 0x6B);
    EXPECT_FALSE(kb.external());
    EXPECT_TRUE(kb.handedBack());
    EXPECT_EQ(kb.strange(), 0);
}

TEST_F(Gts68LinkTest, QuitLeavesExternalControlAndNoFrameFollows) {
    SimGts68 kb(*hid, {});
    // The link is made before its keyboard exists, which works because the interface is looked for
    // when a frame is sent.
    GTS68Link link(0xAB18, "gts68pro", time);
    sim::SimGts68 pro(*hid, {.pid = 0xAB18});
    ASSERT_TRUE(link.send(distinct(1)));
    EXPECT_TRUE(pro.external());
    // Nobody calls release() here: the link reacts to the quit itself, and the 6B is written by
    // the time post() returns.
    platform::WillTerminate::post();
    EXPECT_TRUE(pro.handedBack());
    // One second is well past the frame limit, so the refusal below comes from the quit and not
    // from the rate.
    clock.advance(1);
    EXPECT_FALSE(link.send(distinct(2)));
    EXPECT_FALSE(pro.external());
    EXPECT_EQ(kb.device()->opensEver(), 0) << "only the PRO's interface";
}

TEST_F(Gts68LinkTest, RefusedRequestsAndAMissingKeyboard) {
    GTS68Link link(0xAB17, "gts68", time);
    EXPECT_FALSE(link.send(distinct(1)));
    EXPECT_TRUE(log.has("[gts68] 找不到 / 打不开灯光接口(36F9:AB17 0xFF60 / 0x61,要插线)"));
    SimGts68 kb(*hid, {});
    // The failed search starts the same two-second gap as a write error, so the newly plugged
    // keyboard is tried only after it.
    clock.advance(2.1);
    ASSERT_TRUE(link.send(distinct(1)));
    // Cleared after the take-over, so that an empty list below speaks for the two refused requests
    // alone.
    kb.device()->clearReports();
    GTS68::Packet bad = GTS68::packets(distinct(1))[0];
    bad[2] = 4;
    EXPECT_EQ(link.req(bad, 0.06), std::nullopt);
    // The right command with the wrong length is refused too; the log shows just the three bytes
    // there are.
    EXPECT_EQ(link.req(Bytes{0x6A, 0, 0}, 0.06), std::nullopt);
    EXPECT_TRUE(kb.device()->outputs().empty());
    EXPECT_TRUE(log.has("[gts68] 拦下不在白名单的包 5F 00 04 09"));
    EXPECT_TRUE(log.has("[gts68] 拦下不在白名单的包 6A 00 00"));
}

TEST(Gts68Catalogue, EntriesAndPlaces) {
    // This test has no fixture to reset the quit state, yet it makes links, so it does so itself
    // at both ends.
    platform::WillTerminate::resetForTesting();
    const auto& list = catalog::gts68();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0]->id, "gts68");
    EXPECT_EQ(list[0]->title, "GTS68 · 测试");
    EXPECT_EQ(list[0]->pid, 0xAB17);
    EXPECT_EQ(list[0]->prefix, "lights.gts68.");
    EXPECT_EQ(list[1]->id, "gts68pro");
    EXPECT_EQ(list[1]->title, "GTS68 PRO · 测试");
    EXPECT_EQ(list[1]->pid, 0xAB18);
    EXPECT_EQ(list[1]->prefix, "lights.gts68pro.");
    for (const auto& b : list) {
        EXPECT_EQ(b->vid, 0x36F9);
        EXPECT_EQ(b->leds, 140);
        EXPECT_EQ(b->nkroID, -1);
        EXPECT_EQ(b->baseKeys, GTS68::map().keys);
        EXPECT_NE(dynamic_cast<GTS68Link*>(b->makeLink().get()), nullptr);
    }
    EXPECT_EQ(GTS68::map().keys.size(), 68u);
    const auto boards = lightBoards();
    // An id that is not listed gives boards.size(). The checks below still catch this: were both
    // GTS68 entries missing, their places would be equal and not one apart.
    const auto at = [&](const std::string& id) {
        return std::find_if(boards.begin(), boards.end(),
                            [&](const auto& x) { return x->id == id; }) -
               boards.begin();
    };
    EXPECT_GT(at("gts68"), at("smart875via-b"));
    EXPECT_EQ(at("gts68pro"), at("gts68") + 1);
    EXPECT_LT(at("gts68pro"), at("asus-azoth"));
    platform::WillTerminate::resetForTesting();
}

}  // namespace
}  // namespace ovik
