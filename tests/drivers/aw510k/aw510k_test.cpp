// The Alienware AW510K: the fixed packets and the sequence-following
// whitelist byte for byte, and the link against its simulated keyboard:
// full and partial updates, the full update after a still picture,
// failures with their pause, releasing without a restore; the catalogue
// entry.
#include "drivers/aw510k/aw510k_link.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "app/board_list.h"
#include "boards/unit_key_map.h"
#include "drivers/aw510k/aw510k_catalog.h"
#include "drivers/aw510k/sim/sim_aw510k.h"
#include "drivers/catalogue_sim.h"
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
using platform::SimReportKind;
using sim::SimAw510k;
using Bytes = std::vector<uint8_t>;

// Bytes step by 11 and wrap at 256; since 11 is odd, 256 neighbouring bytes all differ, so a
// colour that lands in a nearby wrong slot shows up. The next seed shifts every byte by 7, so
// frames of consecutive seeds differ in every key. With seed 1 the frame starts 8, 19, 30.
Frame distinct(int seed, size_t n = kFrameBytes) {
    Frame f(n);
    for (size_t i = 0; i < f.size(); ++i) f[i] = uint8_t(i * 11 + size_t(seed) * 7 + 1);
    return f;
}

Bytes zeros() {
    return Bytes(64, 0);
}

// A data packet written out from the table: sequence s, blocks of (code,
// r, g, b); missing blocks are empty.
Bytes dataPacket(uint8_t s, const std::vector<std::array<uint8_t, 4>>& blocks) {
    Bytes p = zeros();
    p[0] = 0x0E;
    p[1] = 0x01;
    p[3] = s;
    // Blocks are 15 bytes long, so these four starts fill the packet to its end: 49 + 15 = 64.
    const size_t at[4] = {4, 19, 34, 49};
    for (size_t b = 0; b < 4; ++b) {
        // Within a block the code is at offset 0, five fixed bytes at 1 to 5, the colour at 6 to 8
        // and a 0x01 at 13; offsets 9 to 12 and 14 stay zero. An empty block keeps the fixed bytes
        // and the 0x01, with code and colour zero.
        uint8_t* k = p.data() + at[b];
        const uint8_t fixed[5] = {0x81, 0x00, 0xA5, 0x00, 0x0A};
        std::copy(fixed, fixed + 5, k + 1);
        k[13] = 0x01;
        if (b < blocks.size()) {
            k[0] = blocks[b][0];
            k[6] = blocks[b][1];
            k[7] = blocks[b][2];
            k[8] = blocks[b][3];
        }
    }
    return p;
}

TEST(Aw510kCodec, FixedPackets) {
    Bytes init = zeros();
    // This has the header of a data packet with sequence 1 and a first block with code 0xAD, but
    // bytes 5 and 6 are 0x80 0x10 where a data block has 0x81 0x00.
    const uint8_t head[18] = {0x0E, 0x01, 0x00, 0x01, 0xAD, 0x80, 0x10, 0xA5, 0x00,
                              0x0A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01};
    std::copy(head, head + 18, init.begin());
    EXPECT_EQ(AW510K::initPkt(), init);
    Bytes ready = zeros();
    ready[0] = 0x05;
    ready[1] = 0x01;
    ready[2] = 0x51;
    EXPECT_EQ(AW510K::ready(), ready);
    Bytes commit = zeros();
    commit[0] = 0x05;
    commit[1] = 0x01;
    const uint8_t tail[5] = {0x10, 0x0A, 0x01, 0x02, 0x01};
    std::copy(tail, tail + 5, commit.begin() + 9);
    EXPECT_EQ(AW510K::commit(), commit);
    Bytes count = zeros();
    count[0] = 0x0E;
    // 0x6A is 106, the number of keys announced for the data packets that follow.
    count[1] = 0x6A;
    count[3] = 0x01;
    EXPECT_EQ(AW510K::count(106), count);
    // Samples from both ends and the middle pin the slot order; a shifted table would colour the
    // wrong keys.
    const auto& codes = AW510K::leds();
    EXPECT_EQ(codes[0], 0xB0);
    EXPECT_EQ(codes[17], 0xB1);
    EXPECT_EQ(codes[92], 0xAD);
    EXPECT_EQ(codes[105], 0x07);
    // Sorting a copy puts equal codes side by side, so adjacent_find reaches the end exactly when
    // no two slots share a code.
    std::vector<uint8_t> sorted(codes.begin(), codes.end());
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end()) << "all different";
}

