// The WIN 60 SE: its packets, whitelist and reply checks, its catalogue
// entry with the space-bar LEDs, and its link against the simulated
// keyboard (checks on opening, frames byte for byte, unchanged frames,
// silent pages, refusals and closing).
#include "drivers/win60se/win60se_link.h"

#include <gtest/gtest.h>

#include <set>

#include "app/board_list.h"
#include "drivers/driver_log.h"
#include "drivers/win60se/sim/sim_win60se.h"
#include "drivers/win60se/win60se_catalog.h"
#include "drivers/win60se/win60se_proto.h"
#include "drivers/held_exchange.h"
#include "platform/threads/clock.h"
#include "platform/hid/sim_hid.h"
#include "platform/session/will_terminate.h"
#include "sim/fake_link_time.h"

namespace ovik {
namespace {

namespace P = AulaWin60SeProto;
using platform::FakeClock;
using platform::HidResult;
using platform::ScopedHidService;
using platform::SimHid;
using sim::SimWin60Se;
using Bytes = std::vector<uint8_t>;

// Fills up to the full 64 bytes with zeros, so a case built with it is judged by its leading bytes
// and not by its length.
Bytes pkt(std::initializer_list<uint8_t> head) {
    Bytes p(64, 0);
    std::copy(head.begin(), head.end(), p.begin());
    return p;
}

TEST(Win60SeProto, PagesAndWhitelist) {
    // Three pages of 19 LEDs and one of 8 make 65. A page number outside 1 to 4 counts no LEDs.
    EXPECT_EQ(P::count(1), 19);
    EXPECT_EQ(P::count(4), 8);
    EXPECT_EQ(P::count(5), 0);
    Frame f(kFrameBytes);
    // Gives each byte a value that follows from its position, so a shifted or swapped colour shows
    // up.
    for (size_t i = 0; i < f.size(); ++i) f[i] = uint8_t(i + 1);
    const auto pages = P::frame(7, f);
    ASSERT_EQ(pages.size(), 4u);
    EXPECT_EQ(Bytes(pages[0].begin(), pages[0].begin() + 10),
              (Bytes{7, 6, 6, 0, 1, 4, 1, 1, 2, 3}));
    EXPECT_EQ(pages[3][6], 4);
    // Page 4 begins with LED 57, whose red is frame byte 171 and so has the value 172.
    EXPECT_EQ(pages[3][7], uint8_t(57 * 3 + 1));
    // The last LED, 64, ends at byte 7 + 8 * 3 - 1 = 30 of the page. What follows has to stay zero
    // for the whitelist to accept the page.
    EXPECT_EQ(pages[3][30], uint8_t(64 * 3 + 3));
    EXPECT_TRUE(
        std::all_of(pages[3].begin() + 31, pages[3].end(), [](uint8_t b) { return b == 0; }));
    for (const auto& p : pages) EXPECT_TRUE(P::allowed(p, 7));
    // A short frame leaves the missing LEDs 0.
    EXPECT_EQ(P::frame(7, Bytes(6, 9))[0][13], 0);
    struct Case {
        Bytes p;
        int sid;
        bool ok;
    };
    // A packet passes only under the session number in use, and 0 and 255 are refused even when
    // both sides agree on them. The rows of a mask request run from 0 to 4.
    const Case cases[] = {
        {P::ident(7, 1), 7, true},
        {P::ident(7, 4), 7, false},
        {P::ident(7, 1), 8, false},
        {P::ident(0, 1), 0, false},
        {P::ident(255, 1), 255, false},
        {P::sync(7), 7, true},
        {P::ledRow(7, 4), 7, true},
        {P::ledRow(7, 5), 7, false},
        {pkt({7, 2, 1}), 7, false},
        {pkt({7, 4, 1}), 7, false},
        {pkt({7, 7, 1}), 7, false},
        {pkt({7, 1, 1, 0, 1}), 7, false},
        {pkt({7, 0, 1, 9}), 7, false},
        {pkt({7, 5, 2, 0, 1, 1}), 7, false},
        {pkt({7, 6, 6, 0, 1, 4, 5}), 7, false},
        {Bytes(63, 7), 7, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(P::allowed(c.p, c.sid), c.ok) << testing::PrintToString(c.p);
    Bytes page4 = pages[3];
    // Byte 40 lies beyond the eight LEDs of page 4. On pages 1 to 3 the same byte would be colour
    // data, so the check has to know which page it is looking at.
    page4[40] = 1;
    EXPECT_FALSE(P::allowed(page4, 7));
}

TEST(Win60SeProto, Replies) {
    const Bytes q = P::ledRow(9, 2);
    Bytes r = q;
    EXPECT_TRUE(P::isReply(r, q));
    // Byte 4 is the row, so an answer about row 3 is not taken for the answer to the request for
    // row 2.
    r[4] = 3;
    EXPECT_FALSE(P::isReply(r, q));
    EXPECT_FALSE(P::isReply(Bytes{9, 5, 2, 0}, q));
    // The reply has its 5 rows in byte 49 and its 14 columns in byte 50, so 51 bytes are the least
    // that can be checked. One byte fewer is refused, and so are 15 columns.
    Bytes s(51, 0);
    s[49] = 5;
    s[50] = 14;
    EXPECT_TRUE(P::syncOk(s));
    EXPECT_FALSE(P::syncOk(Bytes(s.begin(), s.end() - 1)));
    s[50] = 15;
    EXPECT_FALSE(P::syncOk(s));
    Bytes m(19, 0);
    // The 14 cells of a row start at byte 5, with 2 where there is an LED and 0 where there is
    // none. These two gaps belong to row 4, so the same bytes fail as row 3.
    for (int c = 0; c < 14; ++c) m[5 + size_t(c)] = (c == 3 || c == 9) ? 0 : 2;
    EXPECT_TRUE(P::maskOk(m, 4));
    EXPECT_FALSE(P::maskOk(m, 3));
    // Adding up the expected masks ties them to the 65 LEDs that the pages carry.
    int leds = 0;
    for (const auto& row : P::masks())
        for (uint8_t b : row) leds += b == 2;
    EXPECT_EQ(leds, 65);
}

TEST(Win60SeCatalogue, EntryAndSpaceBarLeds) {
    const Board& b = *catalog::aulaWin60se();
    EXPECT_EQ(b.id, "aula-win60se");
    EXPECT_EQ(b.title, "WIN 60 SE · 测试");
    EXPECT_EQ(b.vid, 0x38A6);
    EXPECT_EQ(b.pid, 0x291A);
    EXPECT_EQ(b.nkroID, -1);
    EXPECT_EQ(b.prefix, "lights.aula-win60se.");
    EXPECT_EQ(b.leds, 65);
    std::set<int64_t> leds;
    for (const auto& k : b.baseKeys) leds.insert(k.slot);
    for (const auto& [led, owner] : AulaWin60Se::map().extra) {
        // The insertion fails if an extra LED is already taken by a key or listed twice, so no LED
        // can have two owners.
        EXPECT_TRUE(leds.insert(led).second);
        EXPECT_EQ(owner, 58);  // the space bar
    }
    EXPECT_EQ(leds.size(), 65u);
    // With 65 different numbers and 64 as the highest, the numbers from 0 to 64 are all used, as
    // long as none is negative.
    EXPECT_EQ(*leds.rbegin(), 64);
    const auto all = lightBoards();
    const auto at = [&](const std::string& id) {
        // An id that is not found gives the size of the list as its position. The last of the
        // three comparisons therefore shows that this board is listed, and the two before it that
        // their boards are as well.
        return std::find_if(all.begin(), all.end(), [&](const auto& x) { return x->id == id; }) -
               all.begin();
    };
    EXPECT_LT(at("imk-sunny75"), at("aula-win60se"));
    EXPECT_LT(at("ex60"), at("aula-win60se"));
    EXPECT_LT(at("aula-win60se"), std::ptrdiff_t(all.size()));
    // The board's link lights the space bar's LEDs with its colour.
    FakeClock clock;
    auto hid = SimHid::create(clock);
    // makeLink takes no arguments, so the link reaches the simulated keyboard through the HID
    // service put in place here.
    ScopedHidService use(hid);
    SimWin60Se kb(*hid);
    auto link = b.makeLink();
    Frame f(kFrameBytes, 0);
    // Only the space bar's own LED is set in the frame. LED 56 is left at 0 there, so the 200 read
    // back below can only have been copied from LED 58.
    f[58 * 3] = 200;
    ASSERT_TRUE(link->send(f));
    EXPECT_EQ(kb.slotColors(65)[56 * 3], 200);
    link->release();
}

// The simulated HID, the link's time and the test all run on one fake clock, so pauses and pacing
// are passed by advancing it and not by waiting.
class Win60SeLinkTest : public testing::Test {
  protected:
    FakeClock clock;
    std::shared_ptr<SimHid> hid = SimHid::create(clock);
    ScopedHidService use{hid};
    std::shared_ptr<sim::FakeLinkTime> time = std::make_shared<sim::FakeLinkTime>(clock);
    testing_support::DriverLog log;

    // Bytes count up from the seed and wrap at 256. Different seeds give frames that count as
    // changed, and the same seed gives an identical frame.
    static Frame frame(uint8_t seed) {
        Frame f(kFrameBytes, 0);
        for (size_t i = 0; i < f.size(); ++i) f[i] = uint8_t(seed + i);
        return f;
    }
    static std::vector<Bytes> pages(const SimWin60Se& kb) {
        std::vector<Bytes> out;
        // Byte 1 tells the packets apart: 0x06 marks a frame page, which leaves out the
        // identification, SYNC and mask requests sent on opening.
        for (const auto& r : kb.device()->outputs())
            if (r.bytes[1] == 0x06) out.push_back(r.bytes);
        return out;
    }
};

TEST_F(Win60SeLinkTest, OpensChecksAndStreams) {
    SimWin60Se kb(*hid);
    AulaWin60SeLink l(time);
    const Frame f = frame(1);
    ASSERT_TRUE(l.send(f));
    // The same limits as in the whitelist, which would refuse every packet sent under 0 or 255.
    const uint8_t sid = l.sid();
    EXPECT_GE(sid, 1);
    EXPECT_LE(sid, 254);
    // Identification, SYNC, five masks, then four pages, all under the session number.
    const auto outs = kb.device()->outputs();
    ASSERT_EQ(outs.size(), 3u + 1 + 5 + 4);
    for (const auto& o : outs) EXPECT_EQ(o.bytes[0], sid);
    // The three identification packets fill places 0 to 2, so SYNC is number 3, and the masks run
    // from 4 to 8 with row 4 as the last.
    EXPECT_EQ(outs[3].bytes[1], 0x01);
    EXPECT_EQ(outs[8].bytes[4], 4);
    const auto written = pages(kb);
    ASSERT_EQ(written.size(), 4u);
    for (int page = 1; page <= 4; ++page) {
        Bytes want(64, 0);
        const uint8_t head[] = {sid, 6, 6, 0, 1, 4, uint8_t(page)};
        std::copy(std::begin(head), std::end(head), want.begin());
        const int n = page < 4 ? 19 : 8;
        // Page n starts 57 bytes after the one before it, which is 19 LEDs of 3 bytes, and the
        // colours follow the 7 leading bytes.
        std::copy_n(f.begin() + (page - 1) * 57, n * 3, want.begin() + 7);
        EXPECT_EQ(written[size_t(page - 1)], want) << page;
    }
    // Used directly, the link passes all 65 LEDs on as they are. Here the space bar's extra LEDs
    // keep their own colours, unlike through the board's own link in the catalogue test.
    EXPECT_EQ(kb.slotColors(65), Bytes(f.begin(), f.begin() + 195));
    EXPECT_EQ(log.count("灯掩码核对通过(65 灯 19/19/19/8)"), 1);
    // Paced to 30 a second; the same frame within 0.3 s is not written.
    const double t0 = clock.now();
    // A frame that is left out as unchanged still counts as sent, so the caller must not read true
    // as proof of a write.
    ASSERT_TRUE(l.send(f));
    EXPECT_GE(clock.now() - t0, 0.0);
    EXPECT_EQ(pages(kb).size(), 4u);
    // Just past the 0.3 s, so the same four pages are written once more.
    clock.advance(0.31);
    ASSERT_TRUE(l.send(f));
    EXPECT_EQ(pages(kb).size(), 8u);
    l.release();
    EXPECT_TRUE(kb.handedBack());
    EXPECT_FALSE(l.connected());
}

// The start-up statistics: one line for each of the first three windows of
// 10 s, with the replies' round trips and the pages left unanswered.
TEST_F(Win60SeLinkTest, TheFirstThreeWindowsOfTenSecondsGiveAStatisticsLineEach) {
    SimWin60Se kb(*hid);
    AulaWin60SeLink l(time);
    // 45 seconds is long enough for a fourth window to end, so the three expected lines also show
    // that the statistics stop. The first window counts the frames at 0 to 10 s, which is 11, and
    // the next two count 10 each.
    for (int i = 0; i < 45; ++i) {
        ASSERT_TRUE(l.send(frame(uint8_t(i)))) << i;
        clock.advance(1.0);
    }
    std::vector<std::string> stats;
    for (const std::string& line : log.lines())
        if (line.find("统计") != std::string::npos) stats.push_back(line);
    // The first window holds the frame that opened the keyboard too; each
    // answer of the simulated keyboard is met after the link's first wait
    // of 0.5 ms.
    EXPECT_EQ(stats, (std::vector<std::string>{
                         "[aula-win60se] 10 秒统计:11 帧(1.1 帧/秒),回包往返平均 0.50ms / 最大 "
                         "0.50ms,超时 0 包",
                         "[aula-win60se] 10 秒统计:10 帧(1.0 帧/秒),回包往返平均 0.50ms / 最大 "
                         "0.50ms,超时 0 包",
                         "[aula-win60se] 10 秒统计:10 帧(1.0 帧/秒),回包往返平均 0.50ms / 最大 "
                         "0.50ms,超时 0 包",
                     }));
}

TEST_F(Win60SeLinkTest, FailedChecksPauseTenSeconds) {
    struct Case {
        sim::SimWin60SeProfile profile;
        bool silent;
        std::string line;
    };
    const Case cases[] = {
        {{.cols = 15}, false, "[aula-win60se] 01 01 SYNC 行列不是 5 × 14("},
        {{.badMaskRow = 3}, false, "[aula-win60se] 第 3 行灯掩码和实测表不一样("},
        {{}, true, "[aula-win60se] 01 01 SYNC 没回包,不推流,10 秒后再试"},
    };
    for (const Case& c : cases) {
        // Each case gets a log of its own, so its one expected line is not counted together with
        // those of other cases.
        testing_support::DriverLog caseLog;
        SimWin60Se kb(*hid, c.profile);
        // The silent keyboard is reported at SYNC. The identification packets before it go
        // unanswered as well, but they are not what the log line names.
        kb.setAnswering(!c.silent);
        AulaWin60SeLink l(time);
        EXPECT_FALSE(l.send(frame(1)));
        EXPECT_EQ(caseLog.count(c.line), 1) << c.line;
        EXPECT_TRUE(pages(kb).empty());
        EXPECT_FALSE(l.connected());
        // Half way through the pause the link must fail without touching the keyboard, which is
        // why the number of opens stays at 1.
        clock.advance(5);
        EXPECT_FALSE(l.send(frame(1)));
        EXPECT_EQ(kb.device()->opensEver(), 1);
        // Now 10.5 s have passed and the keyboard is opened again. The result of that send is
        // ignored because only the new attempt matters here.
        clock.advance(5.5);
        (void)l.send(frame(1));
        EXPECT_EQ(kb.device()->opensEver(), 2);
        l.release();
        // Takes this keyboard away so that the next case's link finds only its own.
        kb.device()->unplug();
    }
}

TEST_F(Win60SeLinkTest, SilentPagesAndDeadFrames) {
    SimWin60Se kb(*hid);
    AulaWin60SeLink l(time);
    ASSERT_TRUE(l.send(frame(1)));
    kb.setAnswering(false);
    // Every frame has a new seed and is therefore really written. Up to 29 unanswered frames in a
    // row still count as sent.
    for (int i = 0; i < 29; ++i) {
        clock.advance(0.05);
        ASSERT_TRUE(l.send(frame(uint8_t(2 + i)))) << i;
    }
    EXPECT_EQ(log.count("/ 4 包 50ms 内没回包,接着发"), 1);  // 4 misses, then quiet past 5
    clock.advance(0.05);
    // This is the 30th frame without an answer, the one that makes the link give up and
    // disconnect.
    EXPECT_FALSE(l.send(frame(100)));
    EXPECT_EQ(log.count("连续 30 帧没有回包,断开重连"), 1);
    kb.setAnswering(true);
    clock.advance(2);
    EXPECT_FALSE(l.send(frame(101)));  // not before 3 s
    // Together with the 2 s before it this makes 3.5 s, past the 3 s pause, so the link opens the
    // keyboard again and goes through its checks.
    clock.advance(1.5);
    EXPECT_TRUE(l.send(frame(101)));
}

TEST_F(Win60SeLinkTest, WriteErrorAndUnplug) {
    SimWin60Se kb(*hid);
    AulaWin60SeLink l(time);
    ASSERT_TRUE(l.send(frame(1)));
    // Only one write fails. That is enough to lose the connection, and the next send after the
    // pause succeeds on a new one.
    kb.device()->failWrites(HidResult::error, 1);
    clock.advance(0.05);
    EXPECT_FALSE(l.send(frame(2)));
    EXPECT_EQ(log.count("发送失败 EIO(输入输出错误)"), 1);
    clock.advance(3.5);
    ASSERT_TRUE(l.send(frame(3)));
    kb.device()->unplug();
    clock.advance(0.05);
    EXPECT_FALSE(l.send(frame(4)));
    clock.advance(3.5);
    // The pause is over, so this send looks for the keyboard again and finds none. The log line
    // must appear once over both failed sends.
    EXPECT_FALSE(l.send(frame(4)));
    EXPECT_EQ(log.count("找不到 / 打不开灯光接口"), 1);
}

TEST_F(Win60SeLinkTest, TheQuitClosesTheKeyboardAfterItsLastFrameAndNothingFollows) {
    // The quit state belongs to the whole process. It is cleared first so that an earlier quit
    // does not stop this link, and again at the end for the tests that follow.
    platform::WillTerminate::resetForTesting();
    SimWin60Se kb(*hid);
    AulaWin60SeLink l(time);
    ASSERT_TRUE(l.send(frame(1)));
    const size_t sent = kb.device()->outputs().size();
    // The keyboard is closed before post returns, as the next line checks without advancing the
    // clock.
    platform::WillTerminate::post();
    EXPECT_EQ(kb.device()->openCount(), 0);
    EXPECT_FALSE(l.connected());
    // Longer than the 3 s pause after a lost connection, so the refusal comes from the quit and
    // not from waiting to reconnect. The open count shows that no attempt was made.
    clock.advance(5);
    EXPECT_FALSE(l.send(frame(2)));
    EXPECT_EQ(kb.device()->outputs().size(), sent);
    EXPECT_EQ(kb.device()->opensEver(), 1);
    platform::WillTerminate::resetForTesting();
}

// A quit that comes while the first of a frame's four pages is in the
// keyboard's write leaves out the other three and their answer waits.
TEST_F(Win60SeLinkTest, AQuitDuringAFrameLeavesOutTheRestOfIt) {
    platform::WillTerminate::resetForTesting();
    SimWin60Se kb(*hid);
    AulaWin60SeLink l(time);
    ASSERT_TRUE(l.send(frame(1)));
    const uint8_t sid = l.sid();
    const size_t sent = kb.device()->outputs().size();
    clock.advance(0.5);
    // A different seed, so the frame is not left out as unchanged and has a write that can be
    // held.
    const Frame cut = frame(2);
    // The helper lets the quit arrive while the first write is held. It gets the send and the open
    // count as functions, because both have to be called during that time.
    const auto quit = testing_support::quitDuringAHeldFrame(
        *hid, "aula-win60se", [&] { return l.send(cut); }, [&] { return kb.device()->openCount(); });
    testing_support::expectTheFrameCutShortForTheHandBack(quit, "aula-win60se");

    const auto outs = kb.device()->outputs();
    ASSERT_EQ(outs.size(), sent + 1) << "only the page on its way went out";
    // Built from the new frame, so the test shows that the one page sent is its first and is
    // complete, not cut or left over from the frame before.
    Bytes want(64, 0);
    const uint8_t head[] = {sid, 6, 6, 0, 1, 4, 1};
    std::copy(std::begin(head), std::end(head), want.begin());
    std::copy_n(cut.begin(), 19 * 3, want.begin() + 7);
    EXPECT_EQ(outs.back().bytes, want);
    EXPECT_EQ(kb.device()->openCount(), 0);
    // Leaving out the other pages must not leave out the hand-back, so the keyboard is still
    // returned to its own lighting control.
    EXPECT_TRUE(kb.handedBack());
    platform::WillTerminate::resetForTesting();
}

}  // namespace
}  // namespace ovik
