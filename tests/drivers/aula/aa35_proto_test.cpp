// The AA 35 receiver codec: frames to RGB565 packets through the receivers'
// LED order tables, the two whitelists and the replies.
#include "drivers/aula/aa35_proto.h"

#include <gtest/gtest.h>

#include <vector>

#include "drivers/aula_fixture.h"

namespace ovik::aulatest {
namespace {

// Value-initialising the packet zeroes every byte first, so a test names only the bytes it cares
// about and the rest are known to be 0x00. The copy has no bounds check, so head must not be
// longer than a packet.
AA35::Packet packetOf(std::initializer_list<uint8_t> head) {
    AA35::Packet p{};
    std::copy(head.begin(), head.end(), p.begin());
    return p;
}

// The whitelists take a byte vector of any length, so a fixed-size packet is converted before it
// is passed to them or resized.
Bytes bytesOf(const AA35::Packet& p) {
    return Bytes(p.begin(), p.end());
}

// The pure colours show which bits belong to which channel, and the mixed one shows that the low
// bits are cut, not rounded. 0x12, 0x34, 0x56 keep 2, 13 and 10 after shifts by 3, 2 and 3; 2 <<
// 11 | 13 << 5 | 10 is 0x11AA, sent as 0x11 then 0xAA.
TEST(Aa35Colour, PacksRgb565HighByteFirst) {
    const struct {
        uint8_t r, g, b, hi, lo;
    } cases[] = {
        {255, 0, 0, 0xF8, 0x00},     {0, 255, 0, 0x07, 0xE0}, {0, 0, 255, 0x00, 0x1F},
        {255, 255, 255, 0xFF, 0xFF}, {0, 0, 0, 0x00, 0x00},   {0x12, 0x34, 0x56, 0x11, 0xAA},
    };
    for (const auto& c : cases) {
        const auto [hi, lo] = AA35::rgb565(c.r, c.g, c.b);
        EXPECT_EQ(hi, c.hi) << int(c.r) << "," << int(c.g) << "," << int(c.b);
        EXPECT_EQ(lo, c.lo) << int(c.r) << "," << int(c.g) << "," << int(c.b);
    }
}

// The halving is integer division: 255 gives 127 and 1 gives 0, so the dimmest non-zero channel
// goes dark.
TEST(Aa35Colour, CompensationHalvesEachChannel) {
    EXPECT_EQ(AA35::compensate(255), 127);
    EXPECT_EQ(AA35::compensate(128), 64);
    EXPECT_EQ(AA35::compensate(1), 0);
    EXPECT_EQ(AA35::compensate(0), 0);
}

// Every packet carries its header: AA 35, its index, 00.
void expectHeaders(const AA35::Packets& pk) {
    for (size_t p = 0; p < AA35::packets; ++p) {
        EXPECT_EQ(pk[p][0], 0xAA);
        EXPECT_EQ(pk[p][1], 0x35);
        // The index is checked against the loop counter, so packets that are complete but stored
        // in the wrong order fail here.
        EXPECT_EQ(pk[p][2], p);
        EXPECT_EQ(pk[p][3], 0x00);
    }
}

// The two bytes of LED position i: packet i / 14, from byte 4 + 2 * (i % 14).
std::pair<uint8_t, uint8_t> at(const AA35::Packets& pk, size_t i) {
    const auto& pkt = pk[i / AA35::perPacket];
    // The 4 skips the header and each position takes two bytes. Position 13 is in packet 0 at 4 +
    // 2 * 13 = 30, the last pair of a 32-byte packet; position 14 starts again at byte 4 of packet
    // 1. Positions must stay below AA35::positions, as nothing here checks them.
    const size_t b = 4 + 2 * (i % AA35::perPacket);
    return {pkt[b], pkt[b + 1]};
}

// Positions of the AL98 receiver's LED order table with the slot it names
// there and the bytes that slot of slotColours() packs to: both ends, every
// position whose slot is out of sequence, and a few in between.
struct Shown {
    size_t position, slot;
    // The expected bytes follow the slot number: its low hex digit is the first digit of hi, and
    // twice its high digit is lo. Slot 106 is 0x6A, hence A4 0C. Different slots therefore give
    // different bytes, and a wrong table entry cannot pass by chance.
    uint8_t hi, lo;
};
// clang-format off
const Shown kAl98Sample[] = {
    {0, 0, 0x04, 0x00},     {9, 9, 0x94, 0x00},     {12, 12, 0xC4, 0x00},
    {13, 106, 0xA4, 0x0C},  {14, 104, 0x84, 0x0C},  {15, 107, 0xB4, 0x0C},
    {16, 102, 0x64, 0x0C},  {17, 16, 0x04, 0x02},   {19, 18, 0x24, 0x02},
    {20, 19, 0x34, 0x02},   {30, 92, 0xC4, 0x0A},   {31, 103, 0x74, 0x0C},
    {35, 109, 0xD4, 0x0C},  {49, 60, 0xC4, 0x06},   {50, 105, 0x94, 0x0C},
    {54, 110, 0xE4, 0x0C},  {67, 76, 0xC4, 0x08},   {68, 108, 0xC4, 0x0C},
    {84, 90, 0xA4, 0x0A},   {88, 95, 0xF4, 0x0A},   {93, 85, 0x54, 0x0A},
    {94, 87, 0x74, 0x0A},   {97, 91, 0xB4, 0x0A},   {98, 93, 0xD4, 0x0A},
    {99, 94, 0xE4, 0x0A},
};

// The same for the NOVA98 receiver's table, with the bytes of the halved
// colours after the plain ones.
struct ShownHalved {
    size_t position, slot;
    // Each channel is halved before it is packed. Slot 106 packs to A4 0C from red 0xA0, green
    // 0x80 and blue 0x60; halved to 0x50, 0x40 and 0x30 they pack to 52 06.
    uint8_t hi, lo, halvedHi, halvedLo;
};
const ShownHalved kNova98Sample[] = {
    {0, 0, 0x04, 0x00, 0x02, 0x00},      {12, 12, 0xC4, 0x00, 0x62, 0x00},
    {13, 106, 0xA4, 0x0C, 0x52, 0x06},   {14, 99, 0x34, 0x0C, 0x1A, 0x06},
    {15, 96, 0x04, 0x0C, 0x02, 0x06},    {16, 16, 0x04, 0x02, 0x02, 0x01},
    {29, 92, 0xC4, 0x0A, 0x62, 0x05},    {30, 104, 0x84, 0x0C, 0x42, 0x06},
    {34, 109, 0xD4, 0x0C, 0x6A, 0x06},   {48, 60, 0xC4, 0x06, 0x62, 0x03},
    {49, 105, 0x94, 0x0C, 0x4A, 0x06},   {53, 110, 0xE4, 0x0C, 0x72, 0x06},
    {66, 76, 0xC4, 0x08, 0x62, 0x04},    {67, 108, 0xC4, 0x0C, 0x62, 0x06},
    {83, 90, 0xA4, 0x0A, 0x52, 0x05},    {87, 95, 0xF4, 0x0A, 0x7A, 0x05},
    {92, 85, 0x54, 0x0A, 0x2A, 0x05},    {93, 87, 0x74, 0x0A, 0x3A, 0x05},
    {96, 91, 0xB4, 0x0A, 0x5A, 0x05},    {97, 93, 0xD4, 0x0A, 0x6A, 0x05},
    {98, 94, 0xE4, 0x0A, 0x72, 0x05},
};
// clang-format on

TEST(Al98RxFrame, PositionsShowTheSlotsOfTheOrderTable) {
    // The frame is indexed by slot and the packets by position; the order table inside frame()
    // maps one to the other, so position 13 has to show slot 106 and not slot 13.
    const AA35::Packets pk = AL98Rx::frame(slotColours());
    expectHeaders(pk);
    for (const Shown& s : kAl98Sample) {
        EXPECT_EQ(at(pk, s.position), std::make_pair(s.hi, s.lo))
            << "position " << s.position << " shows slot " << s.slot;
    }
    // Positions 100 to 111 are in the packets, black.
    for (size_t i = 100; i < AA35::positions; ++i) {
        EXPECT_EQ(at(pk, i), std::make_pair(uint8_t(0), uint8_t(0))) << "position " << i;
    }
}

// Three LEDs are lit in one channel each, red, green and blue, in three different packets.
// Comparing whole packets also catches a stray byte anywhere else, which the sampled positions of
// the test above would miss.
TEST(Al98RxFrame, ByteForByte) {
    // A frame holds three bytes per slot in the order red, green, blue, so slot n starts at 3 * n.
    Frame f(kFrameBytes, 0);
    f[3 * 106 + 0] = 255;  // position 13: packet 0, bytes 30, 31
    f[3 * 104 + 1] = 255;  // position 14: packet 1, bytes 4, 5
    f[3 * 94 + 2] = 255;   // position 99: packet 7, bytes 6, 7
    const AA35::Packets pk = AL98Rx::frame(f);
    AA35::Packet p0 = packetOf({0xAA, 0x35, 0x00, 0x00});
    p0[30] = 0xF8;
    AA35::Packet p1 = packetOf({0xAA, 0x35, 0x01, 0x00, 0x07, 0xE0});
    AA35::Packet p7 = packetOf({0xAA, 0x35, 0x07, 0x00, 0x00, 0x00, 0x00, 0x1F});
    EXPECT_EQ(pk[0], p0);
    EXPECT_EQ(pk[1], p1);
    EXPECT_EQ(pk[7], p7);
    // No lit slot falls into packets 2 to 6, so they must be bare headers; they are still
    // produced, since a frame is always the full set of packets.
    for (size_t p = 2; p < 7; ++p) EXPECT_EQ(pk[p], packetOf({0xAA, 0x35, uint8_t(p), 0x00}));
}

TEST(Al98RxFrame, PositionsPastTheTableAndSlotsPastTheFrameStayBlack) {
    // With every slot white, a black position can only come from the table having no entry for it.
    Frame white(kFrameBytes, 255);
    const AA35::Packets pk = AL98Rx::frame(white);
    // Packet 7 carries positions 98 and 99 in bytes 4 to 7, nothing after.
    for (size_t b = 4; b < 8; ++b) EXPECT_EQ(pk[7][b], 0xFF);
    for (size_t b = 8; b < 32; ++b) EXPECT_EQ(pk[7][b], 0x00) << b;

    // A frame of 40 slots: every position whose slot is 40 or more is black.
    const Frame shortFrame(3 * 40, 255);
    // 120 bytes hold slots 0 to 39. A table entry beyond that must give black and not read past
    // the end of the frame: position 12 shows slot 12 and is white, position 13 wants slot 106 and
    // is black.
    const AA35::Packets sp = AL98Rx::frame(shortFrame);
    for (const Shown& s : kAl98Sample) {
        // White packs to FF FF and black to 00 00, so a single expected value serves for both
        // bytes.
        const uint8_t want = s.slot < 40 ? 0xFF : 0x00;
        EXPECT_EQ(at(sp, s.position), std::make_pair(want, want))
            << "position " << s.position << " shows slot " << s.slot;
    }
}

// Compensation is the default of the second argument. White halves to 127 per channel, which packs
// as 15, 31 and 15: 0x7800 + 0x3E0 + 0x0F = 0x7BEF. Uncompensated white stays 0xFFFF.
TEST(Nova98RxFrame, CompensatesUnlessToldNotTo) {
    const Frame white(kFrameBytes, 255);
    const AA35::Packets on = Nova98Rx::frame(white);
    const AA35::Packets off = Nova98Rx::frame(white, false);
    EXPECT_EQ(on[0][4], 0x7B);
    EXPECT_EQ(on[0][5], 0xEF);
    EXPECT_EQ(off[0][4], 0xFF);
    EXPECT_EQ(off[0][5], 0xFF);
}

TEST(Nova98RxFrame, PositionsShowTheSlotsOfTheOrderTable) {
    // Both variants come from the same colours, so a position that fails only in the halved frame
    // points to the compensation, and one that fails in both points to the order table.
    const AA35::Packets halved = Nova98Rx::frame(slotColours());
    const AA35::Packets plain = Nova98Rx::frame(slotColours(), false);
    expectHeaders(halved);
    expectHeaders(plain);
    for (const ShownHalved& s : kNova98Sample) {
        EXPECT_EQ(at(plain, s.position), std::make_pair(s.hi, s.lo))
            << "position " << s.position << " shows slot " << s.slot;
        EXPECT_EQ(at(halved, s.position), std::make_pair(s.halvedHi, s.halvedLo))
            << "position " << s.position << " shows slot " << s.slot << ", halved";
    }
    // Positions 99 to 111 are in the packets, black.
    for (size_t i = 99; i < AA35::positions; ++i) {
        EXPECT_EQ(at(plain, i), std::make_pair(uint8_t(0), uint8_t(0))) << "position " << i;
        EXPECT_EQ(at(halved, i), std::make_pair(uint8_t(0), uint8_t(0))) << "position " << i;
    }
}

// Packet 7 starts at position 7 * 14 = 98, which is also the last entry of this table, so only
// bytes 4 and 5 may carry colour.
TEST(Nova98RxFrame, OnlyPosition98ColoursTheLastPacket) {
    const AA35::Packets pk = Nova98Rx::frame(Frame(kFrameBytes, 255), false);
    EXPECT_EQ(pk[7][4], 0xFF);
    EXPECT_EQ(pk[7][5], 0xFF);
    for (size_t b = 6; b < 32; ++b) EXPECT_EQ(pk[7][b], 0x00) << b;
    // This whitelist refuses a last packet with colour after position 98, so the codec's own
    // output has to stay within that limit or the frame's end would be blocked.
    EXPECT_TRUE(Nova98Rx::allowed(pk[7]));
}

TEST(Aa35Whitelist, Al98PassesColourInfoAndBatteryOnly) {
    // The packet is taken by value, so each case alters its own copy and colour stays intact for
    // the cases that follow.
    auto with = [](AA35::Packet p, size_t at, uint8_t v) {
        p[at] = v;
        return p;
    };
    const AA35::Packet colour = AL98Rx::frame(ramp())[3];
    const struct {
        const char* what;
        // A byte vector and not a packet, because the 31 and 33 byte cases would not fit the
        // fixed-size type.
        Bytes packet;
        bool ok;
    } cases[] = {
        {"colour packet", bytesOf(colour), true},
        {"colour packet 7", bytesOf(packetOf({0xAA, 0x35, 0x07, 0x00, 0x12})), true},
        {"information query", bytesOf(AL98Rx::info), true},
        {"battery query", bytesOf(AL98Rx::battery), true},
        {"packet index 8", bytesOf(with(colour, 2, 8)), false},
        {"byte 3 not zero", bytesOf(with(colour, 3, 1)), false},
        {"31 bytes", Bytes(colour.begin(), colour.end() - 1), false},
        {"33 bytes",
         [&] {
             // One zero byte too many is enough to be refused: the length must match exactly, even
             // when the first 32 bytes form a valid colour packet.
             Bytes b = bytesOf(colour);
             b.push_back(0);
             return b;
         }(),
         false},
        {"battery query with a byte changed", bytesOf(with(AL98Rx::battery, 31, 1)), false},
        {"information query with a byte changed", bytesOf(with(AL98Rx::info, 2, 0x18)), false},
        {"wrong head", bytesOf(with(colour, 0, 0xAB)), false},
        {"unknown command", bytesOf(packetOf({0xAA, 0x36})), false},
        {"the NOVA98 query", bytesOf(Nova98Rx::info), false},
    };
    // Colour packets are judged by head, index 0 to 7, zero in byte 3 and length, while their
    // colour bytes are free. The two queries must match in full, so a change in byte 31 already
    // counts.
    for (const auto& c : cases) EXPECT_EQ(AL98Rx::allowed(c.packet), c.ok) << c.what;
}

TEST(Aa35Whitelist, Nova98RefusesColourPastPosition98AndTheBatteryQuery) {
    // Bytes 4 and 5 are position 98, the last one this receiver shows. The two variants set the
    // first byte after it and the last byte of the packet, so both ends of the range that must be
    // zero are tried.
    AA35::Packet last = packetOf({0xAA, 0x35, 0x07, 0x00, 0x12, 0x34});
    AA35::Packet lastTooMuch = last;
    lastTooMuch[6] = 0x01;
    AA35::Packet lastAtEnd = last;
    lastAtEnd[31] = 0x01;
    const struct {
        const char* what;
        Bytes packet;
        bool ok;
    } cases[] = {
        {"colour packet 0", bytesOf(Nova98Rx::frame(ramp())[0]), true},
        {"last packet with position 98", bytesOf(last), true},
        {"last packet with byte 6 set", bytesOf(lastTooMuch), false},
        {"last packet with byte 31 set", bytesOf(lastAtEnd), false},
        {"identity query", bytesOf(Nova98Rx::info), true},
        {"the AL98 query", bytesOf(AL98Rx::info), false},
        {"battery query", bytesOf(AL98Rx::battery), false},
        {"index 8", bytesOf(packetOf({0xAA, 0x35, 0x08, 0x00})), false},
        {"31 bytes", Bytes(31, 0xAA), false},
    };
    // The two receivers accept the same kind of colour packet but not each other's query, so their
    // whitelists cannot be swapped.
    for (const auto& c : cases) EXPECT_EQ(Nova98Rx::allowed(c.packet), c.ok) << c.what;
}

// The level is byte 3 and counts only after 55 37 00: 0x50 is 80 and 0x64 is 100. Above 100 there
// is no level. Zero is a real level, distinct from the empty optional. Four bytes are the minimum,
// and longer reports are accepted with the rest ignored.
TEST(Aa35Replies, BatteryLevelOfTheAl98Answer) {
    const struct {
        Bytes report;
        std::optional<int> level;
    } cases[] = {
        {{0x55, 0x37, 0x00, 0x50}, 80},
        {{0x55, 0x37, 0x00, 0x64, 0x01, 0x02}, 100},
        {{0x55, 0x37, 0x00, 0x00}, 0},
        {{0x55, 0x37, 0x00, 0x65}, std::nullopt},  // 101
        {{0x55, 0x37, 0x01, 0x50}, std::nullopt},
        {{0x55, 0x10, 0x00, 0x50}, std::nullopt},
        {{0x55, 0x37, 0x00}, std::nullopt},
        {{}, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AL98Rx::pct(c.report), c.level) << testing::PrintToString(c.report);
    }
}

TEST(Aa35Replies, Nova98IdentityNeedsManufacturer17AndProduct31) {
    // Both numbers are stored low byte first, the manufacturer in bytes 20 and 21 and the product
    // in bytes 22 and 23. Everything not set here is zero.
    auto answer = [](uint16_t m, uint16_t p) {
        Bytes r(32, 0);
        const Bytes head = {0x55, 0x10, 0x18, 0x00, 0x00};
        std::copy(head.begin(), head.end(), r.begin());
        r[20] = uint8_t(m);
        r[21] = uint8_t(m >> 8);
        r[22] = uint8_t(p);
        r[23] = uint8_t(p >> 8);
        return r;
    };
    Bytes longer = answer(17, 31);
    // The padding is 0xEE and not zero, so the case also shows that bytes after the first 32 have
    // no influence.
    longer.resize(64, 0xEE);
    Bytes otherHead = answer(17, 31);
    // Byte 2 of the head tells which query was answered, so correct numbers under another head are
    // not enough.
    otherHead[2] = 0x38;
    Bytes other = answer(17, 31);
    other[10] = 0x99;  // the other bytes do not matter
    Bytes short31 = answer(17, 31);
    short31.pop_back();
    const struct {
        const char* what;
        Bytes report;
        bool ok;
    } cases[] = {
        {"the NOVA98", answer(17, 31), true},
        {"a longer report", longer, true},
        {"other bytes set", other, true},
        {"product 30", answer(17, 30), false},
        {"manufacturer 18", answer(18, 31), false},
        {"manufacturer 17 + 256", answer(17 + 256, 31), false},
        {"another query's answer", otherHead, false},
        {"31 bytes", short31, false},
    };
    for (const auto& c : cases) EXPECT_EQ(Nova98Rx::matchesInfo(c.report), c.ok) << c.what;
}

}  // namespace
}  // namespace ovik::aulatest