TEST(Aw510kCodec, DataPacketsCarryFourKeysEachAndEmptyBlocksPastTheLast) {
    std::vector<AW510K::Key> all;
    for (size_t slot = 0; slot < 106; ++slot) {
        all.push_back({slot, uint8_t(slot), uint8_t(slot + 1), uint8_t(slot + 2)});
    }
    // The packet with sequence s starts at list entry 4 * (s - 1): sequence 1 takes entries 0 to
    // 3, and sequence 27 starts at 104.
    EXPECT_EQ(AW510K::data(1, all),
              dataPacket(1, {{0xB0, 0, 1, 2}, {0x98, 1, 2, 3}, {0x90, 2, 3, 4}, {0x88, 3, 4, 5}}));
    // The 27th packet of a whole keyboard: slots 104 and 105, two empty blocks.
    EXPECT_EQ(AW510K::data(27, all),
              dataPacket(27, {{0x05, 104, 105, 106}, {0x07, 105, 106, 107}}));
    // The place in the list, not the slot, picks the block: slot 92 on its own goes into the first
    // block of packet 1.
    const std::vector<AW510K::Key> one = {{92, 0x12, 0x34, 0x56}};
    const Bytes p = AW510K::data(1, one);
    EXPECT_EQ(p, dataPacket(1, {{0xAD, 0x12, 0x34, 0x56}}));
    EXPECT_EQ(Bytes(p.begin() + 4, p.begin() + 18),
              (Bytes{0xAD, 0x81, 0x00, 0xA5, 0x00, 0x0A, 0x12, 0x34, 0x56, 0, 0, 0, 0, 0x01}));
    // The state is the announced number of keys and the sequence of the last data packet. One key
    // announced and nothing sent yet makes sequence 1 the next one allowed.
    AW510K::St st{1, 0};
    EXPECT_TRUE(AW510K::allowed(false, p, st));
}

TEST(Aw510kCodec, WhitelistFollowsTheSequence) {
    using AW510K::allowed;
    const AW510K::St none;
    const AW510K::St sixteen{16, 0};
    EXPECT_TRUE(allowed(true, AW510K::ready(), none));
    EXPECT_TRUE(allowed(true, AW510K::count(1), none));
    EXPECT_TRUE(allowed(true, AW510K::count(106), none));
    EXPECT_TRUE(allowed(false, AW510K::initPkt(), none));
    EXPECT_TRUE(allowed(false, AW510K::commit(), none));
    EXPECT_TRUE(allowed(false, dataPacket(1, {{0xB0, 1, 2, 3}}), sixteen));
    // Sixteen keys at four to a packet allow sequences 1 to 4, so this is the last one. Its blocks
    // are empty and it still passes: filled blocks are not checked against the announced count.
    EXPECT_TRUE(allowed(false, dataPacket(4, {}), AW510K::St{16, 3}));

    // The altered packets below start from a well-formed one and break it in one place, so a
    // refusal points to one rule.
    Bytes longer = AW510K::ready();
    longer.push_back(0);
    Bytes shorter = AW510K::ready();
    shorter.pop_back();
    Bytes emptyWithColour = dataPacket(1, {});
    // Offset 7 in a block is green; the block's code stays 0, so it must carry no colour.
    emptyWithColour[4 + 7] = 9;
    Bytes gap = dataPacket(1, {{0xB0, 1, 2, 3}});
    // Byte 18 is the last of the first block (4 + 14); the second starts at 19.
    gap[18] = 1;
    Bytes fixedByte = dataPacket(1, {{0xB0, 1, 2, 3}});
    // Offset 3 in a block is the 0xA5 of the fixed bytes.
    fixedByte[4 + 3] = 0xA4;
    Bytes countWithData = AW510K::count(5);
    countWithData[10] = 1;
    struct Case {
        const char* what;
        bool feat;
        Bytes p;
        AW510K::St st;
    };
    // The malformed data packets run with sixteen keys announced, so that a missing count cannot
    // be what refuses them. The sequence cases use well-formed packets and differ in the state
    // alone.
    const std::vector<Case> refused = {
        {"65 bytes", true, longer, none},
        {"63 bytes", true, shorter, none},
        {"count 0", true, AW510K::count(0), none},
        {"count 107", true, AW510K::count(107), none},
        {"count with data", true, countWithData, none},
        {"ready as output", false, AW510K::ready(), none},
        {"init as feature", true, AW510K::initPkt(), none},
        {"data before a count", false, dataPacket(1, {{0xB0, 1, 2, 3}}), none},
        {"sequence skips one", false, dataPacket(3, {{0xB0, 1, 2, 3}}), AW510K::St{16, 1}},
        {"fifth packet after 16", false, dataPacket(5, {}), AW510K::St{16, 4}},
        {"code AF", false, dataPacket(1, {{0xAF, 1, 2, 3}}), sixteen},
        {"empty block with a colour", false, emptyWithColour, sixteen},
        {"gap after a block", false, gap, sixteen},
        {"fixed block byte", false, fixedByte, sixteen},
        {"data as feature", true, dataPacket(1, {{0xB0, 1, 2, 3}}), sixteen},
    };
    for (const auto& c : refused) EXPECT_FALSE(allowed(c.feat, c.p, c.st)) << c.what;
}

