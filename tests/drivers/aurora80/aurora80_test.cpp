// The Aurora 80 family: the realtime sync requests and RGB565 blocks, the
// interface tests of the two models, the link's whole life against the
// simulated keyboard (sync mode, acknowledged blocks and their retries, the
// re-entry of sync mode, unchanged frames, hand-back on release, stop and
// quit, unplugging), the function-info rewrite of the PMO P75 and the
// catalogue entries.
#include "drivers/aurora80/aurora80_link.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "app/board_list.h"
#include "drivers/aurora80/aurora80_catalog.h"
#include "drivers/aurora80/aurora80_proto.h"
#include "drivers/aurora80/sim/sim_aurora80.h"
#include "drivers/catalogue_sim.h"
#include "drivers/driver_log.h"
#include "platform/threads/clock.h"
#include "platform/hid/sim_hid.h"
#include "platform/files/settings.h"
#include "sim/fake_link_time.h"

namespace ovik {
namespace {

using Bytes = std::vector<uint8_t>;
using platform::FakeClock;
using platform::ScopedHidService;
using platform::SimHid;
using sim::SimAurora80;
using sim::SimAurora80Profile;
namespace P = Aurora80Proto;

// The count is clamped to the size, so a packet that is too short gives a shorter vector and fails
// the comparison instead of reading past its end.
Bytes head(const Bytes& b, size_t n) {
    return Bytes(b.begin(), b.begin() + long(std::min(n, b.size())));
}

// The packet layout the later tests index into: byte 0 is AA, byte 1 the command, byte 2 the low
// byte of the offset, byte 4 the payload count, and the payload starts at byte 8.
TEST(Aurora80Codec, RequestsAsTabled) {
    // A null payload still gives a full packet: the count reads 0x38 (56) and the 56 bytes behind
    // the header stay zero.
    const auto enter = P::pkt(0x10, 0, nullptr);
    ASSERT_TRUE(enter);
    Bytes want(64, 0);
    want[0] = 0xAA;
    want[1] = 0x10;
    want[4] = 0x38;
    EXPECT_EQ(*enter, want);

    // 56 bytes fill a packet exactly, 64 less the 8 of the header. The values 1 to 56 all differ,
    // so a shifted or cut payload would show.
    Bytes payload(56);
    for (size_t i = 0; i < payload.size(); ++i) payload[i] = uint8_t(i + 1);
    const auto block = P::pkt(0x2E, 56, &payload);
    ASSERT_TRUE(block);
    EXPECT_EQ(head(*block, 8), (Bytes{0xAA, 0x2E, 0x38, 0x00, 0x38, 0, 0, 0}));
    EXPECT_EQ(Bytes(block->begin() + 8, block->end()), payload);

    // A shorter payload puts its own size into byte 4, here 8, while byte 2 keeps the offset 0x38.
    // This is the shape of the second part of a 64-byte record, 56 + 8.
    const Bytes eight(8, 0);
    EXPECT_EQ(head(*P::pkt(0x14, 0x38, &eight), 5), (Bytes{0xAA, 0x14, 0x38, 0x00, 0x08}));
    // Outside the whitelist, and a count that does not fit its byte.
    EXPECT_FALSE(P::pkt(0x12, 0, nullptr));
    EXPECT_FALSE(P::pkt(0x00, 0, nullptr));
    // 256 is the first size a byte cannot hold; cast down it would read 0.
    const Bytes huge(256, 1);
    EXPECT_FALSE(P::pkt(0x2E, 0, &huge));
}

TEST(Aurora80Codec, Rgb565LowByteFirst) {
    // Each colour packs red into the top 5 bits, green into the middle 6 and blue into the low 5.
    // For 88 44 22 that is 17, 17 and 4: 17 << 11 | 17 << 5 | 4 = 0x8A24, sent as 24 8A.
    struct Case {
        Bytes rgb;
        Bytes want;
    };
    const Case cases[] = {
        {{0xFF, 0xFF, 0xFF}, {0xFF, 0xFF}}, {{0xFF, 0x00, 0x00}, {0x00, 0xF8}},
        {{0x00, 0xFF, 0x00}, {0xE0, 0x07}}, {{0x00, 0x00, 0xFF}, {0x1F, 0x00}},
        {{0x07, 0x03, 0x07}, {0x00, 0x00}},  // below every channel's first step
        {{0x88, 0x44, 0x22}, {0x24, 0x8A}},
    };
    for (const Case& c : cases) {
        Bytes out;
        P::rgb565(c.rgb, 1, out);
        // The casts make a failure print numbers, since a uint8_t would be streamed as a
        // character.
        EXPECT_EQ(out, c.want) << int(c.rgb[0]) << "," << int(c.rgb[1]) << "," << int(c.rgb[2]);
    }
    // A short frame leaves the missing LEDs black.
    Bytes out;
    // Three LEDs are asked for and the frame holds one. The output still has two bytes per LED,
    // six in all, so the number of blocks depends on the LED count and not on the frame's size.
    P::rgb565(Bytes{0xFF, 0xFF, 0xFF}, 3, out);
    EXPECT_EQ(out, (Bytes{0xFF, 0xFF, 0, 0, 0, 0}));
}

TEST(Aurora80Codec, RepliesMatchByTheirEcho) {
    // The request starts AA 2E 38 00 38, and a reply is recognised by repeating these bytes. The
    // status follows at byte 7: 55 for accepted, 0F for failed.
    const Bytes req = *P::pkt(0x2E, 56, nullptr);
    Bytes plain = {0xAA, 0x2E, 0x38, 0x00, 0x38, 0, 0, 0x55};
    EXPECT_EQ(P::answer(plain, req, 5, 6), plain);
    Bytes shifted = {0x00, 0xAA, 0x2E, 0x38, 0x00, 0x38, 0, 0, 0x0F};
    const auto s = P::answer(shifted, req, 5, 6);
    ASSERT_TRUE(s);
    // The leading zero has been dropped from the result, so callers find the status at index 7
    // whichever form the keyboard sent.
    EXPECT_EQ((*s)[7], 0x0F);
    // Another offset, another command, too short.
    EXPECT_FALSE(P::answer(Bytes{0xAA, 0x2E, 0x00, 0x00, 0x38, 0, 0, 0x55}, req, 5, 6));
    // Nothing but the command differs here. Taking such a reply would let a late answer to sync
    // start pass for a block's acknowledgement.
    EXPECT_FALSE(P::answer(Bytes{0xAA, 0x10, 0x38, 0x00, 0x38, 0, 0, 0x55}, req, 5, 6));
    EXPECT_FALSE(P::answer(Bytes{0xAA, 0x2E, 0x38, 0x00}, req, 5, 6));
    // The same 8 bytes pass with 5, 6 above and fail with 16, 16, so the caller's limits decide
    // what is long enough.
    EXPECT_FALSE(P::answer(plain, req, 16, 16)) << "the record reads want 16 bytes";
}

TEST(Aurora80Codec, PlausibleRecords) {
    // The rows sit on both sides of each limit: byte 0 passes at 3 and fails at 4, byte 1 passes
    // at 1 and fails at 2, byte 2 passes at 1F and FD and fails at 20 and FE. A zero in byte 3 is
    // fine.
    struct Case {
        Bytes head;
        bool ok;
    };
    const Case cases[] = {
        {{0x00, 0x01, 0x05, 0x64}, true},  {{0x04, 0x00, 0x05, 0x64}, false},
        {{0x03, 0x02, 0x05, 0x64}, false}, {{0x03, 0x01, 0x1F, 0x00}, true},
        {{0x00, 0x00, 0x20, 0x64}, false}, {{0x00, 0x00, 0xFD, 0x64}, true},
        {{0x00, 0x00, 0xFE, 0x64}, false},
    };
    for (const Case& c : cases) {
        Bytes rec = c.head;
        // Padding to the full 64 bytes of a record leaves the head as the one thing that can
        // decide the result.
        rec.resize(64, 0);
        EXPECT_EQ(P::plausible(rec), c.ok) << int(c.head[0]) << " " << int(c.head[2]);
    }
}

TEST(Aurora80Models, InterfaceTests) {
    // Both models share the vendor id, so each device goes through both tests and no row is
    // claimed by both. An Aurora name wins over the P75's product id, and blanks are ignored in
    // the P75's name but not in the Aurora's.
    struct Case {
        const char* name;
        uint32_t pid;
        const char* product;
        size_t out;  // 0: the size is missing
        bool aurora, p75;
    };
    const Case cases[] = {
        {"aurora by name", 0x3010, "Aurora80 Keyboard", 64, true, false},
        {"aurora by pid", 0x3004, "Keyboard", 64, true, false},
        {"32-byte reports", 0x3010, "AURORA80", 32, false, false},
        {"no report size", 0x3004, "AURORA80", 0, false, false},
        {"p75 pid with aurora name", 0x302B, "Aurora P75", 64, true, false},
        {"p75 by pid", 0x302B, "Keyboard", 64, false, true},
        {"p75 by name with blank", 0x3099, "PMO P 75", 64, false, true},
        {"0x3002 never p75", 0x3002, "P75", 64, false, false},
        {"aurora name blanks kept", 0x3099, "AUR ORA", 64, false, false},
    };
    for (const Case& c : cases) {
        platform::HidDeviceInfo d;
        d.vendorId = 0x36B0;
        d.productId = c.pid;
        d.product = c.product;
        d.maxOutputReportSize = c.out;
        // A property the system did not report is marked as missing, which is separate from a
        // reported size of 0.
        if (c.out == 0) d.setMissing(platform::HidProperty::maxOutputReportSize);
        EXPECT_EQ(Aurora80::isAurora(d), c.aurora) << c.name;
        EXPECT_EQ(PmoP75::isP75(d), c.p75) << c.name;
    }
}

// Runs a real link against a simulated keyboard on a fake clock. A test moves time with
// clock.advance(), sends frames, and then reads what the keyboard received, what it shows and what
// was logged.
class Aurora80LinkTest : public testing::Test {
  protected:
    // The time of the last function-info rewrite is kept outside any single link. Without the
    // reset, a rewrite in one test could hold back the rewrite in the next for 20 seconds.
    void SetUp() override {
        platform::installSettings(platform::makeMemorySettings());
        Aurora80Link::resetRewriteForTesting();
    }

