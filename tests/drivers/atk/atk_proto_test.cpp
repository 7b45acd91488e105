// The ATK packet whitelist and the facts read from replies.
#include "drivers/atk/atk_proto.h"

#include <gtest/gtest.h>

namespace ovik {
namespace {

using Bytes = std::vector<uint8_t>;

// n is given apart from the count inside the head, so that a packet can disagree with itself: a
// head that says 14 with n = 13 is three bytes short.
Bytes colour(Bytes head, int n) {
    for (int i = 0; i < n * 3; ++i) head.push_back(uint8_t(i));
    return head;
}

TEST(AtkCodec, OnlyThePacketsOfTheProtocolPass) {
    struct Case {
        const char* what;
        Bytes packet;
        bool allowed;
    };
    // The length must match exactly, in both directions: one byte more on the version query is
    // refused just like one byte fewer on a mode write.
    const Case cases[] = {
        {"version query", {0x02, 0x96}, true},
        {"mode read", {0x08, 0x41, 0x2E}, true},
        {"mode switch", {0x07, 0x41, 0x2E, 0x00, 0x7F, 0xFF, 0x00, 0xFF, 0x64}, true},
        {"mode restore", {0x07, 0x41, 0x2E, 1, 2, 3, 4, 5, 6}, true},
        {"colour 1D", colour({0x1D, 2, 0, 14}, 14), true},
        {"colour 20", colour({0x20, 0x01, 6, 0, 12}, 12), true},
        {"empty", {}, false},
        {"version query with more", {0x02, 0x96, 0x00}, false},
        {"another query", {0x02, 0x97}, false},
        {"mode write with five bytes", {0x07, 0x41, 0x2E, 1, 2, 3, 4, 5}, false},
        {"mode write to another register", {0x07, 0x41, 0x2F, 1, 2, 3, 4, 5, 6}, false},
        {"colour 1D short of its LEDs", colour({0x1D, 2, 0, 14}, 13), false},
        {"colour 1D with no LED", {0x1D, 2, 0, 0}, false},
        {"colour 20 without 01", colour({0x20, 0x02, 6, 0, 12}, 12), false},
        {"unknown command", {0x09, 0x00}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(AtkCodec::allowed(c.packet), c.allowed) << c.what;
}

TEST(AtkCodec, VersionIsTheHexTextReadAsDecimal) {
    const auto reply = [](uint8_t a, uint8_t b) { return Bytes{0x02, 0x96, 0, 0, 0, a, b}; };
    EXPECT_EQ(AtkCodec::version(reply(0x01, 0x10)), 110);
    EXPECT_EQ(AtkCodec::version(reply(0x02, 0x05)), 205);
    // Bytes 5 and 6 are read as the digits 010A. A is no decimal digit, so the result is 0, the
    // same as for a reply too short to hold both bytes.
    EXPECT_EQ(AtkCodec::version(reply(0x01, 0x0A)), 0);
    EXPECT_EQ(AtkCodec::version(reply(0x00, 0x99)), 99);
    EXPECT_EQ(AtkCodec::version(Bytes{0x02, 0x96, 0, 0, 0, 0x01}), 0);
}

TEST(AtkCodec, ModeNeedsTheWholeHead) {
    EXPECT_EQ(AtkCodec::mode(Bytes{0x08, 0x41, 0x2E, 1, 2, 3, 4, 5, 6, 0}),
              (AtkCodec::Mode{1, 2, 3, 4, 5, 6}));
    EXPECT_FALSE(AtkCodec::mode(Bytes{0x08, 0x41, 0x2F, 1, 2, 3, 4, 5, 6}));
    // Six mode bytes must follow the three of the head; here there are five. Bytes beyond the
    // ninth are ignored.
    EXPECT_FALSE(AtkCodec::mode(Bytes{0x08, 0x41, 0x2E, 1, 2, 3, 4, 5}));
}

TEST(AtkCodec, LedsPerPacket) {
    // Length less report id and head, divided by 3: (65 - 1 - 4) / 3 = 20, and 19 with the
    // five-byte head. With 1025 the limit depends on the version instead, 41 or 112. A length of 5
    // leaves no room for any LED.
    EXPECT_EQ(AtkCodec::perPacket(0x1D, 65, 110), 20);
    EXPECT_EQ(AtkCodec::perPacket(0x20, 65, 110), 19);
    EXPECT_EQ(AtkCodec::perPacket(0x1D, 33, 110), 9);
    EXPECT_EQ(AtkCodec::perPacket(0x1D, 1025, 110), 41);
    EXPECT_EQ(AtkCodec::perPacket(0x1D, 1025, 200), 112);
    EXPECT_LT(AtkCodec::perPacket(0x1D, 5, 110), 1);
}

}  // namespace
}  // namespace ovik