class Aw510kLinkTest : public testing::Test {
  protected:
    // Members are built in the order they stand here, so the clock must come before the HID
    // service and the link time that take it, and the service before the scope that installs it.
    FakeClock clock;
    std::shared_ptr<SimHid> hid = SimHid::create(clock);
    platform::ScopedHidService use{hid};
    std::shared_ptr<sim::FakeLinkTime> time = std::make_shared<sim::FakeLinkTime>(clock);
    testing_support::DriverLog log;

    // The reports of the keyboard since `from`, as (feature?, bytes).
    static std::vector<std::pair<bool, Bytes>> written(const SimAw510k& kb, size_t from = 0) {
        // The start index counts the kept reports, not the device's raw list, so a size taken
        // earlier from this function marks where the next update begins.
        std::vector<std::pair<bool, Bytes>> out;
        for (const SimReport& r : kb.device()->reports()) {
            if (r.kind == SimReportKind::output || r.kind == SimReportKind::setFeature)
                out.emplace_back(r.kind == SimReportKind::setFeature, r.bytes);
        }
        // The clamp keeps the iterator in range: a start past the end gives an empty list.
        return {out.begin() + std::ptrdiff_t(std::min(from, out.size())), out.end()};
    }
};

TEST_F(Aw510kLinkTest, FirstUpdateCarriesEveryKeyInTheFiveSteps) {
    SimAw510k kb(*hid);
    AW510KLink link(time);
    const Frame f = distinct(1);
    ASSERT_TRUE(link.send(f));
    EXPECT_TRUE(log.has(
        "[alienware-aw510k] 灯光接口已连上(04F2:1830,产品名 Alienware AW510K),只发变化的键"));
    const auto w = written(kb);
    // The four steps come first, then 106 keys at four to a packet: 26 full packets and one with
    // two keys.
    ASSERT_EQ(w.size(), 4u + 27u);
    EXPECT_EQ(w[0], std::make_pair(false, AW510K::initPkt()));
    EXPECT_EQ(w[1], std::make_pair(true, AW510K::ready()));
    EXPECT_EQ(w[2], std::make_pair(false, AW510K::commit()));
    Bytes count = zeros();
    count[0] = 0x0E;
    count[1] = 0x6A;
    count[3] = 0x01;
    EXPECT_EQ(w[3], std::make_pair(true, count));
    // The data packets start at index 4, so index 30 is number 27. Its first key is slot 104,
    // whose bytes start at 3 * 104 = 312.
    EXPECT_EQ(w[30].second,
              dataPacket(27, {{0x05, f[312], f[313], f[314]}, {0x07, f[315], f[316], f[317]}}));
    EXPECT_EQ(w[4].second, dataPacket(1, {{0xB0, f[0], f[1], f[2]},
                                          {0x98, f[3], f[4], f[5]},
                                          {0x90, f[6], f[7], f[8]},
                                          {0x88, f[9], f[10], f[11]}}));
    // Four waits, 42 ms together, for 31 packets: the data packets add no waits of their own.
    EXPECT_EQ(time->sleeps, (std::vector<double>{0.002, 0.010, 0.020, 0.010}));
    EXPECT_EQ(kb.slotColors(106), Bytes(f.begin(), f.begin() + 318));
    EXPECT_EQ(kb.strange(), 0);
}

