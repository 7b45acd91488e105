/*
 * Pins the exact bytes of the packets built by SonixProto and the rules it applies around them.
 * Commands, the colour table and the spare record are built from fixed frames and compared byte by
 * byte. Parameterised rows then cover the choice of spare LED, the reading of status replies and
 * the packet check. The functions are called directly with byte arrays, so no keyboard or link
 * takes part and the tests need no order.
 */
#include "drivers/sonix/sonix_proto.h"

#include <gtest/gtest.h>

#include <vector>

#include "boards/frame_link.h"

namespace ovik {
namespace {

namespace P = SonixProto;
using Bytes = std::vector<uint8_t>;

// Fills a short literal with zeros to the 64 bytes of a whole packet, so an equality check also
// proves that the tail is zero.
Bytes padded(Bytes b) {
    b.resize(64, 0x00);
    return b;
}

Bytes bytes(const P::Packet& p) {
    return Bytes(p.begin(), p.end());
}

Frame pattern(size_t size) {
    Frame f(size);
    // Neighbouring bytes differ, so a swapped channel or a shifted slot shows up. Slot 4, for
    // example, holds bytes 12 to 14: 63, 68 and 73.
    for (size_t i = 0; i < size; ++i) f[i] = uint8_t(i * 5 + 3);
    return f;
}

TEST(SonixProtoTest, StartCommandCarriesThePacketCountAtCountAt) {
    // The argument is the offset of the count, not the count itself: head(8) is nine bytes long
    // and head(9) ten, both ending in 0x08. Eight packets of 64 bytes carry the 128 records of 4
    // bytes.
    EXPECT_EQ(P::head(8), (Bytes{0x04, 0x20, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x08}));
    EXPECT_EQ(P::head(9), (Bytes{0x04, 0x20, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x08}));
    EXPECT_EQ(bytes(*P::startCommand(P::head(9), std::nullopt)),
              padded({0x04, 0x20, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x08}));
}

TEST(SonixProtoTest, GuardedPacketsCarryLed4InTheirSecondGroup) {
    // The guard colour fills bytes 4 to 7 as the LED number 4 and then red, green and blue. The
    // count at offset 8 or 9 lies just behind it and must survive.
    const P::Rgb f3{0x11, 0x22, 0x33};
    EXPECT_EQ(bytes(*P::startCommand(P::head(9), f3)),
              padded({0x04, 0x20, 0x00, 0x00, 0x04, 0x11, 0x22, 0x33, 0x00, 0x08}));
    EXPECT_EQ(bytes(*P::startCommand(P::head(8), f3)),
              padded({0x04, 0x20, 0x00, 0x00, 0x04, 0x11, 0x22, 0x33, 0x08}));
    EXPECT_EQ(bytes(P::commitCommand(std::nullopt)), padded({0x04, 0x02}));
    EXPECT_EQ(bytes(P::commitCommand(f3)),
              padded({0x04, 0x02, 0x00, 0x00, 0x04, 0x11, 0x22, 0x33}));
    EXPECT_FALSE(P::startCommand(P::head(64), std::nullopt));  // 65 bytes do not fit a packet
}

// A full frame is 128 slots of 3 bytes. Each record puts the LED number in front of the colour, so
// LED 10 reads f[30] to f[32] and lands at table bytes 40 to 43.
TEST(SonixProtoTest, TableOfAFullFrame) {
    const Frame f = pattern(384);
    P::Table t{};
    P::buildTable(f, t);
    EXPECT_EQ(Bytes(t.begin(), t.begin() + 4), (Bytes{0, 0, 0, 0}));  // record 0 is never sent
    for (size_t led = 1; led < 128; ++led) {
        EXPECT_EQ(
            Bytes(t.begin() + std::ptrdiff_t(led * 4), t.begin() + std::ptrdiff_t(led * 4 + 4)),
            (Bytes{uint8_t(led), f[3 * led], f[3 * led + 1], f[3 * led + 2]}))
            << led;
    }
    // Packet p holds records 16p to 16p + 15.
    EXPECT_EQ(P::tablePacket(t, 2)[0], 32);
    EXPECT_EQ(P::tablePacket(t, 7).size(), 64u);
}

// Thirty bytes hold slots 0 to 9. Slot 0 gets no record, and records past the frame's end keep LED
// number 0, which marks them as empty.
TEST(SonixProtoTest, TableOfA30ByteFrameFillsRecords1To9) {
    const Frame f = pattern(30);
    P::Table t{};
    P::buildTable(f, t);
    for (size_t led = 0; led < 128; ++led) {
        const bool filled = led >= 1 && led <= 9;
        EXPECT_EQ(t[led * 4], filled ? led : 0) << led;
        if (filled) {
            EXPECT_EQ(t[led * 4 + 3], f[3 * led + 2]);
        }
    }
}

struct SpareCase {
    std::vector<int64_t> slots;
    // Holds no value when every LED from 112 to 127 has a key.
    std::optional<int> spare;
};

// A readable label in test listings instead of the raw bytes of the case.
void PrintTo(const SpareCase& c, std::ostream* os) {
    *os << c.slots.size() << " slots";
}

class SonixSpareTest : public testing::TestWithParam<SpareCase> {};

// LEDs 112 to 127 are the records of the last table packet, number 7. The search stops at 112,
// even if lower LEDs are free.
TEST_P(SonixSpareTest, HighestFreeLedFrom127DownTo112) {
    KeySlots keys;
    // Only the slot number differs between the keys; the other fields are fillers.
    for (int64_t s : GetParam().slots) keys.push_back({s, "k", 0, {}});
    EXPECT_EQ(P::spareRecord(keys), GetParam().spare);
}

// Both ends are included, so range(113, 127) gives 15 slots and leaves 112 free.
std::vector<int64_t> range(int64_t a, int64_t b) {
    std::vector<int64_t> r;
    for (int64_t i = a; i <= b; ++i) r.push_back(i);
    return r;
}

INSTANTIATE_TEST_SUITE_P(Rows, SonixSpareTest,
                         testing::Values(SpareCase{{}, 127}, SpareCase{{1, 2, 98}, 127},
                                         SpareCase{{127, 126}, 125},
                                         SpareCase{range(113, 127), 112},
                                         SpareCase{range(112, 127), std::nullopt}));

TEST(SonixProtoTest, SpareRecordRepeatsLed4OnlyWhenEmptyAndTheFrameHoldsIt) {
    const Frame f = pattern(384);
    P::Table t{};
    // The same table is used for all three steps, so each build must also clear what the one
    // before it left.
    P::buildTable(pattern(60), t);  // records 1 to 19
    P::applySpare(t, 127, f);
    EXPECT_EQ(Bytes(t.begin() + 508, t.end()), (Bytes{0x04, f[12], f[13], f[14]}));

    P::buildTable(f, t);  // record 127 already has a colour
    const Bytes before(t.begin() + 508, t.end());
    P::applySpare(t, 127, f);
    EXPECT_EQ(Bytes(t.begin() + 508, t.end()), before);

    // Twelve bytes end just before slot 4. The zeros expected in record 127 also show that this
    // build wiped the colour the full frame had put there.
    P::buildTable(pattern(12), t);
    P::applySpare(t, 127, pattern(12));  // no slot 4 in the frame
    EXPECT_EQ(Bytes(t.begin() + 508, t.end()), (Bytes{0, 0, 0, 0}));
}

struct StatusCase {
    Bytes status;
    // Selects which status byte carries the ready mark: byte 4 if true, byte 3 if false.
    bool readyAt4;
    bool ready;
    bool dropped;
};

// A readable label in test listings instead of the raw bytes of the case.
void PrintTo(const StatusCase& c, std::ostream* os) {
    *os << "status";
    // Without the cast to int a byte would print as a character. The stream keeps its base, hence
    // the return to decimal after each byte.
    for (const auto b : c.status) *os << ' ' << std::hex << int(b) << std::dec;
    *os << (c.readyAt4 ? ", ready at 4" : "");
}

class SonixStatusTest : public testing::TestWithParam<StatusCase> {};

TEST_P(SonixStatusTest, Facts) {
    const StatusCase& c = GetParam();
    EXPECT_EQ(P::ready(c.status, c.readyAt4), c.ready);
    EXPECT_EQ(P::dropped(c.status), c.dropped);
}

// The second and third rows share the same bytes and differ only in the ready position. The drop
// mark 0xFF is found at byte 3 even when ready is read at byte 4. An all-zero or empty status is
// neither ready nor dropped.
INSTANTIATE_TEST_SUITE_P(
    Rows, SonixStatusTest,
    testing::Values(StatusCase{padded({0x04, 0x20, 0x00, 0x01}), false, true, false},
                    StatusCase{padded({0x04, 0x20, 0x00, 0x00, 0x01}), false, false, false},
                    StatusCase{padded({0x04, 0x20, 0x00, 0x00, 0x01}), true, true, false},
                    StatusCase{padded({0x04, 0x02, 0x00, 0xFF}), true, false, true},
                    StatusCase{padded({}), true, false, false},
                    StatusCase{{}, true, false, false}));

struct AllowCase {
    const char* what;
    P::PacketKind kind;
    Bytes bytes;
    // The table packet's number, from 0 to 7; the command and empty rows pass 0.
    size_t index;
    bool ok;
};

// A readable label in test listings instead of the raw bytes of the case.
void PrintTo(const AllowCase& c, std::ostream* os) {
    *os << c.what;
}

class SonixAllowTest : public testing::TestWithParam<AllowCase> {};

TEST_P(SonixAllowTest, Whitelist) {
    const AllowCase& c = GetParam();
    EXPECT_EQ(P::allowed(c.kind, c.bytes, c.index), c.ok) << c.what;
}

// Builds a table packet whose second record is numbered correctly, 17 for packet 1, so that the
// verdict depends on the first record.
Bytes tablePacketWith(size_t p, uint8_t firstLed) {
    Bytes b(64, 0);
    b[0] = firstLed;
    b[4] = uint8_t(p * 16 + 1);
    return b;
}

// Packet 1 may start with LED 16 or 0, but not 17; packet 7 may also start with LED 4, the
// repeated spare. Rows are named by position because test names cannot hold the spaces found in
// the labels.
INSTANTIATE_TEST_SUITE_P(
    Rows, SonixAllowTest,
    testing::Values(
        AllowCase{"start", P::PacketKind::command, padded({0x04, 0x20}), 0, true},
        AllowCase{"commit", P::PacketKind::command, padded({0x04, 0x02}), 0, true},
        AllowCase{"count where the command goes", P::PacketKind::command, {0x04, 0x08}, 0, false},
        AllowCase{"other command", P::PacketKind::command, padded({0x05, 0x20}), 0, false},
        AllowCase{"too long", P::PacketKind::command, Bytes(65, 0x04), 0, false},
        AllowCase{"own records", P::PacketKind::table, tablePacketWith(1, 16), 1, true},
        AllowCase{"empty first record", P::PacketKind::table, tablePacketWith(1, 0), 1, true},
        AllowCase{"spare record", P::PacketKind::table, tablePacketWith(7, 4), 7, true},
        AllowCase{"wrong LED number", P::PacketKind::table, tablePacketWith(1, 17), 1, false},
        AllowCase{"ninth packet", P::PacketKind::table, Bytes(64, 0), 8, false},
        AllowCase{"empty packet", P::PacketKind::empty, Bytes(64, 0), 0, true},
        AllowCase{"empty packet with a byte", P::PacketKind::empty, padded({0, 0, 1}), 0, false}),
    [](const auto& info) { return "row" + std::to_string(info.index); });

}  // namespace
}  // namespace ovik