    // Builds a link that finds the given keyboard through its device reference. The LED count must
    // match the simulator's, because it sets how many blocks make a frame: two bytes per LED, 56
    // bytes per block.
    std::unique_ptr<Aurora80Link> link(const SimAurora80& kb, int64_t leds, bool rewrite = false,
                                       std::string tag = "aurora80") {
        Aurora80Link::Options o;
        o.tag = std::move(tag);
        auto dev = kb.device();
        o.find = [dev] { return dev->ref(); };
        o.leds = leds;
        o.rewrite = rewrite;
        o.time = time;
        // The quit tests call quit() themselves, so no hook is wanted here.
        o.quitHook = false;
        return std::make_unique<Aurora80Link>(o);
    }
    // The commands of the requests the keyboard got, in order.
    static std::vector<uint8_t> cmds(const SimAurora80& kb) {
        std::vector<uint8_t> out;
        for (const auto& r : kb.device()->outputs()) out.push_back(r.bytes[1]);
        return out;
    }
    // Frames of neighbouring seeds differ by 13 in each byte, modulo 256. That is more than the
    // coarsest 5-6-5 step of 8, so they still differ once converted and are not taken for
    // unchanged frames.
    static Frame rainbow(int seed) {
        Frame f(kFrameBytes);
        for (size_t i = 0; i < f.size(); ++i) f[i] = uint8_t(i * 7 + seed * 13);
        return f;
    }

