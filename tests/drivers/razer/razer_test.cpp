// The Razer V3 Pro TKL: reports and the whitelist byte for byte, frames and
// the restore report, and the link against its simulated keyboard from the
// transaction-id probe to the give-back; the catalogue entry.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/board_list.h"
#include "drivers/catalogue_sim.h"
#include "drivers/common/template_map.h"
#include "drivers/driver_log.h"
#include "drivers/razer/razer_catalog.h"
#include "drivers/razer/razer_link.h"
#include "drivers/razer/sim/sim_razer.h"
#include "drivers/held_exchange.h"
#include "platform/threads/clock.h"
#include "platform/files/settings.h"
#include "platform/hid/sim_hid.h"
#include "platform/session/will_terminate.h"
#include "sim/fake_link_time.h"
#include "sim/sim_board.h"

namespace ovik {
namespace {

using platform::FakeClock;
using platform::HidResult;
using platform::SimHid;
using sim::SimRazer;
using Bytes = std::vector<uint8_t>;

Bytes args(std::initializer_list<uint8_t> a) {
    return Bytes(a);
}

TEST(RazerCodec, CheckBytesAndTheRowReport) {
    const Bytes none;
    // packet takes tid, class, id and size in that order, then the arguments. The check covers
    // bytes 2 to 87, so the tid at byte 1 has no part in it: here 16 ^ 82 = 94, and below 0C ^ 0F
    // ^ 82 ^ 01 ^ 05 = 85.
    EXPECT_EQ(RazerKb::packet(0x1F, 0x00, 0x82, 0x16, none)[88], 0x94);
    EXPECT_EQ(RazerKb::packet(0x1F, 0x0F, 0x82, 0x0C, args({1, 5}))[88], 0x85);
    EXPECT_EQ(RazerKb::packet(0x1F, 0x0F, 0x02, 0x0C, args({0, 0, 8}))[88], 0x09);
    // An empty frame still gives seven reports, with black colours. In row 2 below, size 47 hex is
    // 71: five argument bytes and 22 columns of three. Byte 12 is the last column, 21, and 47 ^ 0F
    // ^ 03 ^ 02 ^ 15 = 5C.
    const auto rows = RazerKb::frame(0x3F, Bytes{}, {});
    ASSERT_EQ(rows.size(), 7u);
    Bytes want(90, 0);
    want[1] = 0x3F;
    want[5] = 0x47;
    want[6] = 0x0F;
    want[7] = 0x03;
    want[10] = 0x02;
    want[12] = 0x15;
    want[88] = 0x5C;
    EXPECT_EQ(rows[2], want);
    for (const auto& r : rows) EXPECT_TRUE(RazerKb::allowed(r));
}

// Positions run 22 to a row, so position 128 is row 5, column 18 (5 * 22 + 18). Its colour starts
// at 13 + 18 * 3, past eight header bytes and five arguments. A 396-byte frame fills 132
// positions, a 384-byte one stops after 127.
TEST(RazerCodec, FramePositionsAndExtraLeds) {
    Frame f(396, 0);
    for (size_t i = 0; i < f.size(); ++i) f[i] = uint8_t(i + 1);
    const auto full = RazerKb::frame(0x1F, f, {});
    EXPECT_EQ(full[5][13 + 18 * 3], f[3 * 128]) << "position 128 set by a 396-byte frame";
    Frame small(384, 0);
    small[3 * 5] = 9;  // slot 5 lit; LED 7 black, LED 8 lit
    small[3 * 8] = 4;
    // A pair is an LED and the slot that lends it a colour. Slot 5 is lit, so LED 128 would show 9
    // if a pair could reach past the end of a 384-byte frame.
    const auto r = RazerKb::frame(0x1F, small, {{7, 5}, {8, 5}, {128, 5}, {-1, 5}});
    EXPECT_EQ(r[0][13 + 7 * 3], 9) << "a black LED takes the slot's colour";
    EXPECT_EQ(r[0][13 + 8 * 3], 4) << "a lit LED keeps its own";
    EXPECT_EQ(r[5][13 + 18 * 3], 0) << "positions past a 384-byte frame stay black";
}

TEST(RazerCodec, WhitelistRefusals) {
    const auto good = RazerKb::frame(0x1F, Bytes{}, {});
    // Recomputes the check byte after a change, so that the report is refused for the changed byte
    // and not for a stale check.
    const auto fix = [](Bytes b) {
        uint8_t x = 0;
        for (size_t i = 2; i <= 87; ++i) x ^= b[i];
        b[88] = x;
        return b;
    };
    // Rows end at 5 and columns at 21, and bytes beyond the size or the last column must be zero.
    // With size 6 the arguments end at byte 13, so the 1 at byte 14 is refused; with columns 0 to
    // 0 the colours end at byte 15, so the 4 at byte 16 is.
    std::vector<std::pair<const char*, Bytes>> refused = {
        {"89 bytes", Bytes(good[0].begin(), good[0].end() - 1)},
        {"tid 1E", fix([&] {
             Bytes b = good[0];
             b[1] = 0x1E;
             return b;
         }())},
        {"check byte",
         [&] {
             Bytes b = good[0];
             b[88] ^= 1;
             return b;
         }()},
        {"stored", RazerKb::packet(0x1F, 0x0F, 0x02, 0x0C, args({1, 0, 8}))},
        {"effect 6", RazerKb::packet(0x1F, 0x0F, 0x02, 0x06, args({0, 0, 6}))},
        {"effect 9", RazerKb::packet(0x1F, 0x0F, 0x02, 0x06, args({0, 0, 9}))},
        {"effect 2 size 7", RazerKb::packet(0x1F, 0x0F, 0x02, 0x07, args({0, 0, 2}))},
        {"past the size", RazerKb::packet(0x1F, 0x0F, 0x02, 0x06, args({0, 0, 0, 0, 0, 0, 1}))},
        {"row 6", RazerKb::packet(0x1F, 0x0F, 0x03, 0x47, args({0, 0, 6, 0, 21}))},
        {"column 22", RazerKb::packet(0x1F, 0x0F, 0x03, 0x47, args({0, 0, 1, 0, 22}))},
        {"first after last", RazerKb::packet(0x1F, 0x0F, 0x03, 0x47, args({0, 0, 1, 5, 4}))},
        {"colour past the last column",
         RazerKb::packet(0x1F, 0x0F, 0x03, 0x47, args({0, 0, 1, 0, 0, 1, 2, 3, 4}))},
        {"class 0 id 81", RazerKb::packet(0x1F, 0x00, 0x81, 0x16, Bytes{})},
    };
    Bytes longer = good[0];
    longer.push_back(0);
    refused.push_back({"91 bytes", longer});
    for (const auto& [what, b] : refused) EXPECT_FALSE(RazerKb::allowed(b)) << what;
}

// Builds a keyboard's answer to the stored-effect query. The parameters hold their own index, so a
// copy shifted by one byte shows: with size 9, bytes 11 to 16 hold 11 to 16.
Bytes reply(uint8_t effect, uint8_t size) {
    Bytes r(90, 0);
    r[0] = 0x02;
    r[5] = size;
    r[6] = 0x0F;
    r[7] = 0x82;
    r[8] = 0x01;
    r[9] = 0x05;
    r[10] = effect;
    for (size_t i = 11; i < 8 + size_t(size); ++i) r[i] = uint8_t(i);
    return r;
}

TEST(RazerCodec, RestorePackets) {
    // The restore report is the answer turned into a set effect: byte 8 goes from 1 to 0, so that
    // nothing is stored, and bytes 9 to 16 are carried over.
    const auto one = RazerKb::restorePacket(0x1F, reply(1, 9));
    ASSERT_TRUE(one);
    EXPECT_EQ((*one)[5], 9);
    EXPECT_EQ((*one)[8], 0x00);
    const Bytes r = reply(1, 9);
    EXPECT_EQ(Bytes(one->begin() + 9, one->begin() + 17), Bytes(r.begin() + 9, r.begin() + 17));
    EXPECT_FALSE(RazerKb::restorePacket(0x1F, reply(2, 7))) << "effect 2 has three sizes";
    // The answer has size 9 but the restore report has size 6, so the size is not simply copied.
    const auto three = RazerKb::restorePacket(0x1F, reply(3, 9));
    ASSERT_TRUE(three);
    EXPECT_EQ((*three)[5], 6);
    EXPECT_FALSE(RazerKb::restorePacket(0x1F, reply(8, 6)));
    EXPECT_FALSE(RazerKb::restorePacket(0x1F, reply(6, 6)));
}

class RazerLinkTest : public testing::Test {
  protected:
    // Nothing a test before left owed in the settings.
    void SetUp() override { platform::installSettings(platform::makeMemorySettings()); }

