// The Wooting protocol functions byte for byte, the model table, the key
// maps and the catalogue entries.
#include "drivers/wooting/wooting_proto.h"

#include <gtest/gtest.h>

#include <set>

#include "app/board_list.h"
#include "drivers/wooting/wooting_catalog.h"

namespace ovik {
namespace {

using Bytes = std::vector<uint8_t>;
namespace W = WootingProto;

// One model answers for several product ids: 0x1301 and 0x1302 give the same entry, in step with
// the catalogue test below, where each model takes base, base + 1 and base + 2. An id outside
// those ranges gives no model at all.
TEST(WootingProto, ModelsByProductId) {
    EXPECT_EQ(W::model(0x1342)->id, "wooting-60hev2");
    EXPECT_EQ(W::model(0x1301)->id, "wooting-60he");
    EXPECT_EQ(W::model(0x1302)->id, "wooting-60he");
    EXPECT_EQ(W::model(0x1210)->id, "wooting-twole");
    EXPECT_FALSE(W::model(0x1500));
    EXPECT_FALSE(W::model(0x1100));
}

TEST(WootingProto, FeatureWhitelist) {
    std::vector<int> allowed;
    for (int c = 0; c < 256; ++c) {
        if (W::featureAllowed(uint8_t(c))) allowed.push_back(c);
        // Both builders must refuse exactly what the list refuses, over all 256 command values, so
        // no caller can build a feature report for a command that is not listed.
        EXPECT_EQ(W::feature(true, uint8_t(c), 8).has_value(), W::featureAllowed(uint8_t(c)));
        EXPECT_EQ(W::feature(false, uint8_t(c), 7).has_value(), W::featureAllowed(uint8_t(c)));
    }
    EXPECT_EQ(allowed, (std::vector<int>{0x01, 0x13, 0x20, 0x21}));
    // The true form starts with a report id and D1 DA, the false form with D0 DA and no id. The
    // command follows, then zeros up to the asked length.
    EXPECT_EQ(*W::feature(true, 0x21, 8), (Bytes{0x01, 0xD1, 0xDA, 0x21, 0, 0, 0, 0}));
    EXPECT_EQ(*W::feature(false, 0x20, 7), (Bytes{0xD0, 0xDA, 0x20, 0, 0, 0, 0}));
    EXPECT_EQ(W::feature(true, 0x01, 12)->size(), 12u);
    // Eight bytes is the least the true form gives: a length of 3 is raised to 8, while 12 is
    // kept.
    EXPECT_EQ(W::feature(true, 0x01, 3)->size(), 8u);
}

TEST(WootingProto, BodyAndPackets) {
    EXPECT_EQ(W::rgb565(255, 255, 255), 0xFFFF);
    EXPECT_EQ(W::rgb565(255, 0, 0), 0xF800);
    EXPECT_EQ(W::rgb565(0, 255, 0), 0x07E0);
    EXPECT_EQ(W::rgb565(0, 0, 255), 0x001F);
    // 384 bytes are 128 cells of three, but the body has room for 126: 3 header bytes, 126 cells
    // of 2 bytes and one last zero make 256.
    Bytes frame(384, 0);
    frame[0] = 0x12;
    frame[1] = 0x34;
    frame[2] = 0x56;
    // Byte 63 is the red of cell 21, which lands at 3 + 2 * 21 = 45. Pure red is 0xF800 and the
    // low byte goes first, so 45 holds 00 and 46 holds F8.
    frame[63] = 0xFF;
    // Byte 377 is the blue of cell 125, the last one sent, at 3 + 2 * 125 = 253.
    frame[377] = 0xFF;
    const Bytes b = W::body(true, frame);
    ASSERT_EQ(b.size(), 256u);
    EXPECT_EQ(Bytes(b.begin(), b.begin() + 3), (Bytes{0xD1, 0xDA, 0x0B}));
    const uint16_t v = W::rgb565(0x12, 0x34, 0x56);
    EXPECT_EQ(b[3], v & 0xFF);
    EXPECT_EQ(b[4], v >> 8);
    EXPECT_EQ(b[45], 0x00);
    EXPECT_EQ(b[46], 0xF8);
    EXPECT_EQ(b[253], 0x1F);
    EXPECT_EQ(b[254], 0x00);
    EXPECT_EQ(b[255], 0x00);
    // A short frame leaves the missing cells black.
    const Bytes shortBody = W::body(false, Bytes(377, 0xFF));
    EXPECT_EQ(shortBody[0], 0xD0);
    EXPECT_EQ(shortBody[251], 0xFF);
    // 377 bytes end one short of cell 125's blue. The whole cell turns black, not just the blue:
    // red and green alone would give 0xFFE0, with E0 here.
    EXPECT_EQ(shortBody[253], 0x00);

    const auto v3 = W::packets(true, false, 5, 511, frame);
    ASSERT_TRUE(v3);
    ASSERT_EQ(v3->size(), 1u);
    EXPECT_EQ(v3->front().size(), 511u);
    EXPECT_EQ(Bytes(v3->front().begin(), v3->front().begin() + 4), (Bytes{0x05, 0xD1, 0xDA, 0x0B}));
    // The 256 body bytes follow the report id unchanged, and the packet keeps the full report size
    // of 511.
    EXPECT_EQ(Bytes(v3->front().begin() + 1, v3->front().begin() + 257), b);
    const auto big = W::packets(false, false, 0, 257, frame);
    ASSERT_TRUE(big);
    EXPECT_EQ(big->size(), 1u);
    EXPECT_EQ(big->front(), W::body(false, frame));
    // A size of 65 counts the id byte, so each packet carries 64 bytes and the 256 of the body
    // take four.
    const auto small = W::packets(false, true, 0, 65, frame);
    ASSERT_TRUE(small);
    ASSERT_EQ(small->size(), 4u);
    const Bytes lb = W::body(false, frame);
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ((*small)[i], Bytes(lb.begin() + long(i) * 64, lb.begin() + long(i + 1) * 64));
    // Id and body need 257 bytes, so a 255-byte report cannot hold the frame. The next call has
    // room enough but is refused for its report id of 0.
    EXPECT_FALSE(W::packets(true, false, 4, 255, frame));
    EXPECT_FALSE(W::packets(true, false, 0, 511, frame));
    for (uint8_t cmd : {0x07, 0x08, 0x09, 0x0E, 0x0F, 0x11}) {
        EXPECT_FALSE(W::checkFrame(true, {{0x05, 0xD1, 0xDA, cmd}}));
        EXPECT_FALSE(W::checkFrame(false, {{0xD0, 0xDA, cmd}}));
    }
    EXPECT_FALSE(W::checkFrame(true, {}));
}

TEST(WootingProto, PickRepliesAndDescriptor) {
    // The smallest report that holds 257 bytes wins: 9 and 255 are too small, and 511 beats 2047.
    EXPECT_EQ(W::pickV3({{1, 9}, {4, 255}, {5, 511}, {7, 2047}}), (std::pair{5, 511}));
    EXPECT_EQ(W::pickV3({{4, 255}, {6, 1025}}), (std::pair{6, 1025}));
    // Equal sizes go to the lower id, 7 before 8.
    EXPECT_EQ(W::pickV3({{6, 1025}, {7, 300}, {8, 300}}), (std::pair{7, 300}));
    EXPECT_FALSE(W::pickV3({{4, 255}}));
    EXPECT_FALSE(W::pickV3({{0, 511}}));
    const Bytes reply = {0x02, 0xD1, 0xDA, 0x01, 0x88, 0x03, 0x00, 0x02, 0x0D, 0x00};
    // The result is where the header starts: 1 behind a report id, 0 without one. The command
    // after the header must match too, so asking this reply for 0x13 finds nothing.
    EXPECT_EQ(W::replyAt(reply, 0x01), 1);
    EXPECT_FALSE(W::replyAt(reply, 0x13));
    EXPECT_EQ(W::replyAt(Bytes{0xD0, 0xDA, 0x13}, 0x13), 0);
    // Counted from the header, the version is in bytes 6 to 8: 02 0D 00 reads 2.13.0. Eight bytes
    // end before the last of them and give "?".
    EXPECT_EQ(W::version(Bytes(reply.begin() + 1, reply.end())), "2.13.0");
    EXPECT_EQ(W::version(Bytes(8, 0)), "?");
    // The layout is byte 9, so nine bytes are one too few and give -1.
    EXPECT_EQ(W::layout(Bytes(9, 0)), -1);
    EXPECT_EQ(W::layout(Bytes{0, 0, 0, 0, 0, 0, 0, 0, 0, 1}), 1);
    // Fields are 8 bits wide (75 08). Report 1 is a feature of 7 bytes, report 4 an output of
    // 0x00FE = 254, report 5 an output of 0x01FE = 510.
    const Bytes d = {0x06, 0x55, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x75, 0x08, 0x85,
                     0x01, 0x95, 0x07, 0xB1, 0x02, 0x85, 0x04, 0x96, 0xFE, 0x00,
                     0x91, 0x02, 0x85, 0x05, 0x96, 0xFE, 0x01, 0x91, 0x02, 0xC0};
    // The second argument picks the kind of item: 0x90 output, 0xB0 feature, 0x80 input. Sizes
    // include the id byte, so 254 becomes 255.
    EXPECT_EQ(W::reportSizes(d, 0x90), (W::Sizes{{4, 255}, {5, 511}}));
    EXPECT_EQ(W::reportSizes(d, 0xB0), (W::Sizes{{1, 8}}));
    // Push and pop restore the sizes; a truncated item reads missing bytes as 0.
    const Bytes pushed = {0x75, 0x08, 0x95, 0x04, 0xA4, 0x95, 0x10,
                          0x91, 0x02, 0xB4, 0x81, 0x02, 0x96};
    // The output comes after the push with a count of 16, so 17 with the id byte; the input comes
    // after the pop with the old count of 4, so 5.
    EXPECT_EQ(W::reportSizes(pushed, 0x90), (W::Sizes{{0, 17}}));
    EXPECT_EQ(W::reportSizes(pushed, 0x80), (W::Sizes{{0, 5}}));
}

TEST(WootingProto, KeyMapsAndCatalogue) {
    for (const W::Model& m : W::models()) {
        const auto& map = W::maps().at(m.map);
        ASSERT_FALSE(map.keys.empty()) << m.map;
        std::set<int64_t> seen;
        for (const auto& k : map.keys) {
            // The frame body carries 126 cells, so a higher slot would never be lit, and two keys
            // on one slot could not be coloured apart.
            EXPECT_LT(k.slot, 126);
            EXPECT_TRUE(seen.insert(k.slot).second);
            if (k.name == "Esc") {
                EXPECT_EQ(k.slot, m.esc) << m.id;
            }
        }
    }
    const auto& list = catalog::wooting();
    // Nine models with three product ids each. The first keeps the model's plain id, the other two
    // add their product id in hex.
    ASSERT_EQ(list.size(), 27u);
    EXPECT_EQ(list[0]->id, "wooting-60he");
    EXPECT_EQ(list[1]->id, "wooting-60he-1301");
    EXPECT_EQ(list[2]->id, "wooting-60he-1302");
    EXPECT_EQ(list[26]->id, "wooting-twole-1212");
    for (size_t i = 0; i < list.size(); ++i) {
        const Board& b = *list[i];
        // Entries come in threes in the order of the model table: entry 26 is model 8 with base +
        // 2.
        const W::Model& m = W::models()[i / 3];
        EXPECT_EQ(b.title, m.title);
        EXPECT_EQ(b.vid, 0x31E3);
        EXPECT_EQ(b.pid, m.base + int(i % 3));
        EXPECT_EQ(b.nkroID, -1);
        EXPECT_EQ(b.prefix, "lights.wooting-" + m.group + ".");
        EXPECT_EQ(b.leds, 126);
        EXPECT_EQ(b.baseKeys.size(), W::maps().at(m.map).keys.size());
    }
    const auto all = lightBoards();
    // An id that is not in the list gets the position all.size(), so being less than another
    // position also proves that the left id is present.
    const auto at = [&](const std::string& id) {
        return std::find_if(all.begin(), all.end(), [&](const auto& x) { return x->id == id; }) -
               all.begin();
    };
    EXPECT_LT(at("wooting-twole-1212"), at("q6ultra"));
    EXPECT_LT(at("wooting-60he"), at("wooting-twole"));
    EXPECT_LT(at("wooting-60he"), std::ptrdiff_t(all.size()));
}

}  // namespace
}  // namespace ovik
