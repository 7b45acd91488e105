// The mouse protocol tables: connections, command bytes, the whitelist over
// every head of three bytes, report framing and replies.
#include "drivers/mouse/mouse_proto.h"

#include <gtest/gtest.h>

#include <set>

namespace ovik {
namespace {

namespace M = MouseProto;
using Bytes = std::vector<uint8_t>;

// A kind that is not in the table throws, so a mistyped name fails the test that asked for it.
const M::Conn& conn(const std::string& kind) {
    for (const auto& c : M::models()[0].conns)
        if (c.kind == kind) return c;
    throw std::logic_error("no connection " + kind);
}

// The head must not be longer than n, because std::copy writes it without a bounds check. The
// default of 64 bytes is also the full length the framing test expects, report id included.
Bytes padded(std::initializer_list<uint8_t> head, size_t n = 64) {
    Bytes p(n, 0);
    std::copy(head.begin(), head.end(), p.begin());
    return p;
}

TEST(MouseProto, ModelAndConnections) {
    ASSERT_EQ(M::models().size(), 1u);
    const auto& m = M::models()[0];
    EXPECT_EQ(m.id, "asus-keris-ap");
    EXPECT_EQ(m.vid, 0x0B05);
    EXPECT_EQ(m.page, 0xFF01);
    ASSERT_EQ(m.conns.size(), 3u);
    EXPECT_EQ(m.conns[0].pid, 0x1A66);
    EXPECT_EQ(m.conns[1].rid, 3);
    EXPECT_TRUE(m.conns[2].wireless);
    EXPECT_EQ(m.conns[2].title, "2.4G 接收器");
}

TEST(MouseProto, WhitelistOverEveryHead) {
    // Every pair of first bytes with the third 00, and every third byte behind
    // the pairs that begin a command.
    const auto passing = [](const std::string& kind) {
        std::set<Bytes> out;
        const auto tryHead = [&](int a, int b, int c) {
            const Bytes p = padded({uint8_t(a), uint8_t(b), uint8_t(c)});
            if (!M::guardPacket(p, kind)) return;
            // Trailing zeros are trimmed, so {0x12} in the expected sets stands for 12 00 00, and
            // {0x12, 0x07} for 12 07 00.
            Bytes head = {uint8_t(a), uint8_t(b), uint8_t(c)};
            while (!head.empty() && head.back() == 0) head.pop_back();
            out.insert(head);
        };
        for (int a = 0; a < 256; ++a)
            for (int b = 0; b < 256; ++b) tryHead(a, b, 0);
        // A third byte of 0 was covered by the sweep above, so c starts at 1. Four pairs with 255
        // values each avoid walking all 16.7 million heads.
        for (const auto& [a, b] : {std::pair{0x12, 0x00}, {0x12, 0x07}, {0x12, 0x12}, {0x51, 0x29}})
            for (int c = 1; c < 256; ++c) tryHead(a, b, c);
        return out;
    };
    EXPECT_EQ(
        passing("omni"),
        (std::set<Bytes>{
            {0x12}, {0x12, 0x00, 0x02}, {0x12, 0x07}, {0x12, 0x12, 0x01}, {0x51, 0x29, 0x01}}));
    EXPECT_EQ(passing("usb"), (std::set<Bytes>{{0x12}, {0x12, 0x07}, {0x51, 0x29, 0x01}}));
}

TEST(MouseProto, WhitelistRefusals) {
    // Padded to 64 bytes this head passes on usb, so the refusal here comes from the length of
    // seven.
    EXPECT_FALSE(M::guardPacket(Bytes{0x12, 0, 0, 0, 0, 0, 0}, "usb"));
    for (const std::string kind : {"usb", "omni", "rx24"}) {
        EXPECT_FALSE(M::guardPacket(padded({0x12, 0x07, 0x01}), kind));
        EXPECT_FALSE(M::guardPacket(padded({0x50, 0x03}), kind));
        EXPECT_FALSE(M::guardPacket(padded({0x51, 0x28}), kind));
        EXPECT_FALSE(M::guardPacket(padded({0x51, 0x31}), kind));
        EXPECT_FALSE(M::guardPacket(padded({0x01, 0xA0}), kind));
        // A correct colour head is not enough: a nonzero fourth byte is refused, and so is
        // anything nonzero after the three colour bytes.
        EXPECT_FALSE(M::guardPacket(padded({0x51, 0x29, 0x01, 0x01, 0x00, 1, 2, 3}), kind));
        EXPECT_FALSE(M::guardPacket(padded({0x51, 0x29, 0x01, 0x00, 0x00, 1, 2, 3, 4}), kind));
        EXPECT_EQ(M::guardPacket(padded({0x51, 0x29, 0x01, 0x00, 0x00, 1, 2, 3}), kind), "direct");
    }
    EXPECT_FALSE(M::guardPacket(padded({0x12, 0x00, 0x02}), "rx24"));
    EXPECT_EQ(M::guardPacket(padded({0x12, 0x00, 0x02}), "omni"), "alive");
}

TEST(MouseProto, Framing) {
    const auto cable = M::frame(M::direct(1, 2, 3), conn("usb"));
    ASSERT_TRUE(cable);
    EXPECT_EQ(*cable, padded({0x51, 0x29, 0x01, 0x00, 0x00, 1, 2, 3}));
    // omni has report id 3, which goes in front and moves the command along by one while the total
    // stays 64. The usb frame above starts directly with 0x51.
    const auto omni = M::frame(M::direct(9, 8, 7), conn("omni"));
    ASSERT_TRUE(omni);
    EXPECT_EQ(*omni, padded({0x03, 0x51, 0x29, 0x01, 0x00, 0x00, 9, 8, 7}));
    // frame() applies the connection's whitelist too: 12 00 02 passes on omni but not on usb, so
    // nothing is framed here.
    EXPECT_FALSE(M::frame(M::alive(), conn("usb")));
    EXPECT_FALSE(M::frame(M::model(), conn("rx24")));
    EXPECT_TRUE(M::frame(M::model(), conn("omni")));
    EXPECT_FALSE(M::frame(Bytes(64, 0x12), conn("omni")));
}

TEST(MouseProto, Replies) {
    const Bytes r = {0x03, 0x12, 0x00, 0x02, 0x00, 0x01, 0x00};
    const Bytes p = M::payload(r, 3);
    EXPECT_EQ(p, Bytes(r.begin() + 1, r.end()));
    // After the id is stripped, byte 4 holds the answer: 12 00 02 00 01 reads as true, and the
    // same bytes ending in 00 as false.
    EXPECT_EQ(M::aliveReply(p), true);
    EXPECT_EQ(M::aliveReply(Bytes{0x12, 0x00, 0x02, 0x00, 0x00}), false);
    EXPECT_FALSE(M::aliveReply(Bytes{0x12, 0x07, 0x00, 0x00, 0x01}));
    // Four bytes end before the answer byte, so the matching head alone does not count.
    EXPECT_FALSE(M::aliveReply(Bytes{0x12, 0x00, 0x02, 0x00}));
    EXPECT_EQ(M::payload(r, 0), r);
    // A lone id byte is kept, although it equals the report id.
    EXPECT_EQ(M::payload(Bytes{0x03}, 3), Bytes{0x03});
}

}  // namespace
}  // namespace ovik