    // Declaration order matters: hid and time are built on clock, and use takes hid. Members are
    // destroyed in reverse, so use ends while hid still exists.
    FakeClock clock;
    std::shared_ptr<SimHid> hid = SimHid::create(clock);
    platform::ScopedHidService use{hid};
    std::shared_ptr<sim::FakeLinkTime> time = std::make_shared<sim::FakeLinkTime>(clock);
    testing_support::DriverLog log;
};

// Seeds move each byte by 19, modulo 256, so frames of neighbouring seeds differ everywhere and
// are not skipped as unchanged: seed 1 starts 20, 27, 34.
Frame distinct(int seed) {
    Frame f(kFrameBytes);
    for (size_t i = 0; i < f.size(); ++i) f[i] = uint8_t(i * 7 + size_t(seed) * 19 + 1);
    return f;
}

TEST_F(RazerLinkTest, ProbesShowsFramesAndGivesTheStoredEffectBack) {
    // This keyboard answers 05 to tid 1F and 02 to 3F, so the probe has to go past its first try.
    SimRazer kb(*hid, {.tid = 0x3F});
    RazerKbLink link("razer-v3pro-tkl", {}, time);
    const Frame f = distinct(1);
    ASSERT_TRUE(link.send(f));
    EXPECT_EQ(link.tid(), 0x3F);
    EXPECT_TRUE(link.restore());
    EXPECT_EQ(kb.slotColors(128), Bytes(f.begin(), f.end()));
    EXPECT_EQ(
        log.count(
            "[razer-v3pro-tkl] 灯光接口已连上(1532:02A7,90 字节 Feature),试 tid 1F→05 3F→02,用 "
            "3F;存储里的灯效 01 05 01 01 00 00 00 00 00 00 00 00,停止时用 NOSTORE 写回"),
        1);
    EXPECT_TRUE(log.has("[razer-v3pro-tkl] 第一帧回包 status:行 02 02 02 02 02 02,生效 02"));
    // Unchanged within 2 s: nothing; at 2 s: written again.
    const size_t n = kb.device()->features().size();
    clock.advance(1.9);
    // A skipped frame still counts as sent: true comes back though no report went out.
    ASSERT_TRUE(link.send(f));
    EXPECT_EQ(kb.device()->features().size(), n);
    clock.advance(0.1);
    ASSERT_TRUE(link.send(f));
    EXPECT_EQ(kb.device()->features().size(), n + 7);
    link.stopped();
    EXPECT_TRUE(kb.handedBack());
    EXPECT_TRUE(log.has("[razer-v3pro-tkl] 停止:NOSTORE 写回原灯效 已发"));
    EXPECT_EQ(kb.strange(), 0);
    EXPECT_EQ(kb.device()->openCount(), 0);
}

TEST_F(RazerLinkTest, TheQuitGivesTheStoredEffectBackAfterTheLastFrameAndNothingFollows) {
    // The quit notice is reached through static calls and shared by the tests of one process.
    // Resetting it at both ends keeps a quit from one test out of another.
    platform::WillTerminate::resetForTesting();
    SimRazer kb(*hid, {.tid = 0x3F});
    RazerKbLink link("razer-v3pro-tkl", {}, time);
    ASSERT_TRUE(link.send(distinct(1)));
    platform::WillTerminate::post();
    EXPECT_TRUE(kb.handedBack());
    EXPECT_TRUE(log.has("[razer-v3pro-tkl] 停止:NOSTORE 写回原灯效 已发"));
    EXPECT_EQ(kb.device()->openCount(), 0);
    const size_t n = kb.device()->features().size();
    // Five seconds are past both the 2 s repeat pause and the 3 s pause after a failure, and the
    // frame is a new one, so the refusal comes from the quit.
    clock.advance(5);
    EXPECT_FALSE(link.send(distinct(2)));
    EXPECT_EQ(kb.device()->features().size(), n);
    EXPECT_TRUE(kb.handedBack());
    EXPECT_EQ(kb.strange(), 0);
    platform::WillTerminate::resetForTesting();
}

// A frame is six row reports and the one that applies them; a quit that
// comes while the first row is in the keyboard's write leaves out the rest,
// and the stored effect goes back right after that row.
TEST_F(RazerLinkTest, AQuitDuringAFrameLeavesOutTheRestOfItAndGivesTheEffectBack) {
    platform::WillTerminate::resetForTesting();
    SimRazer kb(*hid, {.tid = 0x3F});
    RazerKbLink link("razer-v3pro-tkl", {}, time);
    const Frame f = distinct(1);
    ASSERT_TRUE(link.send(f));
    const auto before = kb.device()->features();
    ASSERT_GE(before.size(), 7u);
    // The last seven reports are the frame, so the seventh from the end is row 0 and the last is
    // the apply. Sending the same frame again lets the cut row be compared byte for byte.
    const Bytes firstRow = before[before.size() - 7].bytes;
    // The same frame again once the unchanged-frame pause is over.
    clock.advance(2.0);
    const auto quit = testing_support::quitDuringAHeldFrame(
        *hid, "razer-v3pro-tkl", [&] { return link.send(f); },
        [&] { return kb.device()->openCount(); });
    testing_support::expectTheFrameCutShortForTheHandBack(quit, "razer-v3pro-tkl");

    const auto after = kb.device()->features();
    ASSERT_EQ(after.size(), before.size() + 2) << "the row on its way, then the give-back";
    EXPECT_EQ(after[before.size()].bytes, firstRow);
    EXPECT_NE(after.back().bytes, before.back().bytes) << "no apply report after the cut";
    EXPECT_TRUE(kb.handedBack());
    EXPECT_TRUE(log.has("[razer-v3pro-tkl] 停止:NOSTORE 写回原灯效 已发"));
    EXPECT_EQ(kb.device()->openCount(), 0);
    EXPECT_EQ(kb.strange(), 0);
    platform::WillTerminate::resetForTesting();
}

TEST_F(RazerLinkTest, ReleaseWithoutAFrameLeavesTheKeyboardAlone) {
    // With the query unanswered, the link has no stored effect to build a restore report from.
    // Frames still go out.
    SimRazer kb(*hid, {.answerQuery = false});
    RazerKbLink link("razer-v3pro-tkl", {}, time);
    link.release();
    EXPECT_TRUE(kb.device()->features().empty());
    ASSERT_TRUE(link.send(distinct(1)));
    EXPECT_EQ(log.count(",停止时不写回(拔插 USB 回原灯效)"), 1);
    const size_t n = kb.device()->features().size();
    link.release();
    EXPECT_EQ(kb.device()->features().size(), n) << "no restore report to write";
}

TEST_F(RazerLinkTest, AFailedWritePausesThreeSeconds) {
    SimRazer kb(*hid, {});
    RazerKbLink link("razer-v3pro-tkl", {}, time);
    ASSERT_TRUE(link.send(distinct(1)));
    // One write fails and then the keyboard takes reports again, so the refusal 2 s later is the
    // link's own pause; after 3.1 s it has run out.
    kb.device()->failWrites(HidResult::error, 1);
    EXPECT_FALSE(link.send(distinct(2)));
    EXPECT_TRUE(log.has("[razer-v3pro-tkl] 发送失败 EIO(输入输出错误),停发 3 秒再重连"));
    clock.advance(2.0);
    EXPECT_FALSE(link.send(distinct(2)));
    clock.advance(1.1);
    EXPECT_TRUE(link.send(distinct(2)));
}

TEST_F(RazerLinkTest, StatisticsThreeWindowsPerOpen) {
    SimRazer kb(*hid, {});
    RazerKbLink link("razer-v3pro-tkl", {}, time);
    // 45 sends a second apart span four full ten-second windows, so three lines show the limit and
    // not a lack of time.
    for (int i = 0; i < 45; ++i) {
        ASSERT_TRUE(link.send(distinct(i)));
        clock.advance(1.0);
    }
    EXPECT_EQ(log.count("10 秒统计:发了 "), 3);
}

TEST_F(RazerLinkTest, RefusedReportsNeverReachTheKeyboard) {
    SimRazer kb(*hid, {});
    RazerKbLink link("razer-v3pro-tkl", {}, time);
    ASSERT_TRUE(link.send(distinct(1)));
    kb.device()->clearReports();
    // set is called directly, with byte 8 at 1 for an effect to be stored: the whitelist guards
    // the link's write path, not just the code that builds frames.
    EXPECT_EQ(link.set(RazerKb::packet(0x1F, 0x0F, 0x02, 0x0C, args({1, 0, 8}))),
              platform::HidResult::notPermitted);
    EXPECT_TRUE(kb.device()->features().empty());
    EXPECT_TRUE(log.has("[razer-v3pro-tkl] 白名单拦下一包,不发"));
}

TEST(RazerCatalogue, EntryPlaceHintAndStandIn) {
    const auto b = catalog::razerV3ProTkl();
    EXPECT_EQ(b->id, "razer-v3pro-tkl");
    EXPECT_EQ(b->title, "雷蛇猎魂光蛛 V3 Pro TKL");
    EXPECT_EQ(b->vid, 0x1532);
    EXPECT_EQ(b->pid, 0x02A7);
    EXPECT_EQ(b->prefix, "lights.razer-v3pro-tkl.");
    EXPECT_EQ(b->leds, 128);
    EXPECT_EQ(b->nkroID, -1);
    EXPECT_EQ(b->baseKeys, KeyTemplate::load("razer_v3pro_tkl_map").keys);
    EXPECT_EQ(b->baseKeys.size(), 87u);
    EXPECT_EQ(testing_support::hintOf("razer-v3pro-tkl"), std::string(RazerKb::hint));
    const auto at = testing_support::launchIndex;
    // Fixes the order in the launch list: after rk-r87pro-rf and before sunny75, with room for
    // other boards in between.
    EXPECT_LT(at("razer-v3pro-tkl"), at("sunny75"));
    EXPECT_GT(at("razer-v3pro-tkl"), at("rk-r87pro-rf"));

    testing_support::expectSimulatedBoardShowsAFrameAndIsHandedBack(*b, 128);
}

}  // namespace
}  // namespace ovik
