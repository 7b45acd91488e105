// The Aurora 65 NearLink protocol: key values and slots, the whitelist,
// packets byte for byte, payload builders, reply handling and the colour
// change rule.
#include <gtest/gtest.h>

#include "drivers/spark1/spark1_proto.h"

namespace ovik {
namespace {

using Bytes = std::vector<uint8_t>;
using Spark1::Rgb;

// Copies the packet into a vector so it can be compared in one step with an expected vector, where
// a length difference also counts as a mismatch.
Bytes bytesOf(const Spark1::Packet& p) {
    return Bytes(p.begin(), p.end());
}

TEST(Spark1Codec, ValuesAndSlots) {
    // Slots 1 to 119 are their own values and 120 to 127 stand for 0xE0 to 0xE7. Slot 0, negatives
    // and anything from 128 up have no value.
    EXPECT_EQ(Spark1::value(0), std::nullopt);
    EXPECT_EQ(Spark1::value(1), 1);
    EXPECT_EQ(Spark1::value(119), 119);
    EXPECT_EQ(Spark1::value(120), 0xE0);
    EXPECT_EQ(Spark1::value(127), 0xE7);
    EXPECT_EQ(Spark1::value(128), std::nullopt);
    EXPECT_EQ(Spark1::value(-3), std::nullopt);
    // The reverse direction subtracts 104 from 0xE0 to 0xE7, so 224 becomes 120. 0xDF lies just
    // below that range and passes through as 223, although value() gives nothing for such a slot.
    EXPECT_EQ(Spark1::slot(0xDF), 223);
    EXPECT_EQ(Spark1::slot(0xE0), 120);
    EXPECT_EQ(Spark1::slot(0xE7), 127);
}

TEST(Spark1Codec, ChangeRule) {
    // Differences are judged per channel, not summed: 2, 3 and 1 here are no change, while a
    // single 4 on the next line is one.
    EXPECT_FALSE(Spark1::changed({10, 10, 10}, {12, 13, 9}));
    EXPECT_TRUE(Spark1::changed({10, 10, 10}, {14, 10, 10}));
    // Going to full black counts as a change even for a step of 1, otherwise a key could stay
    // faintly lit. Leaving black gets no such exception, as the next line shows.
    EXPECT_TRUE(Spark1::changed({1, 0, 0}, {0, 0, 0}));
    EXPECT_FALSE(Spark1::changed({0, 0, 0}, {2, 2, 2}));
    EXPECT_FALSE(Spark1::changed({7, 8, 9}, {7, 8, 9}));
    EXPECT_FALSE(Spark1::changed({100, 100, 100}, {103, 97, 100}));
}

TEST(Spark1Codec, WorkedPackets) {
    const std::set<uint8_t> writable = {0x29, 0x04};
    const Spark1::Entry e[] = {{0x29, {0xFF, 0, 0}}, {0x04, {0, 0xFF, 0}}};
    const auto w = Spark1::pkt(0x2A, Spark1::wrMulti(e), 0xFF, writable);
    ASSERT_TRUE(w);
    // The second byte is the payload length: 1 leading byte plus 2 entries of 4 bytes is 9. The
    // payload starts at the fifth byte, and the rest of the 64 is the fill byte given to pkt.
    Bytes want = {0x5C, 0x09, 0x2A, 0xC4, 0x01, 0x29, 0xFF, 0x00, 0x00, 0x04, 0x00, 0xFF, 0x00};
    want.resize(64, 0xFF);
    EXPECT_EQ(bytesOf(*w), want);

    const uint8_t esc[] = {0x29};
    // The set of writable keys is empty here and the request still goes through, because a read is
    // not held to that set.
    const auto r = Spark1::pkt(0x2A, Spark1::readReq(esc), 0xFF, {});
    ASSERT_TRUE(r);
    Bytes rd = {0x5C, 0x39, 0x2A, 0xF4, 0x00, 0x29, 0x00, 0x00, 0x00};
    // A read request has 14 entries whatever was asked for, so one key is followed by 13 blanks.
    // That makes 1 + 14 * 4 = 57 payload bytes (0x39), and with the 4 bytes before them 61,
    // leaving 3 bytes of fill.
    for (int i = 0; i < 13; ++i) rd.insert(rd.end(), {0xFF, 0x00, 0x00, 0x00});
    rd.resize(64, 0xFF);
    EXPECT_EQ(bytesOf(*r), rd);

    const auto m = Spark1::pkt(0x18, Spark1::prgbRead(), 0x00, {});
    ASSERT_TRUE(m);
    EXPECT_EQ(Bytes(m->begin(), m->begin() + 10),
              (Bytes{0x5C, 0x2B, 0x18, 0xD4, 0, 0, 0, 0, 0, 0xFF}));

    const uint8_t sync[] = {1, 2, 3, 4, 0xFF, 0xFF};
    const auto s = Spark1::pkt(0x01, sync, 0x00, {});
    Bytes sy = {0x5C, 0x06, 0x01, 0x97, 1, 2, 3, 4, 0xFF, 0xFF};
    sy.resize(64, 0x00);
    EXPECT_EQ(bytesOf(*s), sy);
}

TEST(Spark1Codec, ReadRequestOfThreeValues) {
    const uint8_t v[] = {0x29, 0x2A, 0x2B};
    Bytes want = {0x00, 0x29, 0, 0, 0, 0x2A, 0, 0, 0, 0x2B, 0, 0, 0};
    for (int i = 0; i < 11; ++i) want.insert(want.end(), {0xFF, 0, 0, 0});
    EXPECT_EQ(Spark1::readReq(v), want);
}

TEST(Spark1Codec, WhitelistRefusals) {
    const std::set<uint8_t> w = {0x29, 0x04, 0x05};
    struct Case {
        const char* what;
        uint8_t cmd;
        Bytes payload;
    };
    const Case refused[] = {
        {"info with FE", 0x00, {0x01, 0xFF, 0xFE}},
        {"matrix row 6", 0x2B, {0x00, 0x06, 0x00}},
        {"main light write", 0x18,
         [] {
             // Starts from the accepted read payload and alters only its first byte, so the
             // refusal can come from nothing but that byte.
             Bytes b = Spark1::prgbRead();
             b[0] = 0x01;
             return b;
         }()},
        {"repeated key", 0x2A, {0x01, 0x29, 1, 2, 3, 0x29, 4, 5, 6}},
        {"key outside the set", 0x2A, {0x01, 0x06, 1, 2, 3}},
        {"key value FE", 0x2A, {0x01, 0xFE, 1, 2, 3}},
        {"red FE", 0x2A, {0x01, 0x29, 0xFE, 2, 3}},
        {"empty colour payload", 0x2A, {}},
        {"other first byte", 0x2A, {0x02, 0x29, 1, 2, 3}},
        {"ragged write", 0x2A, {0x01, 0x29, 1, 2}},
        {"unknown command", 0x19, {0x00}},
        {"short sync", 0x01, {1, 2, 3}},
    };
    for (const Case& c : refused) {
        // The check alone and the packet builder must both refuse, so a caller that goes straight
        // to pkt cannot get round the whitelist.
        EXPECT_FALSE(Spark1::ok(c.cmd, c.payload, w)) << c.what;
        EXPECT_FALSE(Spark1::pkt(c.cmd, c.payload, 0, w)) << c.what;
    }
    // Fifteen entries are 61 bytes: refused by the whitelist and too long.
    std::set<uint8_t> many;
    Bytes fifteen = {0x01};
    // Every key used is put in the writable set, so the set is not what refuses this payload. With
    // the 4 bytes in front, 61 becomes 65, one more than a packet holds.
    for (uint8_t v = 4; v < 19; ++v) {
        many.insert(v);
        fifteen.insert(fifteen.end(), {v, 1, 2, 3});
    }
    EXPECT_FALSE(Spark1::pkt(0x2A, fifteen, 0xFF, many));
    // A red of FE is sent as FD.
    EXPECT_EQ(Spark1::wr(0x29, {0xFE, 0xFE, 0xFE}), (Bytes{0x01, 0x29, 0xFD, 0xFE, 0xFE}));
    // A raw red of FE is refused above. It passes here because wr has already lowered it, and
    // green and blue may keep FE.
    EXPECT_TRUE(Spark1::pkt(0x2A, Spark1::wr(0x29, {0xFE, 1, 1}), 0xFF, w));
}

TEST(Spark1Codec, RepliesAndNames) {
    // One leading zero byte in front of 0x5C is dropped. Any other first byte, or no bytes at all,
    // gives no reply.
    EXPECT_EQ(Spark1::norm(Bytes{0x00, 0x5C, 0x01}), (Bytes{0x5C, 0x01}));
    EXPECT_EQ(Spark1::norm(Bytes{0x01, 0x5C, 0x01}), std::nullopt);
    EXPECT_EQ(Spark1::norm(Bytes{}), std::nullopt);
    EXPECT_EQ(Spark1::norm(Bytes{0x5C}), (Bytes{0x5C}));
    // A reply carries the command with its top bit set: 0x2A becomes 0xAA, and command 0x00
    // becomes 0x80.
    EXPECT_TRUE(Spark1::isReply(Bytes{0x5C, 0, 0xAA, 0}, 0x2A));
    EXPECT_TRUE(Spark1::isReply(Bytes{0x5C, 0, 0x80, 0}, 0x00));
    EXPECT_FALSE(Spark1::isReply(Bytes{0x5C, 0, 0x2B, 0}, 0x2A));
    EXPECT_FALSE(Spark1::isReply(Bytes{0x5C, 0, 0x2A}, 0x2A));
    // Letter case and the space before 65 do not matter and a suffix is allowed, but another
    // number or a missing name is refused.
    EXPECT_TRUE(Spark1::nameOk("Aurora 65"));
    EXPECT_TRUE(Spark1::nameOk("aurora65 sl"));
    EXPECT_FALSE(Spark1::nameOk("Aurora 75"));
    EXPECT_FALSE(Spark1::nameOk(std::nullopt));
}

TEST(Spark1Codec, KeyMapSlotsAreKeyValues) {
    ASSERT_EQ(Spark1::keys().size(), 68u);
    for (const KeySlot& k : Spark1::keys()) {
        // Entries without a positive code have no value to compare with.
        if (k.code <= 0) continue;
        EXPECT_EQ(Spark1::value(k.slot), k.code) << k.name;
    }
    EXPECT_EQ(Spark1::mapValues().size(), 67u) << "Fn has no value";
    // The set holds values, not slots, so the key in slot 120 appears as 0xE0.
    EXPECT_TRUE(Spark1::mapValues().count(0xE0));
}

}  // namespace
}  // namespace ovik