TEST_F(Aw510kLinkTest, OnlyChangedKeysTravelAndAStillPictureIsSentWholeOnce) {
    SimAw510k kb(*hid);
    AW510KLink link(time);
    Frame f = distinct(1);
    ASSERT_TRUE(link.send(f));
    const size_t n = written(kb).size();
    // Slot 92 owns bytes 276 to 278. The new values differ from what the first frame put there, so
    // exactly this key counts as changed.
    f[3 * 92] = 0x11;
    f[3 * 92 + 1] = 0x22;
    f[3 * 92 + 2] = 0x33;
    // Three seconds exceed the two after which a still picture is sent whole, yet the update stays
    // partial: the first one was already whole, so no full update is owed.
    clock.advance(3.0);
    ASSERT_TRUE(link.send(f));
    auto w = written(kb, n);
    ASSERT_EQ(w.size(), 5u);
    Bytes one = zeros();
    one[0] = 0x0E;
    one[1] = 0x01;
    one[3] = 0x01;
    EXPECT_EQ(w[3], std::make_pair(true, one));
    EXPECT_EQ(w[4].second, dataPacket(1, {{0xAD, 0x11, 0x22, 0x33}}));
    EXPECT_EQ(kb.lastKeys(), 1);
    EXPECT_EQ(kb.slotColors(106), Bytes(f.begin(), f.begin() + 318));

    // Standing still: nothing until 2 s after the change, then the whole
    // keyboard once.
    const size_t m = written(kb).size();
    // The steps add up to 1.9 s after the change, still too early, and the 0.2 s further down
    // takes them to 2.1 s.
    clock.advance(1.5);
    ASSERT_TRUE(link.send(f));
    clock.advance(0.4);
    ASSERT_TRUE(link.send(f));
    EXPECT_EQ(written(kb).size(), m);
    clock.advance(0.2);
    ASSERT_TRUE(link.send(f));
    EXPECT_EQ(written(kb).size(), m + 31);
    EXPECT_EQ(kb.lastKeys(), 106);
    clock.advance(5.0);
    ASSERT_TRUE(link.send(f));
    EXPECT_EQ(written(kb).size(), m + 31) << "in step again: repeats write nothing";
    EXPECT_EQ(kb.strange(), 0);
}

TEST_F(Aw510kLinkTest, ShortFramesLeaveTheRestBlackLongOnesAreCut) {
    SimAw510k kb(*hid);
    AW510KLink link(time);
    // 100 bytes cover slots 0 to 32 and the red of slot 33 (byte 99); its green and blue count as
    // zero, like the slots after it.
    const Frame shortFrame = distinct(2, 100);
    ASSERT_TRUE(link.send(shortFrame));
    Bytes want(318, 0);
    std::copy(shortFrame.begin(), shortFrame.end(), want.begin());
    EXPECT_EQ(kb.slotColors(106), want);
    EXPECT_EQ(kb.lastKeys(), 106);
    const Frame longFrame = distinct(3, 400);
    clock.advance(0.03);
    ASSERT_TRUE(link.send(longFrame));
    EXPECT_EQ(kb.slotColors(106), Bytes(longFrame.begin(), longFrame.begin() + 318));
}