    // The order of these members matters: the simulated HID and the link time are both built on
    // the clock, and the service scope needs the HID, so each must be declared after what it uses.
    FakeClock clock{1000.0};
    std::shared_ptr<SimHid> hid = SimHid::create(clock);
    ScopedHidService use{hid};
    std::shared_ptr<sim::FakeLinkTime> time = std::make_shared<sim::FakeLinkTime>(clock);
    testing_support::DriverLog log;
};

TEST_F(Aurora80LinkTest, EntersSyncThenWritesAcknowledgedBlocks) {
    SimAurora80 kb(*hid, {.leds = 100});
    auto l = link(kb, 100);
    const Frame f = rainbow(1);
    ASSERT_TRUE(l->send(f));
    EXPECT_TRUE(l->connected());
    EXPECT_EQ(cmds(kb), (std::vector<uint8_t>{0x10, 0x2E, 0x2E, 0x2E, 0x2E}));
    const auto out = kb.device()->outputs();
    // 200 bytes of colour: blocks at 0, 56, 112 and 168, the last of 32.
    const int offsets[] = {0, 56, 112, 168};
    const int lengths[] = {56, 56, 56, 32};
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(out[size_t(k + 1)].bytes[2], offsets[k] & 0xFF);
        EXPECT_EQ(out[size_t(k + 1)].bytes[4], lengths[k]);
    }
    // The keyboard shows every LED as its top 5-6-5 bits.
    const Bytes shown = kb.slotColors(100);
    for (size_t i = 0; i < 300; ++i) {
        // Every third byte from index 1 is green and keeps 6 bits; red and blue keep 5. The bits
        // lost in the conversion come back as zeros.
        const uint8_t keep = i % 3 == 1 ? 0xFC : 0xF8;
        ASSERT_EQ(shown[i], f[i] & keep) << i;
    }
    EXPECT_EQ(kb.frames(), 1);
    EXPECT_EQ(kb.badReports(), 0);
    EXPECT_EQ(log.count("[aurora80] 开始同步(10)有回应"), 1);
}

TEST_F(Aurora80LinkTest, RepliesWithALeadingReportIdAreTaken) {
    // 30 LEDs make 60 bytes, so a frame is two blocks, 56 and 4.
    SimAurora80 kb(*hid, {.leds = 30, .leadByte = true});
    auto l = link(kb, 30);
    ASSERT_TRUE(l->send(rainbow(2)));
    EXPECT_EQ(cmds(kb), (std::vector<uint8_t>{0x10, 0x2E, 0x2E}));
    // A reply that was not recognised would count as missing and the block would be sent again, so
    // the absence of any resend line shows that the shifted replies were understood.
    EXPECT_EQ(log.count("重发"), 0);
}

TEST_F(Aurora80LinkTest, UnchangedFramesWaitAndPausesReenterSync) {
    SimAurora80 kb(*hid, {.leds = 30});
    auto l = link(kb, 30);
    const Frame f = rainbow(3);
    ASSERT_TRUE(l->send(f));
    const size_t first = kb.device()->outputs().size();
    clock.advance(0.1);
    // A skipped frame still returns true: the result says the link is in order, not that something
    // was written.
    ASSERT_TRUE(l->send(f));
    EXPECT_EQ(kb.device()->outputs().size(), first) << "equal frame within 150 ms";
    clock.advance(0.1);
    ASSERT_TRUE(l->send(f));
    EXPECT_EQ(kb.device()->outputs().size(), first + 2) << "written again after 200 ms";
    EXPECT_EQ(kb.frames(), 2);
    // A pause over 250 ms: sync mode is entered again (without leaving).
    clock.advance(0.3004);
    kb.device()->clearReports();
    ASSERT_TRUE(l->send(rainbow(4)));
    // The list starts with 10 and has no 2F or 11 before it, unlike the rebuild after a refused
    // block, which leaves sync mode first.
    EXPECT_EQ(cmds(kb), (std::vector<uint8_t>{0x10, 0x2E, 0x2E}));
    EXPECT_EQ(log.count("[aurora80] 重开会话(隔了 300 ms):10 有回应"), 1);
    EXPECT_EQ(log.count("[aurora80] 两帧隔了 30"), 1);
}

TEST_F(Aurora80LinkTest, FramesAreAtLeast33MillisecondsApart) {
    SimAurora80 kb(*hid, {.leds = 30});
    auto l = link(kb, 30);
    ASSERT_TRUE(l->send(rainbow(1)));
    clock.advance(0.010);
    ASSERT_TRUE(l->send(rainbow(2)));
    std::vector<double> starts;  // the first block of each frame
    for (const auto& r : kb.device()->outputs()) {
        // Offset 0 marks a frame's first block; with 30 LEDs the second one carries offset 56.
        if (r.bytes[1] == 0x2E && r.bytes[2] == 0) starts.push_back(r.time);
    }
    ASSERT_EQ(starts.size(), 2u);
    // The second send comes after 10 ms, so the link has to wait out about 23 ms itself. The small
    // tolerance covers rounding in the clock's doubles, and the upper bound below shows it waits
    // no longer than needed.
    EXPECT_GE(starts[1] - starts[0], 0.033 - 1e-9);
    EXPECT_LT(starts[1] - starts[0], 0.034);
}

TEST_F(Aurora80LinkTest, ARefusedBlockRebuildsTheSessionAndASecondOneGivesTheFrameUp) {
    SimAurora80 kb(*hid, {.leds = 100});
    auto l = link(kb, 100);
    ASSERT_TRUE(l->send(rainbow(1)));
    kb.device()->clearReports();
    // Block 2 refused: no retry, leave (2F, 11), enter (10), all blocks again.
    kb.scriptBlocks({0x55, 0x0F});
    // 40 ms is over the 33 ms spacing and under the 250 ms pause, so neither a pacing wait nor a
    // re-entry of sync mode mixes with what is checked.
    clock.advance(0.04);
    ASSERT_TRUE(l->send(rainbow(2)));
    EXPECT_EQ(cmds(kb),
              (std::vector<uint8_t>{0x2E, 0x2E, 0x2F, 0x11, 0x10, 0x2E, 0x2E, 0x2E, 0x2E}));
    EXPECT_EQ(log.count("[aurora80] 重开会话(第 2 块回包状态 0F(失败)):10 有回应"), 1);
    EXPECT_EQ(kb.frames(), 2);

    // Refused before and after the rebuild: the frame is given up, sync stays on.
    kb.device()->clearReports();
    // The first 0F refuses block 1, the second refuses the same block after the rebuild. Blocks 2
    // to 4 are therefore never sent.
    kb.scriptBlocks({0x0F, 0x0F});
    clock.advance(0.04);
    const Frame f = rainbow(3);
    // Giving up a frame is not a link failure: the device stays open and send() returns true.
    // Compare the unplugged keyboard, where it returns false.
    ASSERT_TRUE(l->send(f));
    EXPECT_EQ(cmds(kb), (std::vector<uint8_t>{0x2E, 0x2F, 0x11, 0x10, 0x2E}));
    EXPECT_EQ(log.count("重开后还是写不进:第 1 块回包状态 0F(失败),这帧放弃"), 1);
    EXPECT_TRUE(kb.inSync());
    EXPECT_EQ(kb.frames(), 2);
    // The same frame right after is written: nothing of it reached the keyboard.
    clock.advance(0.04);
    // Had the abandoned frame been remembered as shown, this equal one 40 ms later would fall
    // within the 150 ms in which unchanged frames are skipped.
    ASSERT_TRUE(l->send(f));
    EXPECT_EQ(kb.frames(), 3);
}

TEST_F(Aurora80LinkTest, UnansweredAndWrongBlocksAreRetried) {
    SimAurora80 kb(*hid, {.leds = 20});
    auto l = link(kb, 20);
    ASSERT_TRUE(l->send(rainbow(1)));
    kb.device()->clearReports();
    // Dropping the sleeps of the first frame leaves just those of the retries to count.
    time->sleeps.clear();
    // A scripted 0 means the keyboard stays silent for that block, and 33 is a status that is
    // neither accepted nor failed. The third try has no script and is accepted.
    kb.scriptBlocks({0, 0x33});
    clock.advance(0.04);
    ASSERT_TRUE(l->send(rainbow(2)));
    // The same single block three times, with no 2F, 11 or 10 between: these two faults are
    // retried inside the session, while 0F rebuilds it.
    EXPECT_EQ(cmds(kb), (std::vector<uint8_t>{0x2E, 0x2E, 0x2E}));
    EXPECT_EQ(kb.frames(), 2);
    EXPECT_EQ(log.count("[aurora80] 第 1 块20ms 没回包,马上重发(第 1 次)"), 1);
    EXPECT_EQ(log.count("[aurora80] 第 1 块回包状态 33,50ms 后重发(第 2 次)"), 1);
    EXPECT_EQ(std::count(time->sleeps.begin(), time->sleeps.end(), 0.002), 1);
    EXPECT_EQ(std::count(time->sleeps.begin(), time->sleeps.end(), 0.05), 1);
}

TEST_F(Aurora80LinkTest, AKeyboardThatNeverAnswersGetsSixTriesTwice) {
    SimAurora80 kb(*hid, {.leds = 20});
    // A muted keyboard still takes the reports, so the writes succeed and only the answers are
    // missing.
    kb.device()->setMuted(true);
    auto l = link(kb, 20);
    EXPECT_TRUE(l->send(rainbow(1)));
    EXPECT_EQ(log.count("[aurora80] 开始同步(10)没回应,固件可能不支持"), 1);
    EXPECT_EQ(log.count("[aurora80] 重开会话(第 1 块重发 6 次都不行):10 没回应"), 1);
    EXPECT_EQ(log.count("[aurora80] 重开后还是写不进:第 1 块重发 6 次都不行,这帧放弃"), 1);
    const auto c = cmds(kb);
    // Six tries before the rebuild and six after make 12 blocks. Sync start goes out once on
    // connecting and once in the rebuild, and its missing answer does not stop the blocks from
    // being tried.
    EXPECT_EQ(std::count(c.begin(), c.end(), 0x2E), 12);
    EXPECT_EQ(std::count(c.begin(), c.end(), 0x10), 2);
    EXPECT_EQ(kb.frames(), 0);
}

TEST_F(Aurora80LinkTest, AStatisticsLineEverySixtySeconds) {
    SimAurora80 kb(*hid, {.leds = 20});
    auto l = link(kb, 20);
    ASSERT_TRUE(l->send(rainbow(1)));
    kb.scriptBlocks({0});
    clock.advance(30);
    ASSERT_TRUE(l->send(rainbow(2)));
    EXPECT_EQ(log.count("[aurora80] 60 秒"), 0);
    clock.advance(30);
    // The 30-second pauses are over 250 ms and so re-enter sync mode, yet the line below names 0
    // rebuilds: a re-entry after a pause is not counted as one.
    ASSERT_TRUE(l->send(rainbow(3)));
    EXPECT_EQ(
        log.count("[aurora80] 60 秒 3 帧,重发 1 次(没回包 1、状态不对 0、0F 0),重建会话 0 次"), 1);
    // The counters start again.
    clock.advance(0.05);
    ASSERT_TRUE(l->send(rainbow(4)));
    clock.advance(60);
    ASSERT_TRUE(l->send(rainbow(5)));
    // Frames 4 and 5 are the two counted; the earlier three and their resend are gone from the
    // totals.
    EXPECT_EQ(log.count("[aurora80] 60 秒 2 帧,重发 0 次(没回包 0、"), 1);
}

// Every count of the line, each one moved once: retries of both kinds, a
// refused block and its rebuild, an unchanged frame, a gap over 100 ms and
// the slow frames and replies they cost.
TEST_F(Aurora80LinkTest, TheStatisticsLineNamesEveryCount) {
    SimAurora80 kb(*hid, {.leds = 20});
    auto l = link(kb, 20);
    ASSERT_TRUE(l->send(rainbow(1)));
    kb.scriptBlocks({0, 0x33});
    clock.advance(0.04);
    ASSERT_TRUE(l->send(rainbow(2)));
    // A refusal is counted under 0F and as a rebuild, but not as a resend: the 2 resends of the
    // line are the silent block and the wrong status.
    kb.scriptBlocks({0x0F});
    clock.advance(0.04);
    ASSERT_TRUE(l->send(rainbow(3)));
    clock.advance(0.01);
    ASSERT_TRUE(l->send(rainbow(3)));  // unchanged: skipped
    // Over 100 ms, so it counts as a long gap, but under 250 ms, so the session is kept. The 60
    // seconds further down make the second long gap.
    clock.advance(0.2);
    ASSERT_TRUE(l->send(rainbow(4)));
    clock.advance(60);
    // Six sends, of which one was skipped, give 5 frames. The slowest is the second: 20 + 2 + 2 +
    // 50 + 2 = 76 ms, which reads 75 once cut down.
    ASSERT_TRUE(l->send(rainbow(5)));
    // Frame 2 took 20 ms without a reply, 2 ms before the retry, 2 ms to a
    // wrong status, 50 ms before the next and 2 ms to its answer; the last
    // frame came 60 s after the one before, which was 200 ms after its own.
    // The line cuts milliseconds down: a 2 ms reply on this clock reads 1.
    EXPECT_TRUE(log.has("[aurora80] 60 秒 5 帧,重发 2 次(没回包 1、状态不对 1、0F 1),重建会话 1 次,"
                        "回包 >40ms 0 块、最慢回包 1 ms,最慢一帧 75 ms,最长间隔 60001 ms(>100ms 2 "
                        "次),画面没变跳过 1 帧"));
    EXPECT_EQ(log.count("[aurora80] 60 秒"), 1);
}

TEST_F(Aurora80LinkTest, ReleaseLeavesSyncModeAndClosesTheDevice) {
    SimAurora80 kb(*hid, {.leds = 20});
    auto l = link(kb, 20);
    l->release();  // never connected: nothing goes out
    EXPECT_TRUE(kb.device()->outputs().empty());
    ASSERT_TRUE(l->send(rainbow(1)));
    kb.device()->clearReports();
    l->release();
    EXPECT_EQ(cmds(kb), (std::vector<uint8_t>{0x2F, 0x11}));
    EXPECT_TRUE(kb.handedBack());
    EXPECT_FALSE(l->connected());
    EXPECT_EQ(kb.device()->openCount(), 0);
    EXPECT_EQ(log.count("[aurora80] 已结束同步(2F + 11)"), 1);
    // A new frame takes the keyboard over again.
    clock.advance(1.1);
    ASSERT_TRUE(l->send(rainbow(2)));
    EXPECT_FALSE(kb.handedBack());
    EXPECT_TRUE(kb.inSync());
}

TEST_F(Aurora80LinkTest, StopWithoutRewriteOnlyLeavesSyncMode) {
    SimAurora80 kb(*hid, {.leds = 20});
    auto l = link(kb, 20);
    ASSERT_TRUE(l->send(rainbow(1)));
    kb.device()->clearReports();
    l->stopped();
    EXPECT_EQ(cmds(kb), (std::vector<uint8_t>{0x2F, 0x11}));
    EXPECT_EQ(kb.recordWrites(), 0);
}

TEST_F(Aurora80LinkTest, StopOnThePmoP75WritesTheFunctionInfoBack) {
    SimAurora80Profile p;
    p.pid = 0x302B;
    p.leds = 20;
    SimAurora80 kb(*hid, p);
    // Taken before the link touches the keyboard, so the comparison at the end covers the whole
    // takeover and hand-back.
    const Bytes before = kb.record();
    auto l = link(kb, 20, true, "pmo-p75");
    ASSERT_TRUE(l->send(rainbow(1)));
    kb.device()->clearReports();
    l->stopped();
    // Leave; two reads; the write inside a sync bracket; a read to check.
    EXPECT_EQ(cmds(kb),
              (std::vector<uint8_t>{0x2F, 0x11, 0x10, 0x14, 0x14, 0x11, 0x10, 0x14, 0x14, 0x11,
                                    0x10, 0x15, 0x15, 0x11, 0x10, 0x14, 0x14, 0x11}));
    // Indices 11 and 12 are the two write packets: 2 reports for leaving, 4 for each of the two
    // reads, then the write's own sync start.
    const auto out = kb.device()->outputs();
    EXPECT_EQ(head(out[11].bytes, 5), (Bytes{0xAA, 0x15, 0x00, 0x00, 0x38}));
    EXPECT_EQ(Bytes(out[11].bytes.begin() + 8, out[11].bytes.end()), head(before, 56));
    EXPECT_EQ(head(out[12].bytes, 5), (Bytes{0xAA, 0x15, 0x38, 0x00, 0x08}));
    EXPECT_EQ(Bytes(out[12].bytes.begin() + 8, out[12].bytes.begin() + 16),
              Bytes(before.begin() + 56, before.end()));
    // The record goes back byte for byte as it was read; the two writes are its two parts, 56 and
    // 8 bytes.
    EXPECT_EQ(kb.record(), before);
    EXPECT_EQ(kb.recordWrites(), 2);
    EXPECT_EQ(log.count("[pmo-p75] 停止灯效:已原样写回功能信息(灯效 5、亮度 100),读回一致"), 1);
    EXPECT_TRUE(kb.handedBack());
    EXPECT_EQ(kb.device()->openCount(), 0);
}

TEST_F(Aurora80LinkTest, UnpluggedMidFrameDropsTheDeviceAndComesBack) {
    SimAurora80 kb(*hid, {.leds = 100});
    auto l = link(kb, 100);
    ASSERT_TRUE(l->send(rainbow(1)));
    // A frame here has four blocks, so the keyboard vanishes with half of it delivered.
    kb.unplugAfterBlocks(2);
    clock.advance(0.04);
    EXPECT_FALSE(l->send(rainbow(2)));
    EXPECT_FALSE(l->connected());
    EXPECT_EQ(log.count("[aurora80] 发送失败:"), 1);
    EXPECT_EQ(kb.device()->openCount(), 0);
    // Not there: one line until it comes back.
    clock.advance(1.1);
    EXPECT_FALSE(l->send(rainbow(3)));
    clock.advance(1.1);
    EXPECT_FALSE(l->send(rainbow(3)));
    EXPECT_EQ(log.count("找不到 / 打不开灯光接口(要用有线连接)"), 1);
    kb.device()->plug();
    clock.advance(1.1);
    ASSERT_TRUE(l->send(rainbow(4)));
    EXPECT_TRUE(l->connected());
    // Frames 1 and 4 count; the half-written one does not.
    EXPECT_EQ(kb.frames(), 2);
}

TEST_F(Aurora80LinkTest, QuitHandsBackOnTheOpenHandleAndNoFrameFollows) {
    SimAurora80Profile p;
    p.pid = 0x302B;
    p.leds = 20;
    SimAurora80 kb(*hid, p);
    auto l = link(kb, 20, true, "pmo-p75");
    ASSERT_TRUE(l->send(rainbow(1)));
    kb.device()->clearReports();
    l->quit();
    const auto out = kb.device()->outputs();
    // Stops the test before out[0] and out[1] are read if fewer reports went out.
    ASSERT_GE(out.size(), 2u);
    EXPECT_EQ(head(out[0].bytes, 5), (Bytes{0xAA, 0x2F, 0x00, 0x00, 0x38}));
    EXPECT_EQ(head(out[1].bytes, 5), (Bytes{0xAA, 0x11, 0x00, 0x00, 0x38}));
    EXPECT_EQ(out[0].handle, 1) << "the quit hands back on the interface it had open";
    EXPECT_EQ(kb.device()->opensEver(), 1);
    EXPECT_EQ(kb.device()->openCount(), 0);
    EXPECT_EQ(log.count("[pmo-p75] 退出 Ovik:已原样写回功能信息"), 1);
    EXPECT_TRUE(kb.handedBack());
    kb.device()->clearReports();
    clock.advance(0.5);
    // Once quit, the link refuses frames. A late one would put the keyboard back into sync mode
    // with nobody left to end it.
    EXPECT_FALSE(l->send(rainbow(2)));
    EXPECT_TRUE(kb.device()->outputs().empty());
}

TEST_F(Aurora80LinkTest, AQuitAfterAFailedWriteOpensTheKeyboardAgainToLeaveSyncMode) {
    SimAurora80 kb(*hid, {.leds = 20});
    auto l = link(kb, 20);
    ASSERT_TRUE(l->send(rainbow(1)));
    // One failing write is enough to make the link drop its handle. The keyboard is still in sync
    // mode then, as the leave commands were never sent.
    kb.device()->failWrites(platform::HidResult::error, 1);
    clock.advance(0.04);
    EXPECT_FALSE(l->send(rainbow(2)));
    EXPECT_EQ(kb.device()->openCount(), 0);
    kb.device()->clearReports();
    l->quit();
    EXPECT_EQ(cmds(kb), (std::vector<uint8_t>{0x2F, 0x11}));
    // The first open was for the frames, the second for the quit alone.
    EXPECT_EQ(kb.device()->opensEver(), 2);
    EXPECT_EQ(kb.device()->openCount(), 0);
    EXPECT_TRUE(kb.handedBack());
}

TEST_F(Aurora80LinkTest, AQuitAfterTheKeyboardLeftSyncModeWritesNothing) {
    SimAurora80 kb(*hid, {.leds = 20});
    auto l = link(kb, 20);
    ASSERT_TRUE(l->send(rainbow(1)));
    l->release();
    kb.device()->clearReports();
    l->quit();
    EXPECT_TRUE(kb.device()->outputs().empty());
    // Sync mode had already been left on release, so the quit has no reason to open the keyboard
    // again.
    EXPECT_EQ(kb.device()->opensEver(), 1);
}

TEST_F(Aurora80LinkTest, TheRewriteSkipsWhatItCannotTrust) {
    struct Case {
        const char* name;
        Bytes record;
        std::string line;
    };
    // Each record differs from the default 01 00 05 64 in a single byte, so the outcome can be put
    // down to that byte.
    Bytes bad = SimAurora80Profile::defaultRecord();
    bad[0] = 0x04;
    Bytes effect20 = SimAurora80Profile::defaultRecord();
    effect20[2] = 0x20;
    Bytes effectFD = SimAurora80Profile::defaultRecord();
    effectFD[2] = 0xFD;
    const Case cases[] = {
        {"first byte 4", bad, "[pmo-p75] 停止灯效:功能信息看着不对(04 00 05 64),不写回"},
        {"effect 0x20", effect20, "[pmo-p75] 停止灯效:功能信息看着不对(01 00 20 64),不写回"},
        {"effect 0xFD", effectFD,
         "[pmo-p75] 停止灯效:已原样写回功能信息(灯效 253、亮度 100),读回一致"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases run with no time between them; without the reset the second and third would be
        // held back by the 20-second limit.
        Aurora80Link::resetRewriteForTesting();
        SimAurora80Profile p;
        p.pid = 0x302B;
        p.record = c.record;
        SimAurora80 kb(*hid, p);
        auto h = platform::hidOpen(kb.device()->ref());
        ASSERT_TRUE(h);
        Aurora80Link::rewriteCfg(*h, "pmo-p75", "停止灯效", *time);
        h->close();
        EXPECT_TRUE(log.has(c.line));
        // A written record takes two packets. A skipped one must leave the count at 0, which a log
        // line alone would not prove.
        EXPECT_EQ(kb.recordWrites(), c.line.find("已原样写回") != std::string::npos ? 2 : 0);
        // All cases share one simulated HID, so each keyboard is taken off before the next is
        // added.
        kb.device()->unplug();
    }
}

TEST_F(Aurora80LinkTest, TheRewriteWithoutAnswersOrWithARefusedWrite) {
    SimAurora80 kb(*hid, {.pid = 0x302B});
    auto h = platform::hidOpen(kb.device()->ref());
    // No answer to sync start: no sync end for that read, nothing written.
    kb.device()->setMuted(true);
    Aurora80Link::rewriteCfg(*h, "pmo-p75", "停止灯效", *time);
    const auto out = kb.device()->outputs();
    // Two reads are tried and each ends at its unanswered sync start, so no 14 follows and nothing
    // is left open to be closed by 11.
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].bytes[1], 0x10);
    EXPECT_EQ(out[1].bytes[1], 0x10);
    EXPECT_TRUE(log.has(
        "[pmo-p75] 停止灯效:功能信息读不到 / 两遍不一致,不写回;灯没回原样就拔插一次 USB 线"));
    // Within 20 s of the last attempt: only a line.
    kb.device()->setMuted(false);
    kb.device()->clearReports();
    clock.advance(5);
    Aurora80Link::rewriteCfg(*h, "pmo-p75", "退出 Ovik", *time);
    EXPECT_TRUE(kb.device()->outputs().empty());
    EXPECT_TRUE(log.has("[pmo-p75] 退出 Ovik:20 秒内刚写回过功能信息,这次不写"));
    // Part 1 refused: part 2 is not sent, the bracket is closed.
    clock.advance(20);
    kb.scriptWrites({0x0F});
    Aurora80Link::rewriteCfg(*h, "pmo-p75", "停止灯效", *time);
    const auto c = cmds(kb);
    // A single 15 shows the write ended at its first part; otherwise the record could be left with
    // parts of two attempts.
    EXPECT_EQ(std::count(c.begin(), c.end(), 0x15), 1);
    EXPECT_EQ(c.back(), 0x11);
    EXPECT_TRUE(log.has("[pmo-p75] 停止灯效:写回功能信息没成功(回包 0F / 无),拔插一次 USB 线即可"));
    h->close();
}

