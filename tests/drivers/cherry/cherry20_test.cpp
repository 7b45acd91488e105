// The Cherry MX Board 2.0S: the packets of a frame byte for byte, the
// whitelist, and the link against its simulated keyboard: pacing, the reply
// waits that adapt to keyboards that answer without offsets or not at all,
// statistics, failures, unplugging and letting go; the catalogue entry.
#include "drivers/cherry/cherry_link.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "app/board_list.h"
#include "drivers/catalogue_sim.h"
#include "drivers/cherry/cherry_catalog.h"
#include "drivers/cherry/sim/sim_cherry20.h"
#include "drivers/driver_log.h"
#include "drivers/held_exchange.h"
#include "platform/threads/clock.h"
#include "platform/hid/sim_hid.h"
#include "platform/session/will_terminate.h"
#include "sim/fake_link_time.h"
#include "sim/sim_board.h"

namespace ovik {
namespace {

using platform::FakeClock;
using platform::HidResult;
using platform::SimHid;
using platform::SimReport;
using sim::SimCherry20;
using Answers = sim::SimCherry20Profile::Answers;
using Bytes = std::vector<uint8_t>;

// Neighbouring bytes differ by 5 and packets 56 bytes apart by 24 (modulo 256), so a shifted,
// swapped or stale packet shows up in a comparison. The seed moves the whole pattern by 23: seed 1
// starts 26, 31, 36 and seed 2 starts 49, 54, 59.
Frame distinct(int seed, size_t n = kFrameBytes) {
    Frame f(n);
    for (size_t i = 0; i < f.size(); ++i) f[i] = uint8_t(i * 5 + size_t(seed) * 23 + 3);
    return f;
}

// Packet i of a 384-byte frame, written out from the wire table.
Bytes packetOf(const Bytes& frame384, size_t i) {
    // Byte 7 and the bytes after the carried ones keep this zero.
    Bytes p(64, 0);
    const size_t off = 56 * i;
    // Six packets carry 56 bytes; the seventh starts at 336 and carries the remaining 48.
    const size_t n = std::min<size_t>(56, 384 - off);
    p[0] = 0x04;
    p[3] = 0x12;
    p[4] = uint8_t(n);
    p[5] = uint8_t(off & 0xFF);
    // Low byte first: offset 336 is 0x150, sent as 0x50, 0x01.
    p[6] = uint8_t(off >> 8);
    for (size_t k = 0; k < n; ++k) p[8 + k] = frame384[off + k];
    // The sum runs over bytes 3 to 63, so it has to come after the header fields and the colours
    // are in place. Bytes 0 to 2 stay outside it. At most 61 * 255 = 15555, it fits the two bytes.
    unsigned sum = 0;
    for (size_t k = 3; k < 64; ++k) sum += p[k];
    p[1] = uint8_t(sum & 0xFF);
    p[2] = uint8_t(sum >> 8);
    return p;
}

// Each refused packet is a good one with a single thing changed, so a rule dropped from the
// whitelist shows as its own named failure.
TEST(Cherry20Codec, WhitelistRefusals) {
    const Bytes frame = distinct(1);
    for (size_t i = 0; i < 7; ++i) EXPECT_TRUE(Cherry20::allowed(packetOf(frame, i))) << i;
    // Renews the sum after a change. Without this a packet with a bad field would also carry a
    // stale sum, and could be refused for that alone.
    const auto resum = [](Bytes p) {
        unsigned sum = 0;
        for (size_t k = 3; k < 64; ++k) sum += p[k];
        p[1] = uint8_t(sum & 0xFF);
        p[2] = uint8_t(sum >> 8);
        return p;
    };
    // Changes the last packet because it is the only one with unused bytes: 48 carried bytes end
    // at byte 55, which leaves 56 to 63 to be zero.
    const auto with = [&](size_t at, uint8_t v, bool fix = true) {
        Bytes p = packetOf(frame, 6);
        p[at] = v;
        return fix ? resum(p) : p;
    };
    // The added byte lies beyond the summed range, so the sum still holds and the length is what
    // is wrong.
    Bytes longer = packetOf(frame, 0);
    longer.push_back(0);
    Bytes shorter = packetOf(frame, 0);
    shorter.pop_back();
    // How the numbers break the rules: 56 bytes from offset 336 would end at 392, past 384; offset
    // 0x151 is 337, no multiple of 56; byte 60 lies behind the last carried byte. The sum row
    // works because the right low byte is 0x7B, so writing 0x00 really changes it.
    const std::vector<std::pair<const char*, Bytes>> refused = {
        {"65 bytes", longer},
        {"63 bytes", shorter},
        {"report id 5", with(0, 0x05)},
        {"command 05", with(3, 0x05)},
        {"command FE", with(3, 0xFE)},
        {"sum", with(1, 0x00, false)},
        {"57 bytes carried", with(4, 57)},
        {"past the frame", with(4, 56)},
        {"offset off the grid", with(5, 0x51)},
        {"byte 7", with(7, 1)},
        {"a byte after the carried ones", with(60, 1)},
        {"nothing carried", with(4, 0)},
    };
    for (const auto& [what, p] : refused) EXPECT_FALSE(Cherry20::allowed(p)) << what;
}

TEST(Cherry20Codec, InterfaceWithRoomForSixtyFourBytes) {
    auto hid = SimHid::create();
    platform::ScopedHidService use(hid);
    SimCherry20 small(*hid, {.maxOutput = 32});
    EXPECT_FALSE(Cherry20::isPresent()) << "32-byte output reports are another interface";
    // The 32-byte interface stays plugged in, so the lookup has to pass over it and not just take
    // the first match.
    SimCherry20 kb(*hid);
    EXPECT_EQ(Cherry20::iface(), kb.device()->ref());
}

// Keyboard and link run on one fake clock, so the tests read waits as differences of clock.now()
// and no real time passes. The clock is declared first because the members below are built from it
// and are destroyed before it.
class Cherry20LinkTest : public testing::Test {
  protected:
    FakeClock clock;
    std::shared_ptr<SimHid> hid = SimHid::create(clock);
    platform::ScopedHidService use{hid};
    std::shared_ptr<sim::FakeLinkTime> time = std::make_shared<sim::FakeLinkTime>(clock);
    testing_support::DriverLog log;
};

TEST_F(Cherry20LinkTest, SevenPacketsByteForByteAndPaced) {
    SimCherry20 kb(*hid);
    Cherry20Link link(time);
    const Frame f = distinct(1);
    const double t0 = clock.now();
    ASSERT_TRUE(link.send(f));
    EXPECT_TRUE(time->sleeps.empty()) << "the first frame after an open waits for nothing";
    EXPECT_TRUE(
        log.has("[cherry20s] 灯光接口已连上(测试版:0x12 一帧 384 字节 = 7 包,每包等回包 "
                "≤100ms,33ms 一帧;不切软件模式)"));
    const auto out = kb.device()->outputs();
    ASSERT_EQ(out.size(), 7u);
    for (size_t i = 0; i < 7; ++i) {
        EXPECT_EQ(out[i].reportId, 4);
        EXPECT_EQ(out[i].bytes, packetOf(f, i)) << "packet " << i;
    }
    EXPECT_EQ(out[6].bytes[4], 48);
    EXPECT_EQ(out[6].bytes[5], 0x50);
    EXPECT_EQ(out[6].bytes[6], 0x01);
    EXPECT_TRUE(std::all_of(out[6].bytes.begin() + 56, out[6].bytes.end(),
                            [](uint8_t b) { return b == 0; }));
    // 128 slots of three colour bytes make the 384 bytes of the frame.
    EXPECT_EQ(kb.slotColors(128), Bytes(f.begin(), f.end()));
    EXPECT_EQ(kb.strange(), 0);

    // The same frame again: no skipping, and paced to 33 ms after the last
    // one began.
    const double elapsed = clock.now() - t0;
    // Precondition of the pacing check: had the first frame taken 33 ms or longer, there would be
    // nothing left to wait for.
    ASSERT_LT(elapsed, 0.033);
    ASSERT_TRUE(link.send(f));
    ASSERT_EQ(time->sleeps.size(), 1u);
    // The wait is counted from the start of the last frame, not from its end: a frame that took 14
    // ms leaves 19 ms.
    EXPECT_NEAR(time->sleeps[0], 0.033 - elapsed, 2e-6);
    EXPECT_EQ(kb.device()->outputs().size(), 14u) << "an unchanged frame is written in full";
    EXPECT_EQ(kb.frames(), 2);
    clock.advance(0.5);
    ASSERT_TRUE(link.send(f));
    EXPECT_EQ(time->sleeps.size(), 1u) << "no wait once 33 ms have passed";
}

TEST_F(Cherry20LinkTest, ShortFramesArePaddedAndLongOnesCut) {
    SimCherry20 kb(*hid);
    Cherry20Link link(time);
    const Frame shortFrame = distinct(2, 300);
    ASSERT_TRUE(link.send(shortFrame));
    // 300 bytes given, so the last 84 must arrive as zeros; of the 500 bytes below the last 116
    // are dropped.
    Bytes want(384, 0);
    std::copy(shortFrame.begin(), shortFrame.end(), want.begin());
    EXPECT_EQ(kb.slotColors(128), want);
    const Frame longFrame = distinct(3, 500);
    ASSERT_TRUE(link.send(longFrame));
    EXPECT_EQ(kb.slotColors(128), Bytes(longFrame.begin(), longFrame.begin() + 384));
    EXPECT_EQ(kb.strange(), 0);
}

TEST_F(Cherry20LinkTest, SixtyThreeByteAnswersCountAsAnswers) {
    SimCherry20 kb(*hid, {.answers = Answers::short63});
    Cherry20Link link(time);
    // A single unrecognised answer would cost 100 ms and break the 50 ms limit; seven would cost
    // 700 ms.
    const double t0 = clock.now();
    ASSERT_TRUE(link.send(distinct(1)));
    EXPECT_TRUE(link.everReplied());
    EXPECT_LT(clock.now() - t0, 0.05) << "no packet waited out its 100 ms";
}

// Misses add up across frames: the first frame gives seven, and the first packet of the second
// gives the eighth. From then on an answer is matched without its offset.
TEST_F(Cherry20LinkTest, AnswersWithoutOffsetsTurnMatchingLooseAtTheEighthMiss) {
    SimCherry20 kb(*hid, {.answers = Answers::noOffset});
    Cherry20Link link(time);
    ASSERT_TRUE(link.send(distinct(1)));
    EXPECT_TRUE(link.strictOffsets()) << "7 misses so far";
    EXPECT_FALSE(link.everReplied());
    // The first frame spent about 700 ms on time-outs, so the 33 ms pacing adds nothing to this
    // measurement, which should come to about 112 ms.
    const double before = clock.now();
    ASSERT_TRUE(link.send(distinct(2)));
    // Only the packet of the eighth miss waited out its 100 ms.
    EXPECT_NEAR(clock.now() - before, 0.1 + 6 * 0.002, 0.005);
    EXPECT_FALSE(link.strictOffsets());
    EXPECT_TRUE(link.everReplied()) << "packets 2 to 7 of the second frame were answered";
    EXPECT_EQ(log.count("[cherry20s] 0x12 回包不带偏移,改成只认 [3] = 12"), 1);
    const double t0 = clock.now();
    // Moves past the pacing wait; the check below takes these 100 ms off again.
    clock.advance(0.1);
    ASSERT_TRUE(link.send(distinct(3)));
    EXPECT_LT(clock.now() - t0 - 0.1, 0.05) << "every packet answered at once";
}

TEST_F(Cherry20LinkTest, OnlyTheFirstPacketAnsweredKeepsMatchingStrict) {
    SimCherry20 kb(*hid, {.answers = Answers::offsetZero});
    Cherry20Link link(time);
    for (int i = 0; i < 3; ++i) {
        clock.advance(0.1);
        ASSERT_TRUE(link.send(distinct(i)));
    }
    EXPECT_TRUE(link.everReplied());
    EXPECT_TRUE(link.strictOffsets()) << "a reply was accepted before the misses added up";
    // The one accepted answer per frame also keeps the full wait: it is shortened only for a
    // keyboard that has not answered at all.
    EXPECT_DOUBLE_EQ(link.ackSec(), 0.1);
    // Ends the statistics period. The line comes with the next send and includes that frame's own
    // misses: 4 frames * 6 = 24.
    clock.advance(10.0);
    ASSERT_TRUE(link.send(distinct(9)));
    EXPECT_EQ(log.count(",回包超时 24 次"), 1) << "packets 1 to 6 of each of four frames";
}

TEST_F(Cherry20LinkTest, AKeyboardThatNeverAnswersGetsFiveMillisecondsAfterFiveFrames) {
    SimCherry20 kb(*hid, {.answers = Answers::none});
    Cherry20Link link(time);
    std::vector<double> took;
    for (int i = 0; i < 7; ++i) {
        // Longer than the 33 ms pacing, so the times taken are answer waits only: 7 * 100 ms at
        // first, 7 * 5 ms once the wait is shortened.
        clock.advance(0.05);
        const double t0 = clock.now();
        ASSERT_TRUE(link.send(distinct(i))) << "time-outs do not fail the frame";
        took.push_back(clock.now() - t0);
    }
    for (int i = 0; i < 5; ++i) EXPECT_NEAR(took[size_t(i)], 0.7, 0.01) << "frame " << i + 1;
    for (int i = 5; i < 7; ++i) EXPECT_NEAR(took[size_t(i)], 0.035, 0.005) << "frame " << i + 1;
    EXPECT_EQ(log.count("[cherry20s] 连上后 5 帧都没收到 0x12 回包,每包只等 5ms"), 1);
    EXPECT_EQ(kb.frames(), 7) << "every frame still reached the keyboard";
    // The seven frames took about 3.9 s with their gaps, still inside the first period, so the
    // line counts all eight frames and 8 * 7 = 56 time-outs.
    clock.advance(10.0);
    ASSERT_TRUE(link.send(distinct(8)));
    EXPECT_EQ(log.count("[cherry20s] 10 秒 8 帧("), 1);
    EXPECT_EQ(log.count(",回包超时 56 次"), 1);
}

TEST_F(Cherry20LinkTest, StatisticsForTheFirstSixPeriodsThenOnlyWithTimeOuts) {
    SimCherry20 kb(*hid);
    Cherry20Link link(time);
    // Over 80 s of sending, longer than six periods, so the count of six below shows that later
    // periods without time-outs stay silent.
    for (int i = 0; i < 81; ++i) {
        ASSERT_TRUE(link.send(distinct(i)));
        clock.advance(1.0);
    }
    EXPECT_EQ(log.count("[cherry20s] 10 秒 "), 6);
    EXPECT_TRUE(log.has("[cherry20s] 10 秒 10 帧(1.0 帧/秒),回包超时 0 次"));
    kb.setAnswers(Answers::none);
    for (int i = 0; i < 10; ++i) {
        ASSERT_TRUE(link.send(distinct(i)));
        clock.advance(1.0);
    }
    EXPECT_EQ(log.count("[cherry20s] 10 秒 "), 7) << "a period with time-outs is reported";
}

TEST_F(Cherry20LinkTest, MissingKeyboardLoggedOncePerStreakAndRetriedEachSecond) {
    Cherry20Link link(time);
    EXPECT_FALSE(link.send(distinct(1)));
    EXPECT_FALSE(link.send(distinct(1)));
    // Past the one-second limit, so the third send really looks again; its failure belongs to the
    // same streak and adds no line.
    clock.advance(1.1);
    EXPECT_FALSE(link.send(distinct(1)));
    EXPECT_EQ(log.count("[cherry20s] 找不到 / 打不开灯光接口(FF1C,要用 USB 线;先退出 CHERRY "
                        "Utility)"),
              1);
    link.release();
    EXPECT_EQ(log.count("停止发送"), 0) << "nothing to let go";
    SimCherry20 kb(*hid);
    // The keyboard is there now, but the last look was the third send. The release in between does
    // not lift the limit.
    ASSERT_FALSE(link.send(distinct(1))) << "within a second of the last try";
    clock.advance(1.1);
    ASSERT_TRUE(link.send(distinct(1)));
    EXPECT_EQ(kb.device()->opensEver(), 1);
}

TEST_F(Cherry20LinkTest, AFailedWriteClosesAndTheNextSendReopens) {
    SimCherry20 kb(*hid);
    Cherry20Link link(time);
    ASSERT_TRUE(link.send(distinct(1)));
    kb.device()->failWrites(HidResult::error, 1);
    // Past the pacing time and well under the second between opens.
    clock.advance(0.1);
    EXPECT_FALSE(link.send(distinct(2)));
    EXPECT_TRUE(log.has("[cherry20s] 发送失败 EIO(输入输出错误),断开重连"));
    EXPECT_FALSE(link.connected());
    EXPECT_EQ(kb.device()->openCount(), 0);
    EXPECT_FALSE(link.send(distinct(2))) << "reopened at most once a second";
    clock.advance(1.0);
    ASSERT_TRUE(link.send(distinct(2)));
    // The frame that failed is not counted; only the two whole ones are.
    EXPECT_EQ(kb.frames(), 2);
    EXPECT_EQ(kb.device()->opensEver(), 2);
}

TEST_F(Cherry20LinkTest, UnpluggedInTheMiddleOfAFrame) {
    SimCherry20 kb(*hid);
    Cherry20Link link(time);
    ASSERT_TRUE(link.send(distinct(1)));
    int seen = 0;
    // Installed after the first frame, so the count starts with the second one and the keyboard
    // goes during its third packet.
    kb.device()->onOutput([&seen](platform::SimDevice& d, const SimReport&) {
        if (++seen == 3) d.unplug();
    });
    clock.advance(0.1);
    EXPECT_FALSE(link.send(distinct(2)));
    EXPECT_FALSE(link.connected());
    EXPECT_EQ(log.count("[cherry20s] 发送失败 ENODEV(设备不在了),断开重连"), 1);
    EXPECT_EQ(seen, 3) << "nothing written after the keyboard went";
    clock.advance(1.1);
    EXPECT_FALSE(link.send(distinct(2)));
    EXPECT_EQ(log.count("找不到 / 打不开灯光接口"), 1);
}

TEST_F(Cherry20LinkTest, RefusedPacketsNeverReachTheKeyboard) {
    SimCherry20 kb(*hid);
    Cherry20Link link(time);
    ASSERT_TRUE(link.send(distinct(1)));
    // Drops the seven packets of the good frame, so the empty list below speaks for the refused
    // one alone.
    kb.device()->clearReports();
    Bytes p = packetOf(distinct(1), 0);
    p[3] = 0x06;
    // The whitelist sits in write() itself, so a packet that does not come from send() is checked
    // too.
    EXPECT_EQ(link.write(p), platform::HidResult::notPermitted);
    EXPECT_TRUE(kb.device()->outputs().empty());
    EXPECT_EQ(log.count("[cherry20s] 白名单拦下 04 "), 1);
}

TEST_F(Cherry20LinkTest, ReleaseWritesNothingAndClosesTheInterface) {
    SimCherry20 kb(*hid);
    Cherry20Link link(time);
    ASSERT_TRUE(link.send(distinct(1)));
    const size_t n = kb.device()->outputs().size();
    link.stopped();
    EXPECT_EQ(kb.device()->outputs().size(), n);
    EXPECT_TRUE(kb.handedBack());
    EXPECT_FALSE(link.connected());
    EXPECT_TRUE(log.has("[cherry20s] 停止发送(约 1 秒后键盘自己回板载灯效)"));
    link.release();
    EXPECT_EQ(log.count("停止发送"), 1) << "a closed link says nothing";
}

TEST_F(Cherry20LinkTest, TheQuitClosesTheKeyboardAfterItsLastFrameAndNothingFollows) {
    // The quit state outlives a test. It is reset here as well as at the end because a failed
    // ASSERT returns before the last line.
    platform::WillTerminate::resetForTesting();
    SimCherry20 kb(*hid);
    Cherry20Link link(time);
    ASSERT_TRUE(link.send(distinct(1)));
    ASSERT_EQ(kb.device()->outputs().size(), 7u);
    platform::WillTerminate::post();
    EXPECT_EQ(kb.device()->openCount(), 0);
    EXPECT_FALSE(link.connected());
    EXPECT_TRUE(kb.handedBack());
    // Far beyond the one-second reopening limit, so the refusal that follows comes from the quit.
    clock.advance(5);
    EXPECT_FALSE(link.send(distinct(2)));
    link.release();
    EXPECT_EQ(kb.device()->outputs().size(), 7u);
    EXPECT_EQ(kb.device()->opensEver(), 1);
    EXPECT_EQ(log.count("停止发送"), 0) << "the quit closed it; a release after says nothing";
    platform::WillTerminate::resetForTesting();
}

// A quit that comes while the first of a frame's seven packets is in the
// keyboard's write leaves out the other six and their answer waits.
TEST_F(Cherry20LinkTest, AQuitDuringAFrameLeavesOutTheRestOfIt) {
    platform::WillTerminate::resetForTesting();
    SimCherry20 kb(*hid);
    Cherry20Link link(time);
    ASSERT_TRUE(link.send(distinct(1)));
    ASSERT_EQ(kb.device()->outputs().size(), 7u);
    const Frame cut = distinct(2);
    // Past the pacing time, so the send goes straight to its first write, where it is held.
    clock.advance(0.5);
    const auto quit = testing_support::quitDuringAHeldFrame(
        *hid, "cherry20s", [&] { return link.send(cut); },
        [&] { return kb.device()->openCount(); });
    testing_support::expectTheFrameCutShortForTheHandBack(quit, "cherry20s");

    const auto out = kb.device()->outputs();
    ASSERT_EQ(out.size(), 8u) << "only the packet on its way went out";
    EXPECT_EQ(out[7].bytes, packetOf(cut, 0));
    // One packet of seven makes no frame: the keyboard still counts only the first.
    EXPECT_EQ(kb.frames(), 1);
    EXPECT_EQ(kb.device()->openCount(), 0);
    EXPECT_TRUE(kb.handedBack());
    EXPECT_EQ(log.count("发送失败"), 0) << "a frame cut short is no failed write";
    EXPECT_EQ(kb.strange(), 0);
    platform::WillTerminate::resetForTesting();
}

TEST(Cherry20Catalogue, EntryPlaceHintAndStandIn) {
    const auto b = catalog::cherry20s();
    EXPECT_EQ(b->id, "cherry-mx20s");
    EXPECT_EQ(b->title, "MX BOARD 2.0S");
    EXPECT_EQ(b->vid, 0x046A);
    EXPECT_EQ(b->pid, 0x00C4);
    EXPECT_EQ(b->nkroID, -1);
    EXPECT_EQ(b->prefix, "lights.cherry-mx20s.");
    EXPECT_EQ(b->leds, 128);
    EXPECT_EQ(b->baseKeys, Cherry20::map().keys);
    // 104 keys on 128 slots: at least 24 slots have no key, yet a frame carries them all.
    ASSERT_EQ(b->baseKeys.size(), 104u);
    for (const KeySlot& k : b->baseKeys) EXPECT_LT(k.slot, b->leds) << k.name;
    EXPECT_EQ(testing_support::hintOf("cherry-mx20s"),
              std::string("只支持插线；用前先退出 CHERRY Utility"));
    const auto at = testing_support::launchIndex;
    EXPECT_GT(at("cherry-mx20s"), at("mad75dual"));
    EXPECT_LT(at("cherry-mx20s"), at("razer-v3pro-tkl"));
    EXPECT_LT(at("cherry-mx20s"), testing_support::launchCount());

    // The 128 is the slot count, the same as the entry's leds.
    testing_support::expectSimulatedBoardShowsAFrameAndIsHandedBack(*b, 128);
}

}  // namespace
}  // namespace ovik
