// The HP GT06: its codec and whitelist, the colour-group quantiser, the
// interface lookup, the wired link against the simulated keyboard, and its
// catalogue entry.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "app/board_list.h"
#include "drivers/driver_log.h"
#include "drivers/hp/hp_catalog.h"
#include "drivers/hp/hp_gt06_link.h"
#include "drivers/hp/hp_gt06_proto.h"
#include "drivers/hp/hp_gt06_rx_link.h"
#include "drivers/hp/hp_link.h"
#include "drivers/hp/sim/sim_hp.h"
#include "drivers/held_exchange.h"
#include "platform/files/settings.h"
#include "platform/hid/hid_descriptor_builder.h"
#include "platform/hid/sim_hid.h"
#include "platform/session/will_terminate.h"
#include "platform/threads/clock.h"
#include "sim/fake_link_time.h"

namespace ovik {
namespace {

namespace C = HpGt06Codec;
using Bytes = std::vector<uint8_t>;
using platform::FakeClock;
using platform::HidDescriptorBuilder;
using platform::ScopedHidService;
using platform::SimHid;

// One group of every key in one colour.
Bytes allKeys(uint8_t r, uint8_t g, uint8_t b) {
    // The data is a record of colour, number of keys, then the key ids, so one full group takes 3
    // + 1 + 104 = 108 bytes. The codec tests spoil single bytes of it: index 3 is the count and
    // index 4 the first id.
    Bytes d = {r, g, b, 104};
    for (int k = 1; k <= 104; ++k) d.push_back(uint8_t(k));
    return d;
}

TEST(HpGt06Codec, ReportsAreWhitelistedAndSumToFF) {
    const auto p = C::packets(0x82, 0x0E, {});
    ASSERT_TRUE(p && p->size() == 1);
    Bytes want(64, 0);
    want[0] = 9;
    want[1] = 0x82;
    want[2] = 0x0E;
    want[4] = 1;
    // The last byte brings the sum of all 64 to 0xFF: 9 + 0x82 + 0x0E + 1 = 0x9A, and 0xFF - 0x9A
    // = 0x65.
    want[63] = 0x65;
    EXPECT_EQ((*p)[0], want);
    Bytes block = allKeys(1, 2, 3);
    ASSERT_EQ(block.size(), 108u);
    // A packet has 7 bytes ahead of its data and the checksum behind, which leaves 56 for data.
    // The 108 bytes therefore go out as 56 and 52, with the packet total in byte 4, the index from
    // 0 in byte 5 and the length in byte 6.
    const auto two = C::packets(0x08, 0x01, block);
    ASSERT_TRUE(two && two->size() == 2);
    EXPECT_EQ((*two)[0][4], 2);
    EXPECT_EQ((*two)[0][6], 56);
    EXPECT_EQ((*two)[1][5], 1);
    EXPECT_EQ((*two)[1][6], 52);
    // Key 105, key 0, a key twice, only 103 keys, an empty record.
    Bytes b105 = block;
    // Index 4 holds id 1, so this puts an id out of range in its place while the count still says
    // 104.
    b105[4] = 105;
    Bytes b0 = block;
    b0[4] = 0;
    Bytes twice = block;
    // Id 2 becomes a second 1: the length and the count still fit, and only the repeated id is
    // wrong.
    twice[5] = 1;
    // This record agrees with its own count, so what gets it refused is that key 104 has no
    // colour. A colour command must name each of the 104 keys exactly once.
    Bytes short103 = {1, 2, 3, 103};
    for (int k = 1; k <= 103; ++k) short103.push_back(uint8_t(k));
    // The record with a count of 0 stands before a complete block, so all keys are covered and the
    // empty record alone is the reason for the refusal.
    Bytes empty = {9, 9, 9, 0};
    empty.insert(empty.end(), block.begin(), block.end());
    for (const Bytes& bad : {b105, b0, twice, short103, empty}) {
        EXPECT_FALSE(C::packets(0x08, 0x01, bad));
    }
    // A bead query is checked as a whole list. Eleven ids are refused, and the two special keys,
    // 3584 and 2304, are accepted only in that order and not mixed with an ordinary id such as 70.
    const auto q = [](std::vector<int> ids) { return C::beadQuery(ids).has_value(); };
    EXPECT_FALSE(q({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
    EXPECT_TRUE(q({3584, 2304}));
    EXPECT_FALSE(q({2304, 3584}));
    EXPECT_FALSE(q({70, 3584}));
    // The whitelist goes by command and parameter together: 0x82 0x0E passes above, but 0x82 0x03
    // does not. 0x08 0x02 takes a bare colour of three bytes, without count or ids.
    EXPECT_FALSE(C::packets(0x82, 0x03, {}));
    EXPECT_FALSE(C::packets(0x07, 0x01, {1}));
    EXPECT_TRUE(C::packets(0x08, 0x02, {1, 2, 3}));
}

TEST(HpGt06Codec, RepliesAndIdentity) {
    // Builds a reply of one packet the way the keyboard would: total in byte 4, length in byte 6,
    // data from byte 7, and the checksum last because it covers the 63 bytes before it. The data
    // may be at most 56 bytes long, or the checksum overwrites its end.
    const auto mk = [](Bytes data, uint8_t cmd, uint8_t param) {
        Bytes r(64, 0);
        r[0] = 9;
        r[1] = cmd;
        r[2] = param;
        r[4] = 1;
        r[6] = uint8_t(data.size());
        std::copy(data.begin(), data.end(), r.begin() + 7);
        unsigned s = 0;
        for (size_t i = 0; i < 63; ++i) s += r[i];
        r[63] = uint8_t(0xFF - (s & 0xFF));
        return r;
    };
    const Bytes u = mk({0x15, 0, 0, 0, 0, 5}, 0x82, 0x01);
    const Bytes fOk = mk({0x27, 0x10}, 0x82, 0x02);
    // The same two bytes as in fOk, swapped. The firmware number is read low byte first, so 0x27
    // 0x10 is 0x1027 and passes, while this order fails the identity although the packet itself is
    // well formed.
    const Bytes fBig = mk({0x10, 0x27}, 0x82, 0x02);
    Bytes capsData(10, 0);
    capsData[9] = 1;
    const Bytes caps = mk(capsData, 0x82, 0x0F);
    EXPECT_TRUE(C::identity(C::reply(u, C::Read::uuid), C::reply(fOk, C::Read::firmware),
                            C::reply(caps, C::Read::capabilities)));
    EXPECT_FALSE(C::identity(C::reply(u, C::Read::uuid), C::reply(fBig, C::Read::firmware),
                             C::reply(caps, C::Read::capabilities)));
    // One flipped bit in the checksum is enough to refuse a reply whose content is right.
    Bytes off = u;
    off[63] ^= 1;
    EXPECT_FALSE(C::reply(off, C::Read::uuid));
    Bytes notNine = u;
    notNine[0] = 8;
    EXPECT_FALSE(C::reply(notNine, C::Read::uuid));
    Bytes total2 = mk({0x15, 0, 0, 0, 0, 5}, 0x82, 0x01);
    total2[4] = 2;
    // The total went up by one, so the checksum goes down by one and the sum stays 0xFF. What is
    // refused here is a reply that claims two packets, not a bad sum.
    total2[63] -= 1;
    EXPECT_FALSE(C::reply(total2, C::Read::uuid));
    // The reply may come without its leading report id, as 63 bytes; the parser has to take both
    // forms.
    EXPECT_TRUE(C::reply(Bytes(u.begin() + 1, u.end()), C::Read::uuid));  // 63 bytes
    // A valid reply counts only for the read it answers: the parameter 0x01 of the uuid reply does
    // not fit the firmware read.
    EXPECT_FALSE(C::reply(u, C::Read::firmware));
}

TEST(HpGt06Codec, NamesAndDescriptors) {
    // Case and surrounding white space do not matter, but a further word does, and a device that
    // gives no name is refused.
    EXPECT_TRUE(C::nameOK("hp gt06 \n"));
    EXPECT_FALSE(C::nameOK("HP GT06 Pro"));
    EXPECT_FALSE(C::nameOK(std::nullopt));
    // The accepted descriptor has report id 9, the first byte of every packet above, and 63 bytes
    // each way, which with the id make 64. Each of the next three changes a single argument: a
    // size, the id, the usage page.
    EXPECT_TRUE(C::descriptorOK(HidDescriptorBuilder::vendor(0xFF60, 0x61, 9, 63, 63, 0)));
    EXPECT_FALSE(C::descriptorOK(HidDescriptorBuilder::vendor(0xFF60, 0x61, 9, 63, 64, 0)));
    EXPECT_FALSE(C::descriptorOK(HidDescriptorBuilder::vendor(0xFF60, 0x61, 8, 63, 63, 0)));
    EXPECT_FALSE(C::descriptorOK(HidDescriptorBuilder::vendor(0xFF00, 0x61, 9, 63, 63, 0)));
    Bytes open = HidDescriptorBuilder::vendor(0xFF60, 0x61, 9, 63, 63, 0);
    open.pop_back();  // the last End Collection
    EXPECT_FALSE(C::descriptorOK(open));
}

TEST(HpGt06Codec, BeadTables) {
    auto t = sim::SimHpGt06::beadTable(true);
    EXPECT_TRUE(C::beadTableOK(t));
    EXPECT_TRUE(C::beadTableOK(sim::SimHpGt06::beadTable(false)));
    auto two = t;
    // Key 70 is Space in the catalogue. One bead fewer for it is enough to refuse the whole table.
    two[70].pop_back();
    EXPECT_FALSE(C::beadTableOK(two));
    auto five = t;
    five[105] = {200, 201, 202, 203, 204};
    EXPECT_FALSE(C::beadTableOK(five));
    auto dup = t;
    dup[3] = {0};
    EXPECT_FALSE(C::beadTableOK(dup));
    // White must survive the trip through 5 and 6 bits. Widening by a plain shift would give 31 *
    // 8 = 248 for red, so the expansion has to fill the low bits too. The temporary array behind
    // data() lives until the end of the full expression, long enough for rgb565 to read it.
    EXPECT_EQ(C::expand565(C::rgb565(std::array<uint8_t, 3>{255, 255, 255}.data())),
              (std::array<uint8_t, 3>{255, 255, 255}));
}

// A frame of 321 bytes whose key k has colour `of(k)`.
template <typename F>
Bytes frameOf(F of) {
    // 321 bytes are 107 slots of three. Slot 0 belongs to no key and stays black, and key 106
    // fills the last three bytes, 318 to 320.
    Bytes f(321, 0);
    for (int k = 1; k <= 106; ++k) {
        const auto c = of(k);
        std::copy(c.begin(), c.end(), f.begin() + 3 * k);
    }
    return f;
}

TEST(HpGt06Quantiser, FewColoursAreKeptExactlyWithBlackFirst) {
    C::Memory mem;
    std::vector<C::Item> items;
    for (int k = 1; k <= 104; ++k) {
        // 104 keys modulo 37 give 36 different reds (6 to 216) and the value 0 for keys 37 and 74,
        // whose (4, 4, 4) counts as black. That makes 37 groups, exactly the limit, so nothing has
        // to be merged.
        const uint8_t v = uint8_t(k % 37);
        items.push_back({uint8_t(k), v == 0 ? C::Rgb{4, 4, 4} : C::Rgb{uint8_t(v * 6), 0, 7}});
    }
    const auto groups = C::colorGroups(items, 37, mem);
    ASSERT_EQ(groups.size(), 37u);
    EXPECT_EQ(groups[0].rgb, (C::Rgb{0, 0, 0}));
    EXPECT_EQ(groups[0].ids, (Bytes{37, 74}));
    for (size_t i = 2; i < groups.size(); ++i) EXPECT_LT(groups[i - 1].rgb[0], groups[i].rgb[0]);
    // (0, 3, 1) and (4, 0, 0) are black; (5, 0, 0) is not.
    C::Memory m2;
    const auto g2 = C::colorGroups({{1, {0, 3, 1}}, {2, {4, 0, 0}}, {3, {5, 0, 0}}}, 37, m2);
    ASSERT_EQ(g2.size(), 2u);
    EXPECT_EQ(g2[0].ids, (Bytes{1, 2}));
}

TEST(HpGt06Quantiser, ManyColoursMergeWithinTheLimitAndKeepBlackApart) {
    C::Memory mem;
    std::vector<C::Item> items;
    for (int k = 1; k <= 104; ++k) {
        // Keys 4 to 104 have 101 colours, all different, and keys 1 to 3 are black: 102 colours
        // for 37 places, so merging is forced.
        items.push_back(
            {uint8_t(k), k <= 3 ? C::Rgb{0, 0, 0} : C::Rgb{uint8_t(k * 2), uint8_t(255 - k), 40}});
    }
    const auto groups = C::colorGroups(items, 37, mem);
    EXPECT_LE(groups.size(), 37u);
    EXPECT_EQ(groups[0].rgb, (C::Rgb{0, 0, 0}));
    EXPECT_EQ(groups[0].ids, (Bytes{1, 2, 3}));
    std::set<int> ids;
    for (const auto& g : groups) {
        // insert() reports false for an id that another group already has. Together with the count
        // of 104 below, this shows that each key is in exactly one group.
        for (uint8_t id : g.ids) EXPECT_TRUE(ids.insert(id).second);
    }
    EXPECT_EQ(ids.size(), 104u);
    // The same frame again keeps every key in its group.
    const auto again = C::colorGroups(items, 37, mem);
    EXPECT_EQ(again, groups);
    C::Memory fresh;
    const auto data = C::frameData(
        frameOf([](int k) {
            return std::array<uint8_t, 3>{uint8_t(k * 2), uint8_t(255 - k), uint8_t(k % 7)};
        }),
        fresh);
    ASSERT_TRUE(data);
    // Each group costs 4 bytes besides its ids, so 37 groups take 104 + 4 * 37 = 252 bytes, and a
    // 38th would reach 256. The frame also colours keys 105 and 106, which must not get into this
    // data, since the whitelist below stops at key 104.
    EXPECT_LT(data->size(), 256u);
    EXPECT_TRUE(C::packets(0x08, 0x01, *data));
}

// Three groups into two, worked by hand from the quantiser's steps: seeds by
// farthest group (the biggest first), no relocation (giving up a centre costs
// more than the worst group), means rounded half up; the next frame starts
// from those centres, and an id leaves its old centre once the old one is
// more than 1.5 times as far plus the slack.
TEST(HpGt06Quantiser, TwoFramesWorkedByHand) {
    // All three calls share this memory, so their order matters: each one starts from the centres
    // the call before it left.
    C::Memory mem;
    const auto red = [](uint8_t v) { return C::Rgb{v, 0, 0}; };
    const auto first = C::colorGroups(
        {{1, red(10)}, {2, red(10)}, {3, red(20)}, {4, red(200)}}, 2, mem);
    // Centre 0: (2 * 40 + 3) div 6 = 13.
    EXPECT_EQ(first, (std::vector<C::Group>{{red(13), {1, 2, 3}}, {red(200), {4}}}));
    // Id 3 at 110: its old centre (10) is 100^2 = 10000 away, the nearest
    // (155) 45^2 = 2025; 10000 > 2025 + 1012 + 48, so it moves.
    const auto second = C::colorGroups(
        {{1, red(10)}, {2, red(10)}, {3, red(110)}, {4, red(200)}}, 2, mem);
    // Ids 3 and 4 now share a centre at (110 + 200) / 2 = 155, and ids 1 and 2 alone pull theirs
    // from 13 back to 10.
    EXPECT_EQ(second, (std::vector<C::Group>{{red(10), {1, 2}}, {red(155), {3, 4}}}));
    // Black stays apart and takes one of the two places.
    const auto third = C::colorGroups(
        {{1, red(10)}, {2, {3, 4, 0}}, {3, red(110)}, {4, red(200)}}, 2, mem);
    // One place is left for the three reds, and their mean is rounded half up: (2 * 320 + 3) div 6
    // = 107.
    EXPECT_EQ(third, (std::vector<C::Group>{{{0, 0, 0}, {2}}, {red(107), {1, 3, 4}}}));
}

TEST(HpGt06Quantiser, OneCommandPerFrame) {
    C::Memory mem;
    const Bytes uniform = frameOf([](int) { return std::array<uint8_t, 3>{9, 8, 7}; });
    // The command depends on the colours, the flag and the table. One colour goes as 0x02, but as
    // 0x04 once the full table is known, because the extra LEDs need that. With the flag off, even
    // a single colour is sent as groups with 0x01.
    auto f = C::makeFrame(uniform, true, std::nullopt, mem);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->parameter, 0x02);
    EXPECT_EQ(f->packets.size(), 1u);
    f = C::makeFrame(uniform, true, sim::SimHpGt06::beadTable(true), mem);
    EXPECT_EQ(f->parameter, 0x04);
    f = C::makeFrame(uniform, true, sim::SimHpGt06::beadTable(false), mem);
    EXPECT_EQ(f->parameter, 0x02);
    f = C::makeFrame(uniform, false, std::nullopt, mem);
    EXPECT_EQ(f->parameter, 0x01);
    // A frame must reach key 104, whose colour ends at byte 3 * 105 = 315; one byte less is
    // refused.
    EXPECT_FALSE(C::makeFrame(Bytes(314, 1), true, std::nullopt, mem));
    EXPECT_TRUE(C::makeFrame(Bytes(315, 1), true, std::nullopt, mem));
}

class HpGt06LinkTest : public testing::Test {
  protected:
    // Each test starts with empty settings in memory, so a spaceAux value set by one test does not
    // reach the next.
    void SetUp() override { platform::installSettings(platform::makeMemorySettings()); }

    // Members are built in the order they are declared and destroyed in reverse. The clock comes
    // first because the simulated HID service and the link's time are both built on it.
    FakeClock clock;
    std::shared_ptr<SimHid> hid = SimHid::create(clock);
    ScopedHidService use{hid};
    std::shared_ptr<sim::FakeLinkTime> time = std::make_shared<sim::FakeLinkTime>(clock);
    testing_support::DriverLog log;
};

TEST_F(HpGt06LinkTest, HandshakeTableAndFramesAsOneCommandEach) {
    sim::SimHpGt06 kb(*hid);
    HpGt06Link link(time);
    const Frame uniform(kFrameBytes, 50);
    ASSERT_TRUE(link.send(uniform));
    EXPECT_TRUE(link.connected());
    EXPECT_TRUE(link.hasBeads());
    EXPECT_TRUE(log.has(
        "[hp-gt06] A1右上角特殊键灯珠：Calculator(3584)=[106]、Mute(2304)=[107]；槽105/106"));
    EXPECT_EQ(kb.commands(4), 1);  // the extra LEDs need 08 04 even for one colour
    // 50 keeps 6 in five bits, and 6 widens to 6 * 8 + 1 = 49. The loop starts at slot 1 because
    // slot 0 is no key.
    const Bytes shown = kb.slotColors(107);
    for (int s = 1; s <= 106; ++s) EXPECT_EQ(shown[size_t(3 * s)], 49) << s;  // 565 of 50
    // An unchanged frame within 0.2 s is not written again.
    clock.advance(0.05);
    ASSERT_TRUE(link.send(uniform));
    EXPECT_EQ(kb.frames(), 1);
    clock.advance(0.25);
    ASSERT_TRUE(link.send(uniform));
    EXPECT_EQ(kb.frames(), 2);
    link.release();
    EXPECT_TRUE(kb.handedBack());
    EXPECT_EQ(kb.badPackets(), 0);
}

TEST_F(HpGt06LinkTest, WithoutTheTableFewColoursShowExactly) {
    platform::settings().set("lights.hp-gt06.spaceAux", false);
    sim::SimHpGt06 kb(*hid);
    HpGt06Link link(time);
    Frame f(kFrameBytes, 0);
    for (int k = 1; k <= 104; ++k) {
        // Twenty reds from 0 to 190 over a constant green of 33, so no key counts as black. Twenty
        // groups are within the limit of 37, and the colours must arrive unchanged.
        f[size_t(3 * k)] = uint8_t((k % 20) * 10);
        f[size_t(3 * k + 1)] = 33;
    }
    ASSERT_TRUE(link.send(f));
    EXPECT_FALSE(link.hasBeads());
    EXPECT_EQ(kb.commands(1), 1);
    const Bytes shown = kb.slotColors(105);
    EXPECT_EQ(Bytes(shown.begin() + 3, shown.end()), Bytes(f.begin() + 3, f.begin() + 315));
    EXPECT_TRUE(log.has("[hp-gt06] lights.hp-gt06.spaceAux=false：只发08 01，空格左右辅灯不亮"));
}

TEST_F(HpGt06LinkTest, AWrongIdentityOrASilentKeyboardStopsForGood) {
    // One above the firmware number the codec test accepts, so the handshake gets its answers but
    // the identity does not match.
    sim::SimHpGt06 kb(*hid, {.firmware = 0x1028});
    HpGt06Link link(time);
    EXPECT_FALSE(link.send(Frame(kFrameBytes, 1)));
    EXPECT_TRUE(link.faulted());
    EXPECT_TRUE(log.has("[hp-gt06] UUID/固件/能力握手不匹配；未发颜色；不使用K98/IPI兜底"));
    // The fault is final: however much time passes, the link does not try the handshake again.
    clock.advance(5);
    EXPECT_FALSE(link.send(Frame(kFrameBytes, 1)));
    EXPECT_EQ(kb.frames(), 0);
}

TEST_F(HpGt06LinkTest, ASilentKeyboardTimesOut) {
    sim::SimHpGt06 kb(*hid, {.answers = false});
    HpGt06Link link(time);
    EXPECT_FALSE(link.send(Frame(kFrameBytes, 1)));
    EXPECT_TRUE(log.has("[hp-gt06] 只读查询超时，停止后续命令，不重试"));
    EXPECT_FALSE(link.connected());
}

TEST_F(HpGt06LinkTest, AFailedWriteStopsWithoutRetry) {
    sim::SimHpGt06 kb(*hid);
    HpGt06Link link(time);
    ASSERT_TRUE(link.send(Frame(kFrameBytes, 100)));
    // Only a single write fails, so the keyboard would take the later frame. That it is refused,
    // and the device never opened a second time, is the link's own decision.
    kb.device()->failWrites(platform::HidResult::error, 1);
    clock.advance(0.1);
    EXPECT_FALSE(link.send(Frame(kFrameBytes, 200)));
    EXPECT_EQ(log.count("[hp-gt06] 故障停发 rc=E"), 1);
    clock.advance(2);
    EXPECT_FALSE(link.send(Frame(kFrameBytes, 3)));
    EXPECT_EQ(kb.device()->opensEver(), 1);
}

// A frame of twenty colours is a command of several packets; a quit that
// comes while its first is in the keyboard's write leaves out the rest.
TEST_F(HpGt06LinkTest, AQuitDuringAFrameLeavesOutTheRestOfIt) {
    // This state belongs to the whole process, so it is reset at both ends. The reset at the start
    // is needed as well, because a failed ASSERT returns before the last line is reached.
    platform::WillTerminate::resetForTesting();
    platform::settings().set("lights.hp-gt06.spaceAux", false);
    sim::SimHpGt06 kb(*hid);
    HpGt06Link link(time);
    Frame f(kFrameBytes, 0);
    for (int k = 1; k <= 104; ++k) {
        f[size_t(3 * k)] = uint8_t((k % 20) * 10);
        f[size_t(3 * k + 1)] = 33;
    }
    ASSERT_TRUE(link.send(f));
    // The outputs so far hold the handshake and the first frame. Sending the same frame again
    // after more than 0.2 s adds only colour packets, so the difference is the size of one frame:
    // 104 + 4 * 20 = 184 bytes, or four packets.
    const size_t opened = kb.device()->outputs().size();
    clock.advance(0.25);
    ASSERT_TRUE(link.send(f));
    const auto before = kb.device()->outputs();
    const size_t perFrame = before.size() - opened;
    ASSERT_GT(perFrame, 1u) << "the frame must be several packets";
    const Bytes first = before[opened].bytes;
    clock.advance(0.25);
    // The tag has to be the link's own: the quit's clock stands still until the hand-back of that
    // tag is reported. The lambdas may refer to locals because the helper joins its threads before
    // it returns.
    const auto quit = testing_support::quitDuringAHeldFrame(
        *hid, "hp-gt06", [&] { return link.send(f); },
        [&] { return kb.device()->openCount(); });
    testing_support::expectTheFrameCutShortForTheHandBack(quit, "hp-gt06");

    const auto out = kb.device()->outputs();
    ASSERT_EQ(out.size(), before.size() + 1) << "only the packet on its way went out";
    // The third frame has the same colours as the second, so the one packet that got out must
    // equal the first packet of that frame.
    EXPECT_EQ(out.back().bytes, first);
    EXPECT_EQ(kb.frames(), 2);
    EXPECT_EQ(kb.device()->openCount(), 0);
    EXPECT_EQ(kb.badPackets(), 0);
    platform::WillTerminate::resetForTesting();
}

TEST_F(HpGt06LinkTest, LookupChecksNameSizesAndDescriptor) {
    // Both decoys have the right vendor and product id and fail one check each: the first has a
    // longer name with a good descriptor, the second the right name with reports of 62 bytes
    // instead of 63.
    hid->add({.vendorId = 0x38A6,
              .productId = 0x275B,
              .product = "HP GT06 Pro",
              .descriptor = HidDescriptorBuilder::vendor(0xFF60, 0x61, 9, 63, 63, 0)});
    hid->add({.vendorId = 0x38A6,
              .productId = 0x275B,
              .product = "HP GT06",
              .descriptor = HidDescriptorBuilder::vendor(0xFF60, 0x61, 9, 62, 62, 0)});
    EXPECT_FALSE(HpGt06::isPresent());
    sim::SimHpGt06 kb(*hid, {.product = "hp gt06 "});
    EXPECT_TRUE(HpGt06::isPresent());
    EXPECT_FALSE(HpGt06Rx::isPresent());
}

TEST(HpGt06Catalogue, EntryAsTabled) {
    const auto& b = catalog::hpGt06();
    EXPECT_EQ(b->id, "hp-gt06");
    EXPECT_EQ(b->title, "HP GT06 · 有线测试");
    EXPECT_EQ(b->vid, 0x38A6);
    EXPECT_EQ(b->pid, 0x275B);
    EXPECT_EQ(b->prefix, "lights.hp-gt06.");
    EXPECT_EQ(b->leds, 107);
    EXPECT_EQ(b->nkroID, -1);
    ASSERT_EQ(b->baseKeys.size(), 104u);
    // The 107 slots are more than the 104 keys: slot 0 is unused, and slots 105 and 106 are the
    // extra LEDs, which are not listed as keys.
    for (const auto& k : b->baseKeys) {
        EXPECT_GE(k.slot, 1);
        EXPECT_LE(k.slot, 104);
        if (k.name == "Space") {
            EXPECT_EQ(k.slot, 70);
        }
    }
    EXPECT_TRUE(std::dynamic_pointer_cast<HpGt06Link>(b->makeLink()));
    const auto boards = lightBoards();
    std::vector<std::string> ids;
    for (const auto& x : boards) ids.push_back(x->id);
    const auto at = [&ids](const char* id) {
        return std::find(ids.begin(), ids.end(), id) - ids.begin();
    };
    // An id that is not in the list gets the index ids.size(). This check must come first, since
    // the next comparison would also hold for a missing hp-gt06.
    EXPECT_LT(at("hp-gt06"), long(ids.size()));
    EXPECT_LT(at("wobkey-rainy75"), at("hp-gt06"));
    EXPECT_LT(at("hp-gt06"), at("nova98"));
}

}  // namespace
}  // namespace ovik

namespace ovik {
namespace {

namespace R = HpGt06RxCodec;

TEST(HpGt06RxCodec, ReadsBecomeFiveSubFramesWithRunningSyncNumbers) {
    // frames() advances this number through the reference. From 0, the five sub-frames carry 1 to
    // 5 and the counter stays at 5 for the next call.
    int sync = 0;
    const auto subs = R::frames(C::query(C::Read::uuid), sync);
    ASSERT_TRUE(subs);
    ASSERT_EQ(subs->size(), 5u);
    EXPECT_EQ(sync, 5);
    // Four times 14 and then 8 make the 64 bytes of one wired report, which is cut up whole, with
    // its id and checksum.
    const std::vector<int> lens = {14, 14, 14, 14, 8};
    Bytes joined;
    for (size_t i = 0; i < 5; ++i) {
        const auto f = R::parse((*subs)[i]);
        ASSERT_TRUE(f);
        EXPECT_EQ(f->total, 5);
        EXPECT_EQ(f->current, int(i + 1));
        EXPECT_EQ(f->sync, int(i + 1));
        EXPECT_EQ(int(f->data.size()), lens[i]);
        joined.insert(joined.end(), f->data.begin(), f->data.end());
        const auto a = R::ack((*subs)[i]);
        ASSERT_TRUE(a);
        EXPECT_TRUE(R::parse(*a)->isAck);
        // The acknowledgement has the same key as the sub-frame it answers, which lets a sender
        // match the two.
        EXPECT_EQ(R::keyOf(*a), R::keyOf((*subs)[i]));
    }
    EXPECT_EQ(joined, C::query(C::Read::uuid));
    // Only reads travel as sub-frames. A colour command that is valid on the cable is refused
    // here, because colours go as realtime reports.
    EXPECT_FALSE(R::frames(C::packets(0x08, 0x02, {1, 2, 3})->at(0), sync));
    Bytes broken = (*subs)[0];
    broken[5] ^= 1;
    EXPECT_FALSE(R::parse(broken));
}

TEST(HpGt06RxCodec, RealtimeReports) {
    const auto one = R::realtime(2, {1, 2, 3});
    ASSERT_TRUE(one && one->size() == 1);
    // The high half of byte 4 is the frame type and the low half the number of data bytes: type 2
    // with 3 bytes gives 0x23.
    EXPECT_EQ((*one)[0][4], 0x23);
    unsigned s = 0;
    for (size_t i = 0; i < 20; ++i) s += (*one)[0][i];
    EXPECT_EQ(s & 0xFF, 0xFFu);
    // At 13 bytes a packet, 300 bytes need 24 packets, the last with a single byte.
    EXPECT_EQ(R::realtime(3, Bytes(300, 1), 150)->size(), 24u);
    EXPECT_FALSE(R::realtime(3, Bytes(314, 1), 157));
    EXPECT_FALSE(R::realtime(4, {1, 2, 3}));
    C::Memory mem;
    const Bytes uniform(321, 40);
    EXPECT_EQ((*R::encode(uniform, true, std::nullopt, mem))[0][4] >> 4, 2);
    EXPECT_EQ((*R::encode(uniform, true, sim::SimHpGt06::beadTable(true), mem))[0][4] >> 4, 3);
}

class HpGt06RxLinkTest : public HpGt06LinkTest {};

TEST_F(HpGt06RxLinkTest, HandshakeThroughSubFramesThenRealtimeFrames) {
    sim::SimHpGt06 rx(*hid, {.receiver = true});
    HpGt06RxLink link(time);
    Frame f(kFrameBytes, 0);
    for (int k = 1; k <= 106; ++k) f[size_t(3 * k)] = uint8_t(k * 2);
    ASSERT_TRUE(link.send(f));
    EXPECT_TRUE(link.connected());
    EXPECT_TRUE(link.hasBeads());
    EXPECT_EQ(rx.badPackets(), 0);
    const Bytes shown = rx.slotColors(107);
    for (int k = 1; k <= 106; ++k) {
        // Five bits lose up to 7: 6 is shown as 0, while 8 comes back as 8.
        EXPECT_NEAR(shown[size_t(3 * k)], k * 2, 7) << k;  // 5-bit red
    }
    // A frame 30 ms after the last is dropped.
    const int frames = rx.frames();
    clock.advance(0.03);
    // The colour changes, so the frame is dropped for coming too soon and not for being a repeat.
    // send() still answers true, as a dropped frame is no failure.
    f[3] = 1;
    EXPECT_TRUE(link.send(f));
    EXPECT_EQ(rx.frames(), frames);
    link.release();
    EXPECT_TRUE(rx.handedBack());
}

// The cable and the receiver alike: the quit closes the keyboard (or the
// receiver) after its last frame and writes nothing back, no frame follows,
// and a release afterwards neither opens it again nor says it stopped.
struct OnTheCable {
    using Link = HpGt06Link;
    static constexpr bool receiver = false;
    static constexpr const char* tag = "hp-gt06";
};
struct ThroughTheReceiver {
    using Link = HpGt06RxLink;
    static constexpr bool receiver = true;
    static constexpr const char* tag = "hp-gt06-24g";
};
struct GtEndName {
    // gtest puts this name into the test's full name; without it the two cases would only be
    // numbered.
    template <typename T>
    static std::string GetName(int) {
        return T::receiver ? "Receiver" : "Cable";
    }
};
template <typename End>
class HpGt06QuitTest : public HpGt06LinkTest {};
using GtEnds = testing::Types<OnTheCable, ThroughTheReceiver>;
TYPED_TEST_SUITE(HpGt06QuitTest, GtEnds, GtEndName);

TYPED_TEST(HpGt06QuitTest, TheQuitClosesTheDeviceAfterItsLastFrameAndNothingFollows) {
    platform::WillTerminate::resetForTesting();
    // The fixture is a dependent base of the class the macro generates, so its members have to be
    // reached through this->.
    sim::SimHpGt06 kb(*this->hid, {.receiver = TypeParam::receiver});
    typename TypeParam::Link link(this->time);
    ASSERT_TRUE(link.send(Frame(kFrameBytes, 50)));
    ASSERT_TRUE(link.connected());
    const size_t sent = kb.device()->outputs().size();
    // The device is checked right after this call, so the link must close it before post()
    // returns.
    platform::WillTerminate::post();
    EXPECT_EQ(kb.device()->openCount(), 0);
    EXPECT_FALSE(link.connected());
    // Five seconds are far longer than the pacing, and the colour differs, so only the quit can be
    // why the next frame is refused.
    this->clock.advance(5);
    EXPECT_FALSE(link.send(Frame(kFrameBytes, 60)));
    link.release();
    EXPECT_EQ(kb.device()->outputs().size(), sent) << "no configuration is written back";
    EXPECT_EQ(kb.device()->opensEver(), 1);
    EXPECT_FALSE(this->log.has(std::string("[") + TypeParam::tag + "] 已停发"));
    platform::WillTerminate::resetForTesting();
}

// Through the receiver a frame is one realtime report of LED colours cut
// into seventeen packets of 13 bytes (108 LEDs in RGB565); a quit that comes
// while the first of them, packet 0 of 17, is in the receiver's write leaves
// out the other sixteen. The receiver's hand-back writes nothing: it only
// closes the receiver, so the firmware shows its own effect again.
TEST_F(HpGt06RxLinkTest, AQuitDuringAFrameLeavesOutTheRestOfIt) {
    platform::WillTerminate::resetForTesting();
    sim::SimHpGt06 rx(*hid, {.receiver = true});
    HpGt06RxLink link(time);
    ASSERT_TRUE(link.send(Frame(kFrameBytes, 30)));
    ASSERT_TRUE(link.hasBeads());
    const size_t opened = rx.device()->outputs().size();
    clock.advance(0.25);
    ASSERT_TRUE(link.send(Frame(kFrameBytes, 60)));
    const auto before = rx.device()->outputs();
    // 108 LEDs of two bytes are 216 bytes: sixteen full packets and one with 8.
    ASSERT_EQ(before.size() - opened, 17u) << "a frame is seventeen realtime packets";
    EXPECT_EQ(rx.frames(), 2);
    clock.advance(0.25);
    // The frames of 30, 60 and 90 show as 24, 57 and 90 in 5-bit red, so the slot read below tells
    // which of them the keyboard holds.
    const auto quit = testing_support::quitDuringAHeldFrame(
        *hid, "hp-gt06-24g", [&] { return link.send(Frame(kFrameBytes, 90)); },
        [&] { return rx.device()->openCount(); });
    testing_support::expectTheFrameCutShortForTheHandBack(quit, "hp-gt06-24g");

    const auto out = rx.device()->outputs();
    ASSERT_EQ(out.size(), before.size() + 1) << "only the packet on its way went out";
    ASSERT_GE(out.back().bytes.size(), 5u);
    // Report 9, realtime, packet 0 of 17, frame type 3 with 13 bytes.
    EXPECT_EQ(Bytes(out.back().bytes.begin(), out.back().bytes.begin() + 5),
              (Bytes{0x09, 0x08, 17, 0x00, 0x3D}));
    EXPECT_EQ(rx.frames(), 2) << "the frame cut short is not shown";
    // 60 in 5-bit red is 57: the keyboard keeps the last whole frame.
    EXPECT_EQ(rx.slotColors(107)[3], 57);
    EXPECT_EQ(rx.badPackets(), 0);
    EXPECT_EQ(rx.device()->openCount(), 0);
    EXPECT_TRUE(rx.handedBack());
    EXPECT_FALSE(link.faulted());
    platform::WillTerminate::resetForTesting();
}

TEST_F(HpGt06RxLinkTest, StandsAsideWhileTheCableIsPlugged) {
    sim::SimHpGt06 rx(*hid, {.receiver = true});
    sim::SimHpGt06 wired(*hid);
    HpGt06RxLink link(time);
    EXPECT_FALSE(link.send(Frame(kFrameBytes, 9)));
    // Giving way is a state the link can leave, unlike a fault: once the cable is gone and 2.5 s
    // have passed, the same link sends.
    EXPECT_TRUE(link.yielding());
    EXPECT_TRUE(log.has("[hp-gt06-24g] 有线也插着，接收器这边停发"));
    EXPECT_FALSE(catalog::hpGt06Rx()->isPresent());
    EXPECT_TRUE(catalog::hpGt06()->isPresent());
    wired.device()->unplug();
    clock.advance(2.5);
    EXPECT_TRUE(link.send(Frame(kFrameBytes, 9)));
    EXPECT_FALSE(link.yielding());
}

TEST_F(HpGt06RxLinkTest, UnacknowledgedSubFramesAreTriedFiveTimes) {
    sim::SimHpGt06 rx(*hid, {.receiver = true, .ackSubFrames = false});
    HpGt06RxLink link(time);
    EXPECT_FALSE(link.send(Frame(kFrameBytes, 9)));
    EXPECT_TRUE(link.faulted());
    // These are five tries of the first sub-frame, not the five sub-frames of the read: without an
    // acknowledgement the second one is never sent.
    EXPECT_EQ(rx.device()->outputs().size(), 5u);
    EXPECT_TRUE(log.has("[hp-gt06-24g] 分帧应答超时(82 01)，停止，不重试"));
}

TEST_F(HpGt06RxLinkTest, AReceiverWithoutItsDedicatedChannelIsRefused) {
    // The 0 is the answer to the read 82 0E. It is checked before the first colour, so the link
    // refuses although the receiver answers its reads.
    sim::SimHpGt06 rx(*hid, {.receiver = true, .dedicated = 0});
    HpGt06RxLink link(time);
    EXPECT_FALSE(link.send(Frame(kFrameBytes, 9)));
    EXPECT_TRUE(log.has("[hp-gt06-24g] 能力位 / 82 0E 无线专用通道不满足(cap=27 0E=0)，不发颜色"));
}

}  // namespace
}  // namespace ovik