TEST_F(Aurora80LinkTest, SideLedsShowTheKeyAverageAndBlendFillsDarkLeds) {
    SimAurora80 kb(*hid, {.leds = 8});
    Aurora80Link::Options o;
    auto dev = kb.device();
    o.find = [dev] { return dev->ref(); };
    o.leds = 8;
    o.blend = {{6, {{0, 0.5}, {1, 0.5}}}, {1, {{0, 1.0}}}};  // LED 1 is lit: left alone
    // The range is half open: 4 to 7. LED 5 is lit by the frame and LED 6 by the blend, so only 4
    // and 7 are left dark for the average to fill.
    o.sideAvg = std::pair<int64_t, int64_t>{4, 8};
    o.keyLeds = {0, 1, 2};
    o.time = time;
    o.quitHook = false;
    Aurora80Link l(o);
    Frame f(kFrameBytes, 0);
    const uint8_t k0[3] = {200, 0, 40}, k1[3] = {100, 80, 0}, k2[3] = {0, 40, 200};
    std::copy_n(k0, 3, f.begin());
    std::copy_n(k1, 3, f.begin() + 3);
    std::copy_n(k2, 3, f.begin() + 6);
    f[15] = 255;  // LED 5 lit by the frame
    ASSERT_TRUE(l.send(f));
    const Bytes shown = kb.slotColors(8);
    const auto led = [&](int i) { return Bytes(shown.begin() + 3 * i, shown.begin() + 3 * i + 3); };
    EXPECT_EQ(led(1), (Bytes{96, 80, 0}));
    // Blend: (200 + 100) / 2, (0 + 80) / 2, (40 + 0) / 2, in 5-6-5 steps.
    EXPECT_EQ(led(6), (Bytes{144, 40, 16}));
    // Average of the three keys: 100, 40, 80.
    EXPECT_EQ(led(4), (Bytes{96, 40, 80}));
    // Averages over LEDs 0 to 2: red 300 / 3 = 100, shown as 96 in steps of 8; green 120 / 3 = 40
    // and blue 240 / 3 = 80 fall on a step and stay.
    EXPECT_EQ(led(7), (Bytes{96, 40, 80}));
    EXPECT_EQ(led(5), (Bytes{248, 0, 0}));
}

