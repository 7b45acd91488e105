// The AULA-chip wired codec (colour packets, whitelist) and the NOVA98's
// strip colours and brightness compensation.
#include "drivers/aula/aa32_proto.h"

#include <gtest/gtest.h>

#include "drivers/aula/nova98_link.h"
#include "drivers/aula/sim/sim_aula_wired.h"
#include "drivers/aula_fixture.h"

namespace ovik::aulatest {
namespace {

// Fills three bytes per LED from colourOf, which gets the LED's index and returns red, green and
// blue as a tuple.
Bytes colours(size_t leds, auto colourOf) {
    Bytes c(3 * leds);
    for (size_t i = 0; i < leds; ++i) {
        const auto [r, g, b] = colourOf(i);
        c[3 * i] = r;
        c[3 * i + 1] = g;
        c[3 * i + 2] = b;
    }
    return c;
}

TEST(Aa32Packet, KeyPacketByteForByte) {
    const Bytes c = colours(8 * 14, [](size_t i) {
        return std::tuple{uint8_t(i), uint8_t(i + 1), uint8_t(i + 2)};
    });
    // Packet 1 carries LEDs 14 to 27. Each entry takes four bytes, the LED number and its colour,
    // so 14 entries are 56 = 0x38 bytes; that is the count in byte 2 and also the offset of packet
    // 1 in byte 3. With the 8-byte head the report is exactly full.
    const AA32::Packet p = AA32::colourPacket(1, 8, c, 0, false);
    Bytes want = {0xAA, 0x32, 0x38, 0x38, 0x00, 0x00, 0x00, 0x00};
    for (uint8_t k = 0; k < 14; ++k) {
        const uint8_t led = uint8_t(14 + k);
        want.insert(want.end(), {led, led, uint8_t(led + 1), uint8_t(led + 2)});
    }
    want.resize(64, 0);
    EXPECT_EQ(Bytes(p.begin(), p.end()), want);
    EXPECT_TRUE(AA32::allowed(p));
}

TEST(Aa32Packet, AmpLastFlagAndOffsets) {
    // A packet uses 14 x 3 = 42 colour bytes, so this buffer serves nine packets. With nine key
    // packets, packet 8 is still one of them and its numbers go on from 8 x 14 = 112.
    const Bytes c(9 * 42, 0x11);
    const AA32::Packet p = AA32::colourPacket(8, 9, c, 4, true);
    EXPECT_EQ(p[3], 0xC0);  // 8 x 56 = 448 = 0x01C0
    EXPECT_EQ(p[4], 0x01);
    EXPECT_EQ(p[5], 4);
    EXPECT_EQ(p[6], 1);
    EXPECT_EQ(p[8], 112);
    EXPECT_EQ(p[8 + 4 * 13], 125);
}

TEST(Aa32Packet, StripPacketsFollowTheKeyPackets) {
    const Bytes c(12 * 42, 0x22);
    // With eight key packets, packet 8 is the first of the strip. The offset simply continues, but
    // the LED numbers jump to 128. Packet 11 therefore starts at 128 + 3 x 14 = 170 and holds the
    // last 10 of 52 LEDs: 10 x 4 = 40 = 0x28 bytes.
    const AA32::Packet first = AA32::colourPacket(8, 8, c, 0, false);
    EXPECT_EQ(first[2], 0x38);
    EXPECT_EQ(first[8], 128);
    const AA32::Packet last = AA32::colourPacket(11, 8, c, 0, true);
    EXPECT_EQ(last[2], 0x28);  // 10 LEDs
    EXPECT_EQ(last[3], 0x68);  // 11 x 56 = 616
    EXPECT_EQ(last[4], 0x02);
    for (size_t k = 0; k < 10; ++k) EXPECT_EQ(last[8 + 4 * k], 170 + k);
    for (size_t b = 8 + 4 * 10; b < 64; ++b) EXPECT_EQ(last[b], 0) << b;
    EXPECT_TRUE(AA32::allowed(last));
}

TEST(Aa32Whitelist, PassesColourPacketsAndTheQueryOnly) {
    const AA32::Packet good = AA32::colourPacket(0, 8, Bytes(8 * 42, 9), 0, true);
    auto with = [&](size_t at, uint8_t v) {
        AA32::Packet p = good;
        p[at] = v;
        return Bytes(p.begin(), p.end());
    };
    // A strip packet of 10 entries: bytes 48 on must stay zero.
    AA32::Packet strip = AA32::colourPacket(11, 8, Bytes(12 * 42, 9), 0, true);
    const Bytes stripOk(strip.begin(), strip.end());
    // Byte 60 lies behind the last entry, which ends at byte 47. stripOk was copied before this
    // change and stays valid.
    strip[60] = 1;
    const Bytes stripTail(strip.begin(), strip.end());
    const struct {
        const char* what;
        Bytes report;
        bool ok;
    } cases[] = {
        {"colour packet", Bytes(good.begin(), good.end()), true},
        {"information query", Bytes(AA32::info.begin(), AA32::info.end()), true},
        {"no entries", with(2, 0x00), false},
        {"15 entries", with(2, 0x3C), false},
        {"count not a multiple of 4", with(2, 0x37), false},
        {"last flag 2", with(6, 2), false},
        {"byte 7 set", with(7, 1), false},
        {"strip packet", stripOk, true},
        {"bytes after the entries", stripTail, false},
        {"unknown command", with(1, 0x33), false},
        {"query with a byte changed",
         [] {
             Bytes b(AA32::info.begin(), AA32::info.end());
             b[6] = 2;
             return b;
         }(),
         false},
        {"32 bytes", Bytes(good.begin(), good.begin() + 32), false},
    };
    for (const auto& c : cases) EXPECT_EQ(AA32::allowed(c.report), c.ok) << c.what;
}

// --- NOVA98 strip and compensation -------------------------------------------------

class Nova98Routines : public AulaWorld {
  protected:
    // The test pattern replaces the average while this key is set, so it is removed before and
    // after each test to keep one from changing the other.
    Nova98Routines() { platform::settings().remove(Nova98::stripTestKey); }
    ~Nova98Routines() override { platform::settings().remove(Nova98::stripTestKey); }
};

TEST_F(Nova98Routines, TheStripShowsTheAverageOfTheLitKeys) {
    Bytes keys(112 * 3, 0);
    EXPECT_EQ(Nova98::stripColors(keys), Nova98::StripColors{});
    // Only lit keys count: two of 112 are lit, so red and blue are each 255 / 2 = 127, rounded
    // down. With the black keys included the strip would be nearly dark. All black, as above,
    // gives a black strip.
    keys[3 * 5] = 255;       // (255, 0, 0)
    keys[3 * 40 + 2] = 255;  // (0, 0, 255)
    const Nova98::StripColors strip = Nova98::stripColors(keys);
    for (size_t i = 0; i < Nova98::stripCount; ++i) {
        EXPECT_EQ(strip[3 * i], 127) << i;
        EXPECT_EQ(strip[3 * i + 1], 0) << i;
        EXPECT_EQ(strip[3 * i + 2], 127) << i;
    }
    // A trailing incomplete triple is not a key.
    Bytes partial = {0, 0, 0, 9, 9};
    EXPECT_EQ(Nova98::stripColors(partial), Nova98::StripColors{});
}

TEST_F(Nova98Routines, TheTestPatternLightsThreeStripLeds) {
    // While the key is set, the keys' colour of 200 has no influence. The three bytes are red of
    // LED 0, green of LED 25 (3 x 25 + 1 = 76) and blue of LED 51, the last one.
    platform::settings().set(std::string(Nova98::stripTestKey), int64_t(1));
    const Nova98::StripColors strip = Nova98::stripColors(Bytes(336, 200));
    Nova98::StripColors want{};
    want[0] = 0xFF;
    want[76] = 0xFF;
    want[155] = 0xFF;
    EXPECT_EQ(strip, want);
}

// The factor is 1.5 unless the brightest channel would pass 255. For 180 it would reach 270, so
// the whole LED is scaled by 255 / 180 instead: 90 becomes 127.5, rounded to 128, and 10 becomes
// 14. Scaling all three channels alike keeps the hue.
TEST(Nova98Compensation, RaisesBy1Point5KeepingTheRatio) {
    const struct {
        Bytes in, out;
    } cases[] = {
        {{100, 50, 0}, {150, 75, 0}},
        {{180, 90, 10}, {255, 128, 14}},
        {{1, 0, 0}, {2, 0, 0}},
        {{255, 255, 255}, {255, 255, 255}},
        {{0, 0, 0}, {0, 0, 0}},
        {{170, 170, 170, 7, 7}, {255, 255, 255, 7, 7}},  // the trailing pair is left alone
    };
    for (const auto& c : cases) {
        Bytes b = c.in;
        Nova98::compensateBrightness(b);
        EXPECT_EQ(b, c.out) << testing::PrintToString(c.in);
    }
}

TEST_F(Nova98Routines, StripFirmwareSeenIsAskedWhenPluggedAndRememberedWhenNot) {
    platform::settings().set(std::string(Nova98::stripFwSeenKey), true);
    EXPECT_TRUE(Nova98::stripFwSeen());  // not attached: the stored answer
    {
        sim::SimAulaWired kb(
            *hid,
            {.vid = Nova98::vid, .pid = Nova98::pid, .product = "AULA NOVA98", .version = 0x4B10});
        EXPECT_FALSE(Nova98::stripFwSeen());
        // The default is the opposite of the expected answer, here and at the end of the test, so
        // a value that was never stored would fail the check.
        EXPECT_FALSE(platform::settings().boolean(Nova98::stripFwSeenKey, true));
        kb.device()->unplug();
    }
    // Unplugged again, the answer comes from the settings, where the keyboard's false has replaced
    // the true set at the start.
    EXPECT_FALSE(Nova98::stripFwSeen());
    sim::SimAulaWired strip(
        *hid,
        {.vid = Nova98::vid, .pid = Nova98::pid, .product = " aula nova98 ", .version = 0x4C02});
    // The product name has other letter case and spaces around it and is still recognised; version
    // 0x4C02 gives true where 0x4B10 gave false.
    EXPECT_TRUE(Nova98::stripFwSeen());
    EXPECT_TRUE(platform::settings().boolean(Nova98::stripFwSeenKey, false));
}

}  // namespace
}  // namespace ovik::aulatest
