// The 0xDD family's packets, key-table entries, LED tables and the LED
// permutation built from them, checked against the protocol's byte tables.
#include <gtest/gtest.h>

#include <numeric>

#include "drivers/flalpha/flalpha_link.h"
#include "drivers/flalpha/flalpha_proto.h"

namespace ovik {
namespace {

using Bytes = std::vector<uint8_t>;

// Lets a packet be compared with an expected vector in one step.
Bytes asBytes(const FlAlpha::Packet& p) {
    return Bytes(p.begin(), p.end());
}

TEST(FlAlphaPacket, FirmwareRequestIsFixed) {
    // Length 17 and offset 300 are passed to show that they are ignored: this command has a fixed
    // length byte of 0x20. That is the one non-zero byte from byte 4 on, so the sum in byte 3 is
    // 0x20 as well.
    const auto p = FlAlpha::pkt(0x03, 17, 300, std::nullopt, 384);
    ASSERT_TRUE(p);
    Bytes want(64, 0);
    want[0] = 0x55;
    want[1] = 0x03;
    want[3] = 0x20;
    want[4] = 0x20;
    EXPECT_EQ(asBytes(*p), want);
}

TEST(FlAlphaPacket, KeyTableRequestCarriesLengthOffsetAndSum) {
    const auto p = FlAlpha::pkt(0x07, 48, 336, std::nullopt, 384);
    ASSERT_TRUE(p);
    EXPECT_EQ((*p)[0], 0x55);
    EXPECT_EQ((*p)[1], 0x07);
    EXPECT_EQ((*p)[2], 0x00);
    EXPECT_EQ((*p)[4], 48);
    // 336 is 0x0150, sent low byte first. With the length 48 the sum is 48 + 80 + 1 = 129, or
    // 0x81.
    EXPECT_EQ((*p)[5], 0x50);
    EXPECT_EQ((*p)[6], 0x01);
    EXPECT_EQ((*p)[3], uint8_t((48 + 0x50 + 0x01) % 256));
    for (size_t i = 7; i < 64; ++i) EXPECT_EQ((*p)[i], 0) << i;
}

TEST(FlAlphaPacket, FrameDataFollowsTheHeaderAndCountsInTheSum) {
    Bytes data(56);
    // The values run from 200 to 255, all different, so a shifted byte shows. They also push the
    // sum far past one byte: with length 56 and offset 112 it is 12908, stored as 108.
    std::iota(data.begin(), data.end(), uint8_t(200));  // wraps past 255
    const auto p = FlAlpha::pkt(0xDD, 56, 112, std::span<const uint8_t>(data), 384);
    ASSERT_TRUE(p);
    EXPECT_EQ(Bytes(p->begin() + 8, p->end()), data);
    unsigned sum = 0;
    for (size_t i = 4; i < 64; ++i) sum += (*p)[i];
    EXPECT_EQ((*p)[3], uint8_t(sum));
    EXPECT_EQ((*p)[4], 56);
    EXPECT_EQ((*p)[5], 112);
    EXPECT_EQ((*p)[6], 0);
    EXPECT_EQ((*p)[7], 0);
}

TEST(FlAlphaPacket, RefusesWhatTheProtocolDoesNotAllow) {
    const Bytes d8(8, 1), d56(56, 1), d57(57, 1), none;
    // The span borrows the vector, so d8 and the others have to outlive the table of cases. The
    // temporaries passed further down live until their pkt call has returned, which is long
    // enough.
    const auto sp = [](const Bytes& b) { return std::optional<std::span<const uint8_t>>(b); };
    struct Case {
        const char* what;
        uint8_t cmd;
        int len, off;
        std::optional<std::span<const uint8_t>> data;
        int ddMax;
    };
    // Each row breaks one rule and is otherwise well formed, so a wrong result points at that
    // rule. The limits apply to offset plus length: 168 + 56 = 224 is over 219, and 336 + 56 = 392
    // is over 384 even when ddMax is 500.
    const Case refused[] = {
        {"unknown command", 0x04, 8, 0, sp(d8), 384},
        {"zero length", 0xDD, 0, 0, sp(none), 384},
        {"57 bytes", 0xDD, 57, 0, sp(d57), 384},
        {"negative offset", 0xDD, 8, -1, sp(d8), 384},
        {"no data", 0xDD, 8, 0, std::nullopt, 384},
        {"data of another length", 0xDD, 8, 0, sp(d56), 384},
        {"past ddMax", 0xDD, 56, 168, sp(d56), 219},
        {"past 384 with a larger ddMax", 0xDD, 56, 336, sp(d56), 500},
        {"key table with data", 0x07, 8, 0, sp(d8), 384},
        {"key table past 384", 0x07, 56, 336, std::nullopt, 384},
    };
    for (const Case& c : refused) {
        EXPECT_FALSE(FlAlpha::pkt(c.cmd, c.len, c.off, c.data, c.ddMax)) << c.what;
    }
    EXPECT_TRUE(FlAlpha::pkt(0xDD, 51, 168, sp(Bytes(51, 1)), 219)) << "ends exactly at ddMax";
    // 336 + 48 ends exactly at 384, the limit that a larger ddMax does not raise.
    EXPECT_TRUE(FlAlpha::pkt(0xDD, 48, 336, sp(Bytes(48, 1)), 500));
}

TEST(FlAlphaKeyTable, EntriesDecodeByTheTable) {
    struct Case {
        uint8_t t, b, u;
        std::optional<int> want;
    };
    // In the 0x10 rows a single bit n of the middle byte gives 0xE0 + n, so 0x80, bit 7, gives
    // 0xE7; two bits, or a non-zero third byte beside the bit, give nothing. Where the middle byte
    // is 0, the third byte is the usage itself, and 0 there means no key.
    const Case cases[] = {
        {0x10, 0x01, 0x00, 0xE0},         {0x10, 0x80, 0x00, 0xE7},
        {0x10, 0x03, 0x00, std::nullopt}, {0x00, 0x00, 0x04, 0x04},
        {0x55, 0x00, 0x04, 0x04},         {0x00, 0x00, 0x00, std::nullopt},
        {0xF0, 0xFF, 0x12, 0xFF},         {0x10, 0xFF, 0x00, 0xFF},
        {0x10, 0x01, 0x05, std::nullopt}, {0x20, 0x01, 0x00, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FlAlpha::code(c.t, c.b, c.u), c.want)
            << int(c.t) << " " << int(c.b) << " " << int(c.u);
    }
}

// Keeps the pairs in the order given, which matters to permute() when two keys share a slot or a
// usage. Slots are signed so that a test can pass -1.
KeySlots keysOf(std::initializer_list<std::pair<int64_t, int64_t>> slotCode) {
    KeySlots out;
    for (const auto& [slot, code] : slotCode)
        out.push_back({slot, "k" + std::to_string(slot), code, {}});
    return out;
}

// The entry of LED n starts at byte 3n, so LED 9 fills bytes 27 to 29. There is no bounds check:
// with a 384-byte table, led has to lie in 0 to 127.
void put(Bytes& table, int led, uint8_t t, uint8_t b, uint8_t u) {
    table[size_t(3 * led)] = t;
    table[size_t(3 * led + 1)] = b;
    table[size_t(3 * led + 2)] = u;
}

// 87 keys, Escape (0x29) first and then usages 0x2B onwards; the table
// names the first `known` of them.
std::pair<Bytes, KeySlots> fitting(int known) {
    KeySlots keys;
    // The usages are all different and fit one byte, from 0x29 for key 0 and 0x2B for key 1 up to
    // 0x80 for key 86, so an entry with its first two bytes at 0 can name any of them.
    for (int i = 0; i < 87; ++i) keys.push_back({i, "k", i == 0 ? 0x29 : 0x2A + i, {}});
    Bytes table(384, 0);
    for (int i = 0; i < known; ++i) put(table, i, 0, 0, uint8_t(keys[size_t(i)].code));
    return {table, keys};
}

TEST(FlAlphaLedTable, FitsOnlyWithEscapeAndHalfTheKeys) {
    // Half of 87 is taken as 43, rounded down, so 43 known keys pass and 42 do not.
    auto [t43, keys] = fitting(43);
    EXPECT_TRUE(FlAlpha::ledTable(t43, keys));
    auto [t42, keys42] = fitting(42);
    EXPECT_FALSE(FlAlpha::ledTable(t42, keys42));
    Bytes noEsc = t43;
    put(noEsc, 0, 0, 0, 0);
    put(noEsc, 100, 0, 0, uint8_t(0x2A + 60));  // 43 keys known again, but not Escape
    EXPECT_FALSE(FlAlpha::ledTable(noEsc, keys));
    EXPECT_FALSE(FlAlpha::ledTable(Bytes(384, 0), keys));
    // 383 bytes: the missing byte belongs to an unused entry, yet the table is refused for its
    // length.
    EXPECT_FALSE(FlAlpha::ledTable(Bytes(t43.begin(), t43.end() - 1), keys));
}

TEST(FlAlphaLedTable, ModifierEntriesLeadTheirUsage) {
    // With Escape as its one key, this small map meets both conditions, so the table is accepted.
    const KeySlots keys = keysOf({{0, 0x29}});
    Bytes table(384, 0);
    put(table, 0, 0, 0, 0x29);
    put(table, 5, 0x00, 0x00, 0xFF);  // an ordinary entry naming usage 0xFF
    put(table, 9, 0x10, 0xFF, 0x00);
    const auto t = FlAlpha::ledTable(table, keys);
    ASSERT_TRUE(t);
    // LED 9 comes first although its number is higher, because its 0x10 entry goes ahead of the
    // ordinary one.
    EXPECT_EQ(t->at(0xFF), (std::vector<int>{9, 5}));
}

TEST(FlAlphaPermute, NoTableIsTheIdentity) {
    const auto p = FlAlphaLink::permute(std::nullopt, keysOf({{0, 0x29}}));
    ASSERT_EQ(p.size(), 128u);
    for (size_t i = 0; i < 128; ++i) EXPECT_EQ(p[i], std::vector<int>{int(i)});
    // 100 bytes are too few, so ledTable returns nothing, and permute takes that as having no
    // table.
    const auto shortTable = FlAlpha::ledTable(Bytes(100, 0), keysOf({{0, 0x29}}));
    EXPECT_EQ(FlAlphaLink::permute(shortTable, keysOf({{0, 0x29}})), p);
}

TEST(FlAlphaPermute, KeysTakeTheTablesLedsOthersTheirOwnNumber) {
    // Escape at slot 0 is LEDs 7 and 3; A (0x04) at slot 1 is LED 0; B
    // (0x05) twice in the key map; slot 9 holds an unknown key whose own LED
    // is taken; slot 20 an unknown key on a free LED; slot 200 is ignored.
    FlAlpha::LedTable table = {{0x29, {7, 3}}, {0x04, {0}}, {0x05, {9}}};
    const KeySlots keys = keysOf({{0, 0x29},
                                  {1, 0x04},
                                  {2, 0x05},
                                  {4, 0x05},
                                  {9, 0x60},
                                  {20, 0x61},
                                  {200, 0x04},
                                  {-1, 0x04}});
    // An LED claimed by a key is withheld from the slot of the same number, so one LED never shows
    // two slots here. Slots 200 and -1 name a usage the table knows and are still ignored, since
    // the result covers 0 to 127.
    const auto p = FlAlphaLink::permute(table, keys);
    ASSERT_EQ(p.size(), 128u);
    EXPECT_EQ(p[0], (std::vector<int>{7, 3}));
    EXPECT_EQ(p[1], std::vector<int>{0});
    EXPECT_EQ(p[2], std::vector<int>{9});
    EXPECT_TRUE(p[4].empty()) << "the second key of one usage lights nothing";
    EXPECT_TRUE(p[9].empty()) << "LED 9 belongs to B";
    EXPECT_EQ(p[20], std::vector<int>{20});
    EXPECT_TRUE(p[3].empty()) << "LED 3 belongs to Escape";
    EXPECT_TRUE(p[7].empty()) << "LED 7 belongs to Escape";
    EXPECT_EQ(p[5], std::vector<int>{5}) << "a slot without a key keeps its LED";
    EXPECT_EQ(p[127], std::vector<int>{127});
}

TEST(FlAlphaPermute, FirstKeyOfASharedSlotWithAFreeLedWins) {
    FlAlpha::LedTable table = {{0x29, {0}}, {0x04, {1}}, {0x05, {2}}};
    // Slot 5: the first key's LED is already Escape's, so it brings none;
    // the second brings LED 2; the third is skipped.
    const KeySlots keys = keysOf({{0, 0x29}, {5, 0x29}, {5, 0x05}, {5, 0x04}});
    const auto p = FlAlphaLink::permute(table, keys);
    EXPECT_EQ(p[5], std::vector<int>{2});
    // The skipped third key claims nothing. Had it taken LED 1, slot 1, which has no key of its
    // own, would be dark.
    EXPECT_EQ(p[1], std::vector<int>{1}) << "A's LED stays free for slot 1";
}

}  // namespace
}  // namespace ovik