TEST_F(Aw510kLinkTest, AFailedWriteStopsTheUpdateAndPausesThreeSeconds) {
    SimAw510k kb(*hid);
    AW510KLink link(time);
    ASSERT_TRUE(link.send(distinct(1)));
    int seen = 0;
    const size_t before = written(kb).size();
    // The hook counts output reports. Ready and count are feature reports, so init is 1, commit 2
    // and the first data packet 3; the failure armed there hits the next write, data packet 2. The
    // counter runs on past 3, so the update after the pause is not disturbed.
    kb.device()->onOutput([&seen](platform::SimDevice& d, const SimReport&) {
        if (++seen == 3) d.failWrites(HidResult::error, 1);
    });
    clock.advance(0.03);
    EXPECT_FALSE(link.send(distinct(2)));
    EXPECT_TRUE(log.has("[alienware-aw510k] 发送失败 EIO(输入输出错误),停发 3 秒再重连"));
    EXPECT_FALSE(link.connected());
    EXPECT_EQ(kb.device()->openCount(), 0);
    // Four steps, the first data packet, the second one that failed; none
    // after it.
    EXPECT_EQ(written(kb, before).size(), 4u + 2u);
    // 2.5 s lies inside the three-second pause; the 0.6 s below brings it to 3.1 s, when the link
    // may open the keyboard again.
    clock.advance(2.5);
    EXPECT_FALSE(link.send(distinct(2)));
    clock.advance(0.6);
    ASSERT_TRUE(link.send(distinct(2)));
    EXPECT_EQ(link.st().n, 106) << "the first update after the pause is full";
}

TEST_F(Aw510kLinkTest, TheQuitClosesTheKeyboardAfterItsLastFrameAndNothingFollows) {
    // The quit state outlives a test, so it is reset before and after; a quit left posted would
    // keep later links from sending.
    platform::WillTerminate::resetForTesting();
    SimAw510k kb(*hid);
    AW510KLink link(time);
    ASSERT_TRUE(link.send(Frame(kFrameBytes, 0x40)));
    const size_t sent = written(kb).size();
    platform::WillTerminate::post();
    EXPECT_EQ(kb.device()->openCount(), 0);
    EXPECT_FALSE(link.connected());
    // Five seconds outlast both the one-second retry limit and the three-second pause, and the new
    // frame differs in every byte, so neither a wait nor an unchanged picture explains the
    // silence.
    clock.advance(5);
    EXPECT_FALSE(link.send(Frame(kFrameBytes, 0x41)));
    link.release();
    EXPECT_EQ(written(kb).size(), sent);
    EXPECT_EQ(kb.device()->opensEver(), 1);
    platform::WillTerminate::resetForTesting();
}

// A quit that comes while an update's first packet (init) is in the
// keyboard's write leaves out its other steps, their waits and the key
// packets; the keyboard starts over at the next init.
TEST_F(Aw510kLinkTest, AQuitDuringAnUpdateLeavesOutTheRestOfIt) {
    platform::WillTerminate::resetForTesting();
    SimAw510k kb(*hid);
    AW510KLink link(time);
    const Frame f = distinct(1);
    ASSERT_TRUE(link.send(f));
    const size_t sent = written(kb).size();
    ASSERT_EQ(sent, 4u + 27u);
    // The first update left its four waits here; clearing them makes the list below speak for the
    // interrupted update alone.
    time->sleeps.clear();
    const auto quit = testing_support::quitDuringAHeldFrame(
        *hid, "alienware-aw510k", [&] { return link.send(distinct(2)); },
        [&] { return kb.device()->openCount(); });
    testing_support::expectTheFrameCutShortForTheHandBack(quit, "alienware-aw510k");

    const auto w = written(kb, sent);
    ASSERT_EQ(w.size(), 1u) << "only the packet on its way went out";
    // The init packet, byte for byte (checked against its table above).
    EXPECT_EQ(w[0], std::make_pair(false, AW510K::initPkt()));
    EXPECT_TRUE(time->sleeps.empty()) << "none of the update's waits";
    // The interrupted frame has another seed and would change every key, so the old colours show
    // that no key packet arrived.
    EXPECT_EQ(kb.slotColors(106), Bytes(f.begin(), f.begin() + 318));
    EXPECT_EQ(kb.device()->openCount(), 0);
    EXPECT_EQ(kb.strange(), 0);
    platform::WillTerminate::resetForTesting();
}

