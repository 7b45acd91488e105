// The ASUS reports and slot lists: C0 81 and C0 83 packets byte for byte,
// their whitelists, the Omni's addressable slots, the TX75's LED grid and
// software-mode report, and the LED list a board lights.
#include <gtest/gtest.h>

#include "drivers/asus/asus_aura_link.h"
#include "drivers/asus/asus_aura_proto.h"
#include "drivers/asus/asus_tx75_proto.h"

namespace ovik {
namespace {

using Bytes = std::vector<uint8_t>;

// Slot s takes bytes 3s to 3s+2, so its colour here is 9s+1, 9s+4, 9s+7 modulo 256. Slot 8 gives
// 73, 76, 79. The three channels of a slot differ, so a swapped channel or an offset wrong by a
// byte shows up in the comparisons.
Frame ramp() {
    Frame f(kFrameBytes);
    for (size_t i = 0; i < f.size(); ++i) f[i] = uint8_t(i * 3 + 1);
    return f;
}

// A wired report is 64 bytes: a 4-byte head and fifteen 4-byte entries of slot, red, green, blue
// order as in the frame. The sixteenth slot therefore has to spill into a second report.
TEST(AuraKbPackets, SixteenWiredSlotsAreTwoReports) {
    std::vector<int> slots(16);
    for (int i = 0; i < 16; ++i) slots[size_t(i)] = i * 8;
    const Frame f = ramp();
    const auto p = AuraKb::packets(slots, f);
    ASSERT_EQ(p.size(), 2u);
    ASSERT_EQ(p[0].size(), 64u);
    EXPECT_EQ(p[0][0], 0xC0);
    EXPECT_EQ(p[0][1], 0x81);
    EXPECT_EQ(p[0][2], 15);
    EXPECT_EQ(p[0][3], 0);
    for (size_t j = 0; j < 15; ++j) {
        const size_t s = size_t(slots[j]);
        EXPECT_EQ(Bytes(p[0].begin() + 4 + 4 * j, p[0].begin() + 8 + 4 * j),
                  (Bytes{uint8_t(s), f[3 * s], f[3 * s + 1], f[3 * s + 2]}));
    }
    // The spilled slot is 15 * 8 = 120, whose colour starts at frame byte 360. Comparing all 64
    // bytes also proves that the unused entries are zero.
    Bytes second(64, 0);
    second[0] = 0xC0;
    second[1] = 0x81;
    second[2] = 1;
    second[4] = 120;
    std::copy_n(f.begin() + 360, 3, second.begin() + 5);
    EXPECT_EQ(p[1], second);
    EXPECT_TRUE(AuraKb::allowed(p[0]));
    EXPECT_TRUE(AuraKb::allowed(p[1]));
}

// Fourteen entries end at byte 4 + 14 * 4 = 60, so a 63-byte packet keeps three bytes of padding.
// The slots come from the Omni's own list because omniAllowed also checks each slot.
TEST(AuraKbPackets, OmniPacketsHoldFourteenIn63Bytes) {
    std::vector<int> slots(AuraKb::azLeds().begin(), AuraKb::azLeds().begin() + 15);
    const auto p = AuraKb::packets(slots, ramp(), 14, 63);
    ASSERT_EQ(p.size(), 2u);
    EXPECT_EQ(p[0].size(), 63u);
    EXPECT_EQ(p[0][2], 14);
    EXPECT_EQ(p[1][2], 1);
    EXPECT_TRUE(AuraKb::omniAllowed(p[0]));
    EXPECT_TRUE(AuraKb::omniAllowed(p[1]));
    EXPECT_FALSE(AuraKb::allowed(p[0])) << "63 bytes is not a wired report";
}

// Slot 10 would need bytes 30 to 32 of a 30-byte frame. It must still be sent, as black, and not
// be dropped or read past the end.
TEST(AuraKbPackets, SlotsPastTheFrameAreBlackAndNoSlotsNoReport) {
    const Frame shortFrame(30, 0xFF);  // slots 0..9
    const std::vector<int> slots = {9, 10};
    const auto p = AuraKb::packets(slots, shortFrame);
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(Bytes(p[0].begin() + 4, p[0].begin() + 12),
              (Bytes{9, 0xFF, 0xFF, 0xFF, 10, 0, 0, 0}));
    EXPECT_TRUE(AuraKb::packets({}, ramp()).empty());
}

TEST(AuraKbWhitelist, RefusesWhatIsNotADirectColourReport) {
    const std::vector<int> one = {8};
    // One entry for slot 8: C0 81 01 00, then 08 49 4C 4F, then zeros. Each case below changes a
    // single byte of it, so only the rule named in the case can cause the refusal.
    const Bytes good = AuraKb::packets(one, ramp())[0];
    struct Case {
        const char* what;
        size_t at;
        uint8_t value;
    };
    // Sixteen entries would end at byte 68, beyond the report. With one entry the data stops at
    // byte 7, so a 7 at byte 9 is stray data and must be refused.
    const Case cases[] = {
        {"command", 1, 0x83}, {"start", 0, 0xC1},         {"byte 3", 3, 1},
        {"no entries", 2, 0}, {"sixteen entries", 2, 16}, {"bytes after the entries", 9, 7},
    };
    for (const Case& c : cases) {
        Bytes b = good;
        b[c.at] = c.value;
        EXPECT_FALSE(AuraKb::allowed(b)) << c.what;
    }
    Bytes longer = good;
    longer.push_back(0);
    EXPECT_FALSE(AuraKb::allowed(longer));
    // The Omni passes only its 83 slots.
    const std::vector<int> off = {7};  // row 7 of column 0
    // The packet is built with the Omni's own 14 entries and 63 bytes, which leaves the slot
    // number as the only thing to refuse.
    EXPECT_FALSE(AuraKb::omniAllowed(AuraKb::packets(off, ramp(), 14, 63)[0]));
}

// A slot number is 8 * column + row, yet the list runs row by row: 0, 8 and so on up to 96, then
// 1. The set lookups below spell out column and row; row 1, for instance, has column 15 but a gap
// at column 14.
TEST(AuraKbSlots, OmniSlotsAreTheAzothMatrix) {
    const auto& az = AuraKb::azLeds();
    ASSERT_EQ(az.size(), 83u);
    EXPECT_EQ(az.front(), 0);
    EXPECT_EQ(az[12], 96) << "row 0 ends at column 12";
    EXPECT_EQ(az[13], 1) << "row 1 starts";
    EXPECT_TRUE(AuraKb::azSet().count(8 * 15 + 1));
    EXPECT_FALSE(AuraKb::azSet().count(8 * 14 + 1));
    EXPECT_FALSE(AuraKb::azSet().count(8 * 13 + 4));
    EXPECT_TRUE(AuraKb::azSet().count(8 * 6 + 5));
    EXPECT_FALSE(AuraKb::azSet().count(8 * 3 + 5));
}

// Slots 3, 12 and 50 stay. The 3 is named by both lists and appears once, -1 is below the range,
// and 126 and 200 are not below the count of 126.
TEST(AuraKbSlots, UsedIsTheSortedUnionWithinTheCount) {
    const KeySlots keys = {{50, "a", 4, {}}, {3, "b", 5, {}}, {200, "c", 6, {}}};
    EXPECT_EQ(AuraKb::used("no-such-board", keys, {12, 3, -1, 126}, 126),
              (std::vector<int>{3, 12, 50}));
}

TEST(AuraKbOmniQuery, AskAndAnswerOfThePairedKeyboard) {
    Bytes ask(64, 0);
    ask[0] = 0x01;
    ask[1] = 0xA0;
    EXPECT_EQ(AuraKb::omniAsk(), ask);
    const Bytes azoth = {0xA0, 0x00, 0x00, 0x00, 0x83, 0x1A};
    Bytes withId = azoth;
    withId.insert(withId.begin(), 0x01);
    struct Case {
        uint8_t id;
        Bytes report;
        std::optional<int> pid;
    };
    // The product id sits low byte first in bytes 4 and 5, so 83 1A reads as 0x1A83. Bytes 1 to 3
    // and anything after byte 5 do not matter. The length has to be judged after a leading report
    // id is taken off: six bytes with the id in front hold only five of the answer.
    const std::vector<Case> cases = {
        {1, azoth, 0x1A83},
        {1, withId, 0x1A83},  // the report id byte in front
        {1, {0xA0, 9, 9, 9, 0xB5, 0x1A, 7}, 0x1AB5},
        {2, azoth, std::nullopt},  // another report id
        {1, Bytes(azoth.begin(), azoth.begin() + 5), std::nullopt},
        {1, Bytes(withId.begin(), withId.begin() + 6), std::nullopt},  // 5 after the id
        {1, {0xA1, 0, 0, 0, 0x83, 0x1A}, std::nullopt},
        {1, {}, std::nullopt},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(AuraKb::omniPaired(cases[i].id, cases[i].report), cases[i].pid) << i;
    }
}

// The plain Azoth's id is the beginning of the Omni's id, so this pair catches a match that is too
// loose.
TEST(AuraKbHints, OmniTextOnlyForTheOmniBoard) {
    EXPECT_STREQ(AuraKb::hintFor("asus-azoth-omni"), AuraKb::omniHint);
    EXPECT_STREQ(AuraKb::hintFor("asus-azoth"), AuraKb::hint);
    EXPECT_STREQ(AuraKb::hintFor("asus-scope2-1ab3"), AuraKb::hint);
}

TEST(Tx75Codec, GridModeAndPackets) {
    const auto& leds = Tx75::leds();
    // Same 8 * column + row numbering as the Omni, but listed column by column: 0 to 5 are column
    // 0, 8 starts column 1, and the last six are column 16.
    ASSERT_EQ(leds.size(), 94u);
    EXPECT_EQ(std::vector<int>(leds.begin(), leds.begin() + 8),
              (std::vector<int>{0, 1, 2, 3, 4, 5, 8, 9}));
    EXPECT_EQ(std::vector<int>(leds.end() - 6, leds.end()),
              (std::vector<int>{128, 129, 130, 131, 132, 133}));
    EXPECT_FALSE(Tx75::ledSet().count(8 * 14 + 0));
    EXPECT_FALSE(Tx75::ledSet().count(8 * 2 + 4));

    Bytes on(64, 0), off(64, 0);
    on[0] = off[0] = 0x74;
    on[4] = 1;
    EXPECT_EQ(Tx75::mode(true), on);
    EXPECT_EQ(Tx75::mode(false), off);

    // LED 61 shows slot 29; LED 128 shows a slot beyond the frame.
    const Frame f(3 * 40, 0);
    // The map goes from LED to the slot it shows. Slot 29 is at bytes 87 to 89, so LED 61 repeats
    // LED 29's colour, while LED 29 has no map entry and shows its own slot. Slot 100 would start
    // at byte 300 of a 120-byte frame, so LED 128 goes out black.
    Frame g = f;
    g[87] = 0x11;
    g[88] = 0x22;
    g[89] = 0x33;
    const std::vector<int> slots = {29, 61, 128};
    const auto p = Tx75::packets(slots, g, {{61, 29}, {128, 100}});
    ASSERT_EQ(p.size(), 1u);
    Bytes want(64, 0);
    want[0] = 0xC0;
    want[1] = 0x83;
    // The entry count is in byte 3 here with byte 2 zero, the reverse of the C0 81 report.
    want[3] = 3;
    const uint8_t entries[] = {29, 0x11, 0x22, 0x33, 61, 0x11, 0x22, 0x33, 128, 0, 0, 0};
    std::copy(std::begin(entries), std::end(entries), want.begin() + 4);
    EXPECT_EQ(p[0], want);
    EXPECT_TRUE(Tx75::allowed(p[0]));
    Bytes bad = want;
    // Byte 8 is the LED number of the second entry, as each entry takes four bytes after the
    // 4-byte head.
    bad[8] = 8 * 14;  // an empty grid cell
    EXPECT_FALSE(Tx75::allowed(bad));
    bad = want;
    bad[2] = 3;
    bad[3] = 0;  // the ROG byte order
    EXPECT_FALSE(Tx75::allowed(bad));
}

}  // namespace
}  // namespace ovik
