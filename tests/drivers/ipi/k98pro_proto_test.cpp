// The IPI protocol helpers: packets, reply forms, the capability decision
// and the colour payloads, on fixed byte strings.
#include "drivers/ipi/k98pro_proto.h"

#include <gtest/gtest.h>

#include <set>

#include "drivers/driver_log.h"

namespace ovik {
namespace {

using Bytes = std::vector<uint8_t>;
namespace P = K98Pro;

// Turns a packet into the same type as the expected bytes, so the two can be compared whole.
Bytes bytesOf(const P::Packet& p) {
    return Bytes(p.begin(), p.end());
}

// A 64-byte packet of the table, written out by hand.
Bytes packet(uint8_t rid, uint8_t cmd, uint8_t param, uint8_t count, uint8_t index,
             const Bytes& data, uint8_t checksum) {
    Bytes p(64, 0);
    const uint8_t head[] = {rid, cmd, param, 0, count, index, uint8_t(data.size())};
    std::copy(std::begin(head), std::end(head), p.begin());
    std::copy(data.begin(), data.end(), p.begin() + 7);
    // The checksum is passed in and not computed, so these tests do not depend on a second copy of
    // the formula.
    p[63] = checksum;
    return p;
}

// Checksums by hand: the empty colour message adds up to 0x09 + 0x08 + 0x01 + 0x01 = 0x13, and
// 0xFF - 0x13 = 0xEC. 82 0F adds up to 0x9B, which gives 0x64.
TEST(K98ProProto, PacketsOfTheTableWithTheirChecksums) {
    const auto uuidQuery = P::packets(0x82, 0x01, Bytes(6, 0));
    ASSERT_EQ(uuidQuery.size(), 1u);
    EXPECT_EQ(bytesOf(uuidQuery[0]), packet(9, 0x82, 0x01, 1, 0, Bytes(6, 0), 0x6C));
    const auto emptyFrame = P::packets(0x08, 0x01, {});
    ASSERT_EQ(emptyFrame.size(), 1u);
    EXPECT_EQ(bytesOf(emptyFrame[0]), packet(9, 0x08, 0x01, 1, 0, {}, 0xEC));
    EXPECT_EQ(P::packets(0x82, 0x0F, {})[0][63], 0x64);
    EXPECT_EQ(P::packets(0x82, 0x09, {})[0][63], 0x6A);
    // Another report id is carried in byte 0 and counted in the checksum.
    EXPECT_EQ(P::packets(0x82, 0x0F, {}, 5)[0][0], 5);
    EXPECT_EQ(P::packets(0x82, 0x0F, {}, 5)[0][63], 0x68);
}

TEST(K98ProProto, LongMessagesAreCutInto56ByteBlocks) {
    // 169 is one byte more than three full blocks. The first 168 must give exactly three packets
    // with no empty fourth, and the last byte then opens a packet of length 1.
    Bytes data(169);
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i);
    const auto three = P::packets(0x08, 0x01, std::span(data).first(168));
    ASSERT_EQ(three.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(three[i][4], 3);
        EXPECT_EQ(three[i][5], i);
        EXPECT_EQ(three[i][6], 56);
        EXPECT_EQ(three[i][7], data[i * 56]);
    }
    const auto four = P::packets(0x08, 0x01, data);
    ASSERT_EQ(four.size(), 4u);
    EXPECT_EQ(four[3][6], 1);
    EXPECT_EQ(four[3][7], 168);
    EXPECT_EQ(four[3][8], 0);
    for (const auto& p : four) {
        unsigned sum = 0;
        for (size_t b = 0; b < 63; ++b) sum += p[b];
        // The bytes before the checksum and the checksum itself add up to 0xFF modulo 256,
        // whatever the content.
        EXPECT_EQ(uint8_t(sum + p[63]), 0xFF);
    }
}

// A refused pair gives an empty vector, so a caller that loops over the packets sends nothing; the
// log line is the only other sign.
TEST(K98ProProto, PairsOffTheWhitelistGiveNoPacketAndALogLine) {
    testing_support::DriverLog log;
    EXPECT_TRUE(P::packets(0x84, 0x02, {}).empty());
    EXPECT_TRUE(P::packets(0x82, 0x03, {}).empty());
    EXPECT_TRUE(P::packets(0x08, 0x03, Bytes(3, 1)).empty());
    EXPECT_TRUE(log.has("[k98] 白名单外的包不发:84 02"));
    EXPECT_TRUE(log.has("[k98] 白名单外的包不发:82 03"));
    EXPECT_TRUE(log.has("[k98] 白名单外的包不发:08 03"));
    for (auto [cmd, param] : {std::pair{0x82, 0x01},
                              {0x82, 0x02},
                              {0x82, 0x0F},
                              {0x82, 0x09},
                              {0x84, 0x01},
                              {0x08, 0x01},
                              {0x08, 0x02}}) {
        EXPECT_TRUE(P::ok(uint8_t(cmd), uint8_t(param)));
    }
    // Beyond 255 packets nothing is sent either.
    EXPECT_TRUE(P::packets(0x08, 0x01, Bytes(255 * 56 + 1, 1)).empty());
    // Count and index are one byte each, so 255 packets, or 14280 data bytes, are the most a
    // message can hold.
    EXPECT_EQ(P::packets(0x08, 0x01, Bytes(255 * 56, 1)).size(), 255u);
}

// The length byte 6 is followed by the model id with its high byte first, 11 00 00 00 00 10. The
// checksum byte stays zero, and the reply is still read.
Bytes uuidReport() {
    Bytes r = {0x09, 0x82, 0x01, 0x00, 0x01, 0x00, 0x06, 0x11, 0x00, 0x00, 0x00, 0x00, 0x10};
    r.resize(64, 0);
    return r;
}

// Without the id a reply has 6 header bytes and 56 data bytes, so 62 is the shortest that holds a
// full block and 61 is turned down. The cases below change one byte each, for parameter, index,
// count or id.
TEST(K98ProProto, RepliesWithAndWithoutTheReportId) {
    const Bytes withId = uuidReport();
    const Bytes without(withId.begin() + 1, withId.end());
    EXPECT_EQ(P::uuid(P::reply(withId, 0x82, 0x01, 9)), 0x110000000010ull);
    EXPECT_EQ(P::uuid(P::reply(without, 0x82, 0x01, 9)), 0x110000000010ull);
    // The 62-byte form without id and without checksum still reads.
    EXPECT_EQ(P::uuid(P::reply(std::span(without).first(62), 0x82, 0x01, 9)), 0x110000000010ull);

    struct Case {
        const char* what;
        Bytes report;
    };
    Bytes otherParam = withId;
    otherParam[2] = 0x02;
    Bytes secondPacket = withId;
    secondPacket[5] = 1;
    Bytes manyPackets = withId;
    manyPackets[4] = 2;
    Bytes otherId = withId;
    otherId[0] = 0x05;
    const Case absent[] = {
        {"another parameter", otherParam},
        {"61 bytes", Bytes(without.begin(), without.begin() + 61)},
        {"not the first packet", secondPacket},
        {"more than one packet", manyPackets},
        {"another report id", otherId},
    };
    for (const Case& c : absent) EXPECT_FALSE(P::reply(c.report, 0x82, 0x01, 9)) << c.what;
}

// A length from 1 to 56 is kept, and anything else falls back to the whole block: 0, 80 and -3 all
// give 56. A model id needs six bytes, so a reply of length 5 has none.
TEST(K98ProProto, BodyKeepsTheRepliesOwnLength) {
    P::Reply r;
    for (size_t i = 0; i < 56; ++i) r.d[i] = uint8_t(i + 1);
    for (auto [n, size] : {std::pair{0, 56}, {6, 6}, {80, 56}, {-3, 56}}) {
        r.n = n;
        const auto b = P::body(r);
        ASSERT_TRUE(b);
        EXPECT_EQ(b->size(), size_t(size)) << "n " << n;
    }
    EXPECT_FALSE(P::body(std::nullopt));
    r.n = 5;
    EXPECT_FALSE(P::uuid(r));
}

// The length and the bytes are set apart from each other, so a test can place a byte beyond the
// stated length.
P::Reply withData(int n, std::initializer_list<std::pair<size_t, uint8_t>> bytes) {
    P::Reply r;
    r.n = n;
    for (auto [at, v] : bytes) r.d[at] = v;
    return r;
}

// Bit 0 of data[9] in the 82 0F reply decides first, even when 82 09 is silent. Then data[17] of
// 82 09 is looked at, and an empty capability reply is tried as well. The rest is refused, with
// the bytes seen in the reason.
TEST(K98ProProto, CapabilityDecision) {
    using K = P::Rt::Kind;
    const auto cap = [](uint8_t v) { return withData(10, {{9, v}}); };
    const auto light = [](uint8_t v) { return withData(18, {{17, v}}); };
    EXPECT_EQ(P::decide(cap(0x01), light(0)).kind, K::cap);
    EXPECT_EQ(P::decide(cap(0x03), std::nullopt).kind, K::cap);
    EXPECT_EQ(P::decide(cap(0x00), light(1)).kind, K::rhythm);
    EXPECT_EQ(P::decide(withData(0, {}), std::nullopt).kind, K::capEmpty);
    EXPECT_EQ(P::decide(cap(0x02), light(0)),
              P::Rt::no("固件说不支持实时灯光(82 0F data[9] = 2,82 09 data[17] = 0)"));
    // data[9] is set here but lies past the stated length of 5, so it counts as missing and is
    // shown as a dash.
    EXPECT_EQ(P::decide(withData(5, {{9, 1}}), std::nullopt),
              P::Rt::no("固件说不支持实时灯光(82 0F data[9] = -,82 09 data[17] = -)"));
    EXPECT_EQ(P::decide(std::nullopt, std::nullopt),
              P::Rt::no("82 0F / 82 09 都没回包(官方驱动开着?)"));
    // A capability reply of length 0 with one byte set is not "empty".
    EXPECT_EQ(P::decide(withData(0, {{20, 1}}), std::nullopt).kind, K::no);
}

// Ids start at 1 while colourOf gets the index from 0, so LED 1 takes colourOf(0).
std::vector<P::LedRecord> leds(int count, auto colourOf) {
    std::vector<P::LedRecord> out;
    for (int i = 0; i < count; ++i) out.push_back({uint8_t(i + 1), colourOf(i)});
    return out;
}

// Walks a payload's records block by block: every record must end inside its
// block. Gives colour per LED id.
std::map<int, std::array<uint8_t, 3>> readBlocks(const Bytes& payload) {
    std::map<int, std::array<uint8_t, 3>> shown;
    EXPECT_EQ(payload.size() % 56, 0u);
    for (size_t block = 0; block < payload.size(); block += 56) {
        size_t at = block;
        // The records must fill the block to its last byte, because padding has to belong to a
        // record too. Repeated ids land on the same map entry, so the size of the map counts LEDs
        // and not bytes.
        while (at < block + 56) {
            const size_t n = payload[at + 3];
            EXPECT_GE(n, 1u);
            EXPECT_LE(at + 4 + n, block + 56) << "a record crosses a block";
            for (size_t i = 0; i < n; ++i) {
                shown[payload[at + 4 + i]] = {payload[at], payload[at + 1], payload[at + 2]};
            }
            at += 4 + n;
        }
    }
    return shown;
}

// A block holds 4 bytes of head and 52 ids. The first takes LEDs 1 to 52 and leaves 15 for the
// second, which is also declared with 52 ids and filled up with 37 repeats of the last one.
TEST(K98ProProto, OneColourOver67LedsFillsTwoAlignedBlocks) {
    const auto recs = leds(67, [](int) { return std::array<uint8_t, 3>{10, 20, 30}; });
    const Bytes p = P::ipiData(recs);
    ASSERT_EQ(p.size(), 112u);
    EXPECT_EQ(Bytes(p.begin(), p.begin() + 4), (Bytes{10, 20, 30, 52}));
    EXPECT_EQ(p[4], 1);
    EXPECT_EQ(p[55], 52);
    EXPECT_EQ(Bytes(p.begin() + 56, p.begin() + 60), (Bytes{10, 20, 30, 52}));
    EXPECT_EQ(p[60], 53);
    EXPECT_EQ(p[74], 67);  // the 15th id of the second record
    for (size_t i = 75; i < 112; ++i) EXPECT_EQ(p[i], 67) << i;
    EXPECT_EQ(readBlocks(p).size(), 67u);
}

TEST(K98ProProto, FewColoursStayExactAndManyAreMergedUntilTheyFit) {
    const auto three = leds(67, [](int i) {
        return std::array<uint8_t, 3>{uint8_t(i % 3 * 100), 7, uint8_t(255 - i % 3)};
    });
    // The blues 255, 254 and 253 differ by one step only, so any rounding or merging would show
    // here.
    const auto shown3 = readBlocks(P::ipiData(three));
    ASSERT_EQ(shown3.size(), 67u);
    for (const auto& r : three) EXPECT_EQ(shown3.at(r.id), r.c);

    const auto many = leds(67, [](int i) {
        return std::array<uint8_t, 3>{uint8_t(i * 3), uint8_t(200 - i), uint8_t(i * 2)};
    });
    // 67 separate colours would need 67 * 5 = 335 bytes, more than the 224 of four blocks, so
    // groups have to be merged.
    const Bytes p = P::ipiData(many);
    EXPECT_LE(p.size(), 4u * 56);
    const auto shown = readBlocks(p);
    ASSERT_EQ(shown.size(), 67u);  // every LED is still lit
    // Merged, but each LED stays near its own colour.
    for (const auto& r : many) {
        const auto& c = shown.at(r.id);
        for (size_t k = 0; k < 3; ++k) EXPECT_NEAR(int(c[k]), int(r.c[k]), 64) << int(r.id);
    }
}

// With tolerance 0 the four colours stay apart. With 5 the LEDs 1, 2 and 4 join although LED 3
// stands between them, and their red becomes the mean of 100, 104 and 101.
TEST(K98ProProto, ClusterGroupsNearColoursAndMergesEqualMeans) {
    const std::vector<P::LedRecord> recs = {
        {1, {100, 100, 100}}, {2, {104, 100, 100}}, {3, {0, 0, 0}}, {4, {101, 100, 100}}};
    EXPECT_EQ(P::cluster(recs, 0).size(), 4u);
    const auto g = P::cluster(recs, 5);
    ASSERT_EQ(g.size(), 2u);
    EXPECT_EQ(g[0], (P::Group{{102, 100, 100}, {1, 2, 4}}));  // 101.67 rounds to 102
    EXPECT_EQ(g[1], (P::Group{{0, 0, 0}, {3}}));
}

// Step 3 drops the low three bits and stretches the rest back to 0 to 255: 128 becomes 16, and 16
// * 255 / 31 is cut to 131. Step 7 leaves one bit, so a channel is either off or full, with the
// border between 127 and 128.
TEST(K98ProProto, QuantisedChannels) {
    EXPECT_EQ(P::quantise(255, 3), 255);
    EXPECT_EQ(P::quantise(128, 3), 131);
    EXPECT_EQ(P::quantise(7, 3), 0);
    EXPECT_EQ(P::quantise(128, 7), 255);
    EXPECT_EQ(P::quantise(127, 7), 0);
}

}  // namespace
}  // namespace ovik