TEST_F(Aw510kLinkTest, MissingKeyboardAndRefusedPackets) {
    AW510KLink link(time);
    EXPECT_FALSE(link.send(distinct(1)));
    // This passes the one-second limit between tries, so the second send really looks again, yet
    // the message is logged once.
    clock.advance(1.1);
    EXPECT_FALSE(link.send(distinct(1)));
    EXPECT_EQ(log.count("[alienware-aw510k] 找不到 / 打不开灯光接口(04F2:1830 FF00/1,64 字节 "
                        "output + feature)"),
              1);
    SimAw510k narrow(*hid, {.maxFeature = 0});
    clock.advance(1.1);
    EXPECT_FALSE(link.send(distinct(1))) << "an interface without 64-byte feature reports";
    SimAw510k kb(*hid);
    EXPECT_FALSE(link.send(distinct(1))) << "not within a second of the last try";
    clock.advance(1.1);
    ASSERT_TRUE(link.send(distinct(1)));
    // The narrow interface was turned down by its properties, without being opened.
    EXPECT_EQ(narrow.device()->opensEver(), 0);
    kb.device()->clearReports();
    // The whole update has used up its announced count, so a packet with sequence 1 needs a new
    // count first. The refusal happens before the device is reached, and the log names the
    // packet's first six bytes.
    EXPECT_EQ(link.tx(false, dataPacket(1, {{0xB0, 1, 2, 3}})), platform::HidResult::notPermitted);
    EXPECT_TRUE(written(kb).empty());
    EXPECT_TRUE(log.has("[alienware-aw510k] 白名单拦下一包,不发 0E 01 00 01 B0 81"));
}

TEST_F(Aw510kLinkTest, StatisticsAtMostThreeLinesPerOpen) {
    SimAw510k kb(*hid);
    AW510KLink link(time);
    // 45 frames one second apart span 44 s, enough for a fourth 10-second line, so a count of
    // three shows the limit. Consecutive seeds change every key, hence the average of 106.
    for (int i = 0; i < 45; ++i) {
        ASSERT_TRUE(link.send(distinct(i)));
        clock.advance(1.0);
    }
    EXPECT_EQ(log.count("[alienware-aw510k] 10 秒统计:发了 "), 3);
    EXPECT_EQ(log.count(",平均每帧 106 颗"), 3);
}

TEST_F(Aw510kLinkTest, ReleaseWritesNothingAndTheNextOpenStartsWhole) {
    SimAw510k kb(*hid);
    AW510KLink link(time);
    const Frame f = distinct(1);
    ASSERT_TRUE(link.send(f));
    const size_t n = written(kb).size();
    link.stopped();
    EXPECT_EQ(written(kb).size(), n);
    EXPECT_TRUE(kb.handedBack());
    EXPECT_EQ(kb.slotColors(106), Bytes(f.begin(), f.begin() + 318)) << "it keeps the last frame";
    clock.advance(1.1);
    // Without the release, repeating this frame would write nothing; a new open forgets what the
    // keyboard shows.
    ASSERT_TRUE(link.send(f));
    EXPECT_EQ(written(kb).size(), n + 31) << "the same frame is sent whole after an open";
}

TEST(Aw510kCatalogue, EntryPlaceHintAndStandIn) {
    const auto b = catalog::aw510k();
    EXPECT_EQ(b->id, "alienware-aw510k");
    EXPECT_EQ(b->title, "外星人 AW510K");
    EXPECT_EQ(b->vid, 0x04F2);
    EXPECT_EQ(b->pid, 0x1830);
    EXPECT_EQ(b->nkroID, -1);
    EXPECT_EQ(b->prefix, "lights.alienware-aw510k.");
    EXPECT_EQ(b->leds, 106);
    EXPECT_EQ(b->baseKeys, UnitKeyMap::load("alienware_aw510k_map").keys);
    // 105 keys on 106 LEDs leave at least one slot without a key. The slots must stay below the
    // LED count because a key's colour is found at three times its slot.
    ASSERT_EQ(b->baseKeys.size(), 105u);
    for (const KeySlot& k : b->baseKeys) EXPECT_LT(k.slot, b->leds) << k.name;
    EXPECT_EQ(testing_support::hintOf("alienware-aw510k"), std::string(AW510K::hint));
    const auto at = testing_support::launchIndex;
    EXPECT_GT(at("alienware-aw510k"), at("razer-v3pro-tkl"));
    // launchIndex gives the list's length for an absent board, so this proves that the entry is
    // listed.
    EXPECT_LT(at("alienware-aw510k"), testing_support::launchCount());

    testing_support::expectSimulatedBoardShowsAFrameAndIsHandedBack(*b, 106);
}

}  // namespace
}  // namespace ovik
