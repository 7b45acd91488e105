// The AA 35 receiver codec: frames to RGB565 packets through the receivers'
// LED order tables, the two whitelists and the replies.
#include "drivers/aula/aa35_codec.h"

#include <gtest/gtest.h>

#include <vector>

#include "drivers/aula_fixture.h"

namespace ovik::aulatest {
namespace {

AA35::Packet packetOf(std::initializer_list<uint8_t> head) {
    // The empty braces zero the packet, so the bytes after head are 0 without being listed. Head
    // must not be longer than the packet's 32 bytes.
    AA35::Packet p{};
    std::copy(head.begin(), head.end(), p.begin());
    return p;
}

// The whitelists take byte strings of any length. A Bytes copy lets packets of the right size
// share a table with ones of 31 or 33 bytes.
Bytes bytesOf(const AA35::Packet& p) {
    return Bytes(p.begin(), p.end());
}

// Red keeps its top five bits, green six and blue five. For 12 34 56 that is 2, 13 and 10: 2 *
// 2048 + 13 * 32 + 10 = 4522, hex 11AA, sent as 11 then AA.
TEST(Aa35Colour, PacksRgb565HighByteFirst) {
    const struct {
        uint8_t r, g, b, hi, lo;
    } cases[] = {
        {255, 0, 0, 0xF8, 0x00},     {0, 255, 0, 0x07, 0xE0}, {0, 0, 255, 0x00, 0x1F},
        {255, 255, 255, 0xFF, 0xFF}, {0, 0, 0, 0x00, 0x00},   {0x12, 0x34, 0x56, 0x11, 0xAA},
    };
    for (const auto& c : cases) {
        const auto [hi, lo] = AA35::rgb565(c.r, c.g, c.b);
        // Cast to int because a uint8_t would be printed as a character.
        EXPECT_EQ(hi, c.hi) << int(c.r) << "," << int(c.g) << "," << int(c.b);
        EXPECT_EQ(lo, c.lo) << int(c.r) << "," << int(c.g) << "," << int(c.b);
    }
}

// Whole-number halving rounds down, so 255 gives 127 and a channel of 1 goes fully dark.
TEST(Aa35Colour, CompensationHalvesEachChannel) {
    EXPECT_EQ(AA35::compensate(255), 127);
    EXPECT_EQ(AA35::compensate(128), 64);
    EXPECT_EQ(AA35::compensate(1), 0);
    EXPECT_EQ(AA35::compensate(0), 0);
}

// Every position of a packet set shows the slot its order table names.
void expectFollowsOrder(const AA35::Packets& pk, const Frame& f, std::span<const uint8_t> order,
                        bool compensated) {
    // The four header bytes are checked on each packet, also where the colours are black. Byte 2
    // is the packet's own index.
    for (size_t p = 0; p < AA35::packets; ++p) {
        EXPECT_EQ(pk[p][0], 0xAA);
        EXPECT_EQ(pk[p][1], 0x35);
        EXPECT_EQ(pk[p][2], p);
        EXPECT_EQ(pk[p][3], 0x00);
    }
    for (size_t i = 0; i < AA35::positions; ++i) {
        // Positions past the end of the order table keep this black.
        uint8_t hi = 0, lo = 0;
        if (i < order.size()) {
            const size_t s = order[i];
            // A slot takes three bytes in the frame, red first. Compensation acts on the full
            // 8-bit channel before packing. The frame must reach every slot in the table, since
            // this reads it without a length check.
            auto c = [&](size_t k) {
                return compensated ? AA35::compensate(f[3 * s + k]) : f[3 * s + k];
            };
            std::tie(hi, lo) = AA35::rgb565(c(0), c(1), c(2));
        }
        const auto& pkt = pk[i / AA35::perPacket];
        // Colours start after the four header bytes and take two bytes each. Position 20, with 14
        // to a packet, is packet 1, place 6, so bytes 16 and 17.
        const size_t at = 4 + 2 * (i % AA35::perPacket);
        EXPECT_EQ(pkt[at], hi) << "position " << i;
        EXPECT_EQ(pkt[at + 1], lo) << "position " << i;
    }
}

TEST(Al98RxFrame, EveryPositionShowsTheSlotOfTheOrderTable) {
    const Frame f = ramp(7);
    expectFollowsOrder(AL98Rx::frame(f), f, AL98Rx::order, false);
}

// The expected bytes are written out by hand, so this does not depend on the order table or on the
// arithmetic of expectFollowsOrder.
TEST(Al98RxFrame, ByteForByte) {
    Frame f(kFrameBytes, 0);
    f[3 * 106 + 0] = 255;  // position 13: packet 0, bytes 30, 31
    f[3 * 104 + 1] = 255;  // position 14: packet 1, bytes 4, 5
    f[3 * 94 + 2] = 255;   // position 99: packet 7, bytes 6, 7
    const AA35::Packets pk = AL98Rx::frame(f);
    AA35::Packet p0 = packetOf({0xAA, 0x35, 0x00, 0x00});
    // Position 13 is the last of packet 0: 4 + 2 * 13 = 30. Pure red packs to F8 00, so byte 31
    // stays 0.
    p0[30] = 0xF8;
    AA35::Packet p1 = packetOf({0xAA, 0x35, 0x01, 0x00, 0x07, 0xE0});
    // Position 99 is packet 7, place 1, so bytes 6 and 7. Pure blue packs to 00 1F.
    AA35::Packet p7 = packetOf({0xAA, 0x35, 0x07, 0x00, 0x00, 0x00, 0x00, 0x1F});
    EXPECT_EQ(pk[0], p0);
    EXPECT_EQ(pk[1], p1);
    EXPECT_EQ(pk[7], p7);
    // Packets without any lit position are still built, with their header and black colours.
    for (size_t p = 2; p < 7; ++p) EXPECT_EQ(pk[p], packetOf({0xAA, 0x35, uint8_t(p), 0x00}));
}

TEST(Al98RxFrame, PositionsPastTheTableAndSlotsPastTheFrameStayBlack) {
    Frame white(kFrameBytes, 255);
    const AA35::Packets pk = AL98Rx::frame(white);
    // Packet 7 carries positions 98 and 99 in bytes 4 to 7, nothing after.
    for (size_t b = 4; b < 8; ++b) EXPECT_EQ(pk[7][b], 0xFF);
    for (size_t b = 8; b < 32; ++b) EXPECT_EQ(pk[7][b], 0x00) << b;

    // A frame of 40 slots: every position whose slot is 40 or more is black.
    const Frame shortFrame(3 * 40, 255);
    const AA35::Packets sp = AL98Rx::frame(shortFrame);
    for (size_t i = 0; i < AL98Rx::order.size(); ++i) {
        // Slot 39 is the last one inside the frame, at bytes 117 to 119 of 120. White packs to FF
        // FF, so comparing the high byte is enough to tell it from black.
        const uint8_t want = AL98Rx::order[i] < 40 ? 0xFF : 0x00;
        const size_t at = 4 + 2 * (i % 14);
        EXPECT_EQ(sp[i / 14][at], want) << "position " << i;
    }
}

TEST(Nova98RxFrame, CompensatesUnlessToldNotTo) {
    const Frame white(kFrameBytes, 255);
    const AA35::Packets on = Nova98Rx::frame(white);
    const AA35::Packets off = Nova98Rx::frame(white, false);
    // Each channel of 255 is halved to 127, which packs as 15, 31 and 15: 15 * 2048 + 31 * 32 + 15
    // = 31727, hex 7BEF.
    EXPECT_EQ(on[0][4], 0x7B);
    EXPECT_EQ(on[0][5], 0xEF);
    EXPECT_EQ(off[0][4], 0xFF);
    EXPECT_EQ(off[0][5], 0xFF);
    const Frame f = ramp(3);
    // Leaving out the second argument must mean compensation on, so this call omits it on purpose.
    expectFollowsOrder(Nova98Rx::frame(f), f, Nova98Rx::order, true);
    expectFollowsOrder(Nova98Rx::frame(f, false), f, Nova98Rx::order, false);
}

// 98 is 7 * 14, so position 98 is the first place of packet 7 and fills bytes 4 and 5.
TEST(Nova98RxFrame, OnlyPosition98ColoursTheLastPacket) {
    const AA35::Packets pk = Nova98Rx::frame(Frame(kFrameBytes, 255), false);
    EXPECT_EQ(pk[7][4], 0xFF);
    EXPECT_EQ(pk[7][5], 0xFF);
    for (size_t b = 6; b < 32; ++b) EXPECT_EQ(pk[7][b], 0x00) << b;
    // Ties the encoder to the whitelist: the last packet it builds from an all-white frame must
    // pass the rule that refuses colour after byte 5.
    EXPECT_TRUE(Nova98Rx::allowed(pk[7]));
}

TEST(Aa35Whitelist, Al98PassesColourInfoAndBatteryOnly) {
    // Takes the packet by value, so each case changes one byte of its own copy and the valid
    // original stays intact for the others.
    auto with = [](AA35::Packet p, size_t at, uint8_t v) {
        p[at] = v;
        return p;
    };
    const AA35::Packet colour = AL98Rx::frame(ramp())[3];
    const struct {
        const char* what;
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
             // Even one extra zero byte is refused, so the length has to match exactly.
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
    // Colour bytes may hold any values, but the two queries must match to the last byte. The label
    // names the case that fails.
    for (const auto& c : cases) EXPECT_EQ(AL98Rx::allowed(c.packet), c.ok) << c.what;
}

TEST(Aa35Whitelist, Nova98RefusesColourPastPosition98AndTheBatteryQuery) {
    // Carries colour in bytes 4 and 5 alone, the most this receiver accepts in packet 7.
    AA35::Packet last = packetOf({0xAA, 0x35, 0x07, 0x00, 0x12, 0x34});
    AA35::Packet lastTooMuch = last;
    // Byte 6 is the first that must stay zero and byte 31, changed below, the last. The two cases
    // mark both ends of that range.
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
    for (const auto& c : cases) EXPECT_EQ(Nova98Rx::allowed(c.packet), c.ok) << c.what;
}

// Byte 3 holds the level, so hex 50 is 80 percent. Four bytes are enough and later ones are
// ignored. Level 0 is a real reading, distinct from no value, which stands for a short report, a
// wrong head or a level above 100.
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
    auto answer = [](uint16_t m, uint16_t p) {
        Bytes r(32, 0);
        const Bytes head = {0x55, 0x10, 0x18, 0x00, 0x00};
        std::copy(head.begin(), head.end(), r.begin());
        // Both numbers are stored low byte first, the manufacturer at bytes 20 and 21, the product
        // at 22 and 23. 17 + 256 gives the bytes 11 01 in hex, so a check of the low byte alone
        // would wrongly accept it.
        r[20] = uint8_t(m);
        r[21] = uint8_t(m >> 8);
        r[22] = uint8_t(p);
        r[23] = uint8_t(p >> 8);
        return r;
    };
    Bytes longer = answer(17, 31);
    // The added bytes are EE, not zero, to show that content after the first 32 bytes does not
    // matter.
    longer.resize(64, 0xEE);
    Bytes otherHead = answer(17, 31);
    // Changes one byte of the head while the identity bytes stay right, so the head alone must
    // cause the refusal.
    otherHead[2] = 0x38;
    Bytes other = answer(17, 31);
    other[10] = 0x99;  // the other bytes do not matter
    Bytes short31 = answer(17, 31);
    // The identity bytes end at 23 and are still present here, so this report is refused for its
    // length alone.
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
