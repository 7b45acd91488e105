/*
 * Pins down the arithmetic shared by the effects: hashing, time scaling, press windows, release
 * fade, colour folds and easing. The tables feed parameterised tests through GetParam(), while the
 * other rules are checked inline. Exact comparison is used where a result is picked or cut to a
 * whole number, and a 1e-12 tolerance where floating-point steps may round. The fold tests change
 * one colour in place, so the order of their calls matters.
 */
#include "effects/frame_rules.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace ovik {
namespace {

struct HashCase {
    int64_t a, b;
    double h;
};

// A readable label in test listings instead of the raw bytes of the case.
void PrintTo(const HashCase& c, std::ostream* os) {
    *os << "a=" << c.a << " b=" << c.b;
}

class KeyHashCases : public ::testing::TestWithParam<HashCase> {};

// Fixed expected values, so a change to any mixing step shows up even if the hash stays consistent
// with itself.
TEST_P(KeyHashCases, MatchesTheMixingSteps) {
    EXPECT_NEAR(keyHash(GetParam().a, GetParam().b), GetParam().h, 1e-12);
}

// Adding 2^32 to a shifts the product by a multiple of 2^32, so 7 + 2^32 must hash like 7. A
// negative a wraps instead of failing.
INSTANTIATE_TEST_SUITE_P(Values, KeyHashCases,
                         ::testing::Values(HashCase{0, 0, 0.0}, HashCase{1, 0, 0.5081244610501743},
                                           HashCase{0, 1, 0.7682745544631674},
                                           HashCase{7, 3, 0.6220613437756107},
                                           // Only the low 32 bits of the sum count.
                                           HashCase{7 + (int64_t{1} << 32), 3, 0.6220613437756107},
                                           HashCase{-1, 0, 0.5404983455176694}));

TEST(FrameRules, UnitHashIsKeyHashOfTheWrappedSum) {
    // The full sum is 7838463031, which needs more than 32 bits; the cast leaves 3543495735, the
    // value keyHash must arrive at by itself.
    const uint32_t u = static_cast<uint32_t>(uint64_t{12} * 374761393u + uint64_t{5} * 668265263u);
    EXPECT_EQ(unitHash(u), keyHash(12, 5));
}

TEST(FrameRules, ScaledTimeTruncatesTowardZeroAndNeverOverflows) {
    EXPECT_EQ(scaledTime(1000, 1.9999), 1999);
    // Rounding down would give -2000 here.
    EXPECT_EQ(scaledTime(1000, -1.9999), -1999);
    EXPECT_EQ(scaledTime(997, 1.7e9), static_cast<int64_t>(997 * 1.7e9));
    // Converting NaN, infinity or a too large double to int64_t is undefined in C++, so these
    // inputs must be caught before the cast and give 0.
    EXPECT_EQ(scaledTime(1000, std::numeric_limits<double>::quiet_NaN()), 0);
    EXPECT_EQ(scaledTime(1000, std::numeric_limits<double>::infinity()), 0);
    EXPECT_EQ(scaledTime(1000, 1e300), 0);
}

TEST(FrameRules, PressAtExactlyTheWindowIsStillDrawn) {
    const Press p{.slot = 1, .t = 10.0, .up = std::nullopt};
    EXPECT_TRUE(withinWindow(pressAge(p, 11.2, 1), 1.2));
    EXPECT_FALSE(withinWindow(pressAge(p, 11.2 + 1e-9, 1), 1.2));
    // Doubling the speed halves the time a window lasts.
    EXPECT_TRUE(withinWindow(pressAge(p, 10.6, 2), 1.2));
    // 0.61 s at speed 2 is an age of 1.22, just past the window.
    EXPECT_FALSE(withinWindow(pressAge(p, 10.61, 2), 1.2));
}

// An empty up means the key is still held. The expected fade is e^(-k * s * (t - up)): 0.25 s at s
// 2 and k 2 gives e^-1, the same as 0.5 s at s 1.
struct DecayCase {
    std::optional<double> up;
    double t, s, k, want;
};

// A readable label in test listings instead of the raw bytes of the case.
void PrintTo(const DecayCase& c, std::ostream* os) {
    *os << "t=" << c.t << " s=" << c.s << " k=" << c.k;
}

class ReleaseDecayCases : public ::testing::TestWithParam<DecayCase> {};

TEST_P(ReleaseDecayCases, HeldIsFullAndReleasedFadesWithSpeed) {
    const DecayCase& c = GetParam();
    const Press p{.slot = 3, .t = 1.0, .up = c.up};
    EXPECT_NEAR(releaseDecay(p, c.t, c.s, c.k), c.want, 1e-12);
}

INSTANTIATE_TEST_SUITE_P(
    Values, ReleaseDecayCases,
    ::testing::Values(DecayCase{std::nullopt, 50, 1, 2.2, 1.0},  // held: full
                      DecayCase{std::nullopt, 50, 3, 2.2, 1.0},  // whatever the speed
                      DecayCase{2.0, 2.0, 1, 2.2, 1.0},          // at the release
                      DecayCase{2.0, 2.5, 1, 2.0, std::exp(-1.0)},
                      DecayCase{2.0, 2.25, 2, 2.0, std::exp(-1.0)},  // twice as fast
                      DecayCase{2.0, 3.0, 1, 4.0, std::exp(-4.0)}));

TEST(FrameRules, ChannelMaximumKeepsTheLargerOfEachChannel) {
    Rgb c{0.2, 0.9, 0};
    foldMax(c, {0.5, 0.1, 0});
    EXPECT_EQ(c, (Rgb{0.5, 0.9, 0}));
}

TEST(FrameRules, WhiteMaximumLiftsEveryChannelOverTheBase) {
    Rgb c{0.8, 0.1, 0.3};
    foldWhite(c, 0.5);
    EXPECT_EQ(c, (Rgb{0.8, 0.5, 0.5}));
}

TEST(FrameRules, MixFoldKeepsTheBrighterColoursVividness) {
    Rgb c{};
    foldMix(c, {1, 0, 0});  // a black key takes the new colour
    EXPECT_EQ(c, (Rgb{1, 0, 0}));
    foldMix(c, {0, 0, 0});  // black leaves it
    EXPECT_EQ(c, (Rgb{1, 0, 0}));
    // Red and blue give full magenta; plain averaging would dim both channels to 0.5.
    foldMix(c, {0, 0, 1});
    EXPECT_NEAR(c.r, 1, 1e-12);
    EXPECT_NEAR(c.g, 0, 1e-12);
    EXPECT_NEAR(c.b, 1, 1e-12);
}

TEST(FrameRules, EasingAndWrapping) {
    EXPECT_EQ(smooth(0), 0);
    EXPECT_EQ(smooth(0.5), 0.5);
    EXPECT_EQ(smooth(1), 1);
    // 3x² - 2x³ at 0.25 is 0.1875 - 0.03125.
    EXPECT_DOUBLE_EQ(smooth(0.25), 0.15625);
    EXPECT_EQ(clamp01(-0.5), 0);
    EXPECT_EQ(clamp01(1.5), 1);
    EXPECT_EQ(clamp01(0.3), 0.3);
    EXPECT_DOUBLE_EQ(mod1(2.25), 0.25);
    // Negative input wraps upwards into 0 to 1, where std::fmod would keep the sign and return
    // -0.25.
    EXPECT_DOUBLE_EQ(mod1(-0.25), 0.75);
    EXPECT_EQ(mod1(-2.0), 0.0);
}

}  // namespace
}  // namespace ovik