TEST(Aurora80Catalogue, EntriesAsTabled) {
    struct Row {
        // A pointer to the catalogue function, so the entry is fetched inside the loop under the
        // trace of its id.
        const std::shared_ptr<const Board>& (*board)();
        const char* id;
        const char* title;
        int pid;
        int64_t leds;
        size_t keys;
    };
    const Row rows[] = {
        {catalog::aurora80, "aurora80", "极光80", 0x3004, 111, 87},
        {catalog::pmoP75, "pmo-p75", "PMO P75", 0x302B, 107, 80},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.id);
        const auto& b = r.board();
        EXPECT_EQ(b->id, r.id);
        EXPECT_EQ(b->title, r.title);
        EXPECT_EQ(b->vid, 0x36B0);
        EXPECT_EQ(b->pid, r.pid) << "no keyboard when the entry was built: the fallback";
        EXPECT_EQ(b->prefix, std::string("lights.") + r.id + ".");
        EXPECT_EQ(b->nkroID, -1);
        EXPECT_EQ(b->leds, r.leds);
        EXPECT_TRUE(b->strips.empty());
        ASSERT_EQ(b->baseKeys.size(), r.keys);
        // A key's slot indexes the LEDs, so one at or past the count would point outside what the
        // link writes.
        for (const auto& k : b->baseKeys) EXPECT_LT(k.slot, b->leds);
        EXPECT_NE(dynamic_cast<Aurora80Link*>(b->makeLink().get()), nullptr);
    }
    // The PMO P75's keys are exactly taken 0 to 79.
    std::vector<int64_t> taken;
    for (const auto& k : PmoP75::map().keys) taken.push_back(k.slot);
    std::sort(taken.begin(), taken.end());
    // After sorting, a slot must equal its index, which catches gaps and duplicates alike: a
    // second 5 would land at index 6.
    for (size_t i = 0; i < taken.size(); ++i) EXPECT_EQ(taken[i], int64_t(i));
    // Every LED the Aurora 80's blend table paints is past the keys.
    ASSERT_FALSE(Aurora80::blend().empty());
    for (const auto& e : Aurora80::blend()) {
        // The 87 keys take slots below 87, so a blend target there would be a key's own LED.
        EXPECT_GE(e.led, 87);
        EXPECT_LT(e.led, Aurora80::map().leds);
    }
    EXPECT_EQ(testing_support::hintOf("pmo-p75"), std::string(PmoP75::hint));

    std::vector<std::string> ids;
    for (const auto& x : lightBoards()) ids.push_back(x->id);
    // An id that is not in the list gives ids.size(). The last check below thus proves that
    // pmo-p75 is listed, and the two order checks then prove it for the others.
    const auto at = [&ids](const char* id) {
        return std::find(ids.begin(), ids.end(), id) - ids.begin();
    };
    EXPECT_LT(at("made68ultra"), at("aurora80"));
    EXPECT_LT(at("aurora80"), at("pmo-p75"));
    EXPECT_LT(at("pmo-p75"), long(ids.size()));
}

}  // namespace
}  // namespace ovik
