// Turning frame arithmetic back into bytes.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "player/byte_math.h"

namespace ovik::shaping {
namespace {

TEST(ShapingRounding, RoundHalvesAwayFromZeroAfterLimiting) {
    struct Case {
        double v;
        int out;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        {-3, 0},
        {nan, 0},
        {0.49999999999999994, 0},  // the largest double below 0.5
        {0.5, 1},
        {1.5, 2},
        {2.5, 3},  // not to even
        {127.5, 128},
        {std::nextafter(127.5, 0.0), 127},
        {std::nextafter(127.5, 255.0), 128},
        {254.5, 255},
        {254.49999999999997, 254},
        {255, 255},
        {1e9, 255},
    };
    for (const Case& c : cases) EXPECT_EQ(roundByte(c.v), c.out) << c.v;
    // Every value the arithmetic can meet, on both sides of each half.
    for (int k = 0; k < 255; ++k) {
        // k + 0.5 is exact in a double, so nextafter yields its immediate neighbour. The last
        // half, 254.5, rounds to 255 and still fits a byte.
        const double h = k + 0.5;
        EXPECT_EQ(roundByte(std::nextafter(h, 0.0)), k);
        EXPECT_EQ(roundByte(h), k + 1);
    }
}

TEST(ShapingRounding, CutDropsTheFraction) {
    EXPECT_EQ(cutByte(-1), 0);
    EXPECT_EQ(cutByte(std::numeric_limits<double>::quiet_NaN()), 0);
    EXPECT_EQ(cutByte(0.99), 0);
    EXPECT_EQ(cutByte(29.7), 29);
    EXPECT_EQ(cutByte(254.99), 254);
    EXPECT_EQ(cutByte(300), 255);
}

// Values 0.0009 away from 1 count as identity on both sides, values 0.002 away do not.
TEST(ShapingRounding, IdentityWithinOneThousandth) {
    EXPECT_TRUE(isIdentity(1));
    EXPECT_TRUE(isIdentity(1.0009));
    EXPECT_TRUE(isIdentity(0.9991));
    EXPECT_FALSE(isIdentity(1.002));
    EXPECT_FALSE(isIdentity(0.998));
}

}  // namespace
}  // namespace ovik::shaping
