#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "effects/showcase/ref_looks.h"

namespace ovik {
namespace {

using RefCore::Breath;

void expectRgb(const Rgb& got, const Rgb& want, double tol = 1e-9) {
    EXPECT_NEAR(got.r, want.r, tol);
    EXPECT_NEAR(got.g, want.g, tol);
    EXPECT_NEAR(got.b, want.b, tol);
}

TEST(ShowcaseRefLooks, HexDropsTheFirstCharacterAndReadsTheRest) {
    struct Case {
        std::string text;
        Rgb want;
    };
    const std::vector<Case> cases = {
        {"#FFE890", {1, 232 / 255.0, 144 / 255.0}},
        {"#ffe890", {1, 232 / 255.0, 144 / 255.0}},
        {"x00FF00", {0, 1, 0}},          // any first character is dropped
        {"FF0000", {15 / 255.0, 0, 0}},  // "F0000" is 0x0F0000
        {"#", {0, 0, 0}},
        {"", {0, 0, 0}},
        {"#GG0000", {0, 0, 0}},   // not hexadecimal
        {"# FF0000", {0, 0, 0}},  // blanks are not digits
        {"##FF0000", {0, 0, 0}},
        {"#1FF0000", {1, 0, 0}},            // only the low 24 bits count
        {"#-1", {1, 1, 1}},                 // a signed number: all bits set
        {"红FF8000", {1, 128 / 255.0, 0}},  // a multi-byte first character
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        expectRgb(RefCore::hex(c.text), c.want);
    }
}

TEST(ShowcaseRefLooks, FourPicksFourEntriesSpreadOverTheList) {
    // Colour text k is "#0000kk": blue * 255 tells which entry was picked.
    auto texts = [](int n) {
        std::vector<std::string> v;
        for (int k = 0; k < n; ++k)
            v.push_back("#0000" + std::string(k < 10 ? "0" : "") + std::to_string(k));
        return v;
    };
    struct Case {
        int count;
        std::array<int, 4> picked;
    };
    for (const Case& c : std::vector<Case>{{1, {0, 0, 0, 0}},
                                           {2, {0, 0, 1, 1}},
                                           {3, {0, 0, 1, 2}},
                                           {4, {0, 1, 2, 3}},
                                           {5, {0, 1, 2, 3}},
                                           {6, {0, 1, 3, 4}},
                                           {8, {0, 2, 4, 6}}}) {
        SCOPED_TRACE(c.count);
        const auto four = ovik::four(texts(c.count));
        for (size_t i = 0; i < 4; ++i) EXPECT_NEAR(four[i].b * 255, c.picked[i], 1e-9);
    }
    for (const Rgb& c : ovik::four({})) EXPECT_EQ(c, (Rgb{}));
}

// A palette whose colours are told apart by channel: 0 red, 1 green, 2 blue,
// 3 white.
const std::array<Rgb, 4> kProbe = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 1}}};

double breath(int j, double t) {
    const Breath& b = RefCore::stripeBreath()[static_cast<size_t>(j)];
    return std::clamp(
        b.base + b.amplitude * std::cos(2 * std::numbers::pi * (t - b.phase) / b.period), 0.0, 1.0);
}

// Column x on row 0 at time 0 puts the stripe coordinate at 0.8 x + 0.6.
double xForV(double v) {
    return (v - 0.6) / 0.8;
}

TEST(ShowcaseRefLooks, StripesHoldOneColourThenBlendIntoTheNext) {
    struct Case {
        double v;
        int k;         // the stripe colour
        double share;  // how far it has blended into the next one (0..1)
    };
    const std::vector<Case> cases = {
        {0.0, 0, 0},                    // a stripe boundary: pure colour 0
        {0.3, 0, 0},     {0.65, 0, 0},  // the blend starts here
        {0.825, 0, 0.5},                // halfway through the blend (smoothstep(0.5) = 0.5)
        {1.0, 1, 0},     {2.4, 2, 0},
        {3.5, 3, 0},     {3.9999, 3, 1},  // just below the boundary: almost the next colour (0)
        {4.2, 0, 0},                      // four stripes repeat
        {-0.7, 3, 0},                     // band -1 is colour 3
        {-4.7, 3, 0},    {-1.6, 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.v);
        const Rgb got = RefCore::stripes(kProbe, 0, xForV(c.v), 0);
        const int next = (c.k + 1) % 4;
        const Rgb here = {kProbe[c.k].r * breath(c.k, 0), kProbe[c.k].g * breath(c.k, 0),
                          kProbe[c.k].b * breath(c.k, 0)};
        const Rgb there = {kProbe[next].r * breath(next, 0), kProbe[next].g * breath(next, 0),
                           kProbe[next].b * breath(next, 0)};
        expectRgb(got, RefCore::lerp(here, there, c.share), 1e-3);
    }
}

TEST(ShowcaseRefLooks, StripesRunDiagonallyAndAdvanceWithTime) {
    // One stripe further along: 1.25 columns to the right, or 1 / 0.612 s later
    // at the same key, or one row further down 1.4 columns to the right.
    for (double x : {0.0, 3.3, 9.1}) {
        SCOPED_TRACE(x);
        // The same colour index 4 stripes on (5 columns), at the same time.
        expectRgb(RefCore::stripes(kProbe, 2, x, 1), RefCore::stripes(kProbe, 2, x + 5, 1));
        // One row down and 1.4 columns right is the same place in the stripes.
        expectRgb(RefCore::stripes(kProbe, 2, x, 1), RefCore::stripes(kProbe, 2, x + 1.4, 2));
    }
    // Time moves the stripes over a key: 1 / 0.612 s later the key shows the
    // next colour, 4 / 0.612 s later the first one again.
    const double x = xForV(0.3);
    const Rgb a = RefCore::stripes(kProbe, 0, x, 0);
    const Rgb b = RefCore::stripes(kProbe, 1 / 0.612, x, 0);
    const Rgb c = RefCore::stripes(kProbe, 4 / 0.612, x, 0);
    EXPECT_GT(a.r, 0);
    EXPECT_EQ(a.g, 0);
    EXPECT_EQ(b.r, 0);
    EXPECT_GT(b.g, 0);
    EXPECT_GT(c.r, 0);
    EXPECT_EQ(c.g, 0);
}

TEST(ShowcaseRefLooks, StripeBrightnessBreathesWithinItsRange) {
    // Stripe colour 3 alone (white), read where the stripe shows it purely.
    const std::array<Rgb, 4> only3 = {{{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {1, 1, 1}}};
    double lo = 2, hi = -1;
    for (int i = 0; i < 20000; ++i) {
        const double t = i * 0.001;
        // Keep v at 3.3 whatever t is: x chosen against the drift.
        const double x = (3.3 - 0.6 - 0.612 * t) / 0.8;
        const double level = RefCore::stripes(only3, t, x, 0).r;
        lo = std::min(lo, level);
        hi = std::max(hi, level);
    }
    EXPECT_NEAR(hi, 1.0, 1e-9);             // 0.541 + 0.4619 is clamped at 1
    EXPECT_NEAR(lo, 0.541 - 0.4619, 1e-4);  // the trough, 0.0791
}

TEST(ShowcaseRefLooks, SunsetIsDarkRedOnTopAndYellowAtTheBottom) {
    const auto& s = RefCore::sunsetStops();
    double topMax = 0, bottomMin = 2;
    for (double t = 0; t < 24; t += 0.37) {
        for (double x = 0; x <= 16; x += 0.5) {
            const Rgb top = RefCore::sunset(t, x, 0);
            const Rgb bottom = RefCore::sunset(t, x, 5);
            topMax = std::max(topMax, top.g);
            bottomMin = std::min(bottomMin, bottom.g);
            EXPECT_GE(top.r, s[0].r - 1e-12);
        }
    }
    // Row 0 stays within stops 0 to 3 (v up to 3.02 reaches just past stop 3).
    EXPECT_LE(topMax, s[3].g + 0.02 * (s[4].g - s[3].g) + 1e-12);
    EXPECT_GT(topMax, s[2].g);
    // Row 5 never falls below just under stop 10 (v from 9.98).
    EXPECT_GE(bottomMin, s[9].g + 0.98 * (s[10].g - s[9].g) - 1e-12);
    // Far below the grid the gradient ends at stop 13 exactly.
    expectRgb(RefCore::sunset(0, 4.95, 9), s[13], 1e-12);
    expectRgb(RefCore::sunset(0, 4.95, -9), s[0], 0);
}

TEST(ShowcaseRefLooks, SunsetWaveRollsTowardsLowerColumns) {
    // On row 2 the warmest key marks the wave's crest; it moves one column
    // left every 1.2 s and repeats every 24 s.
    auto crest = [](double t) {
        double best = -1, at = 0;
        for (int i = 0; i <= 800; ++i) {
            const double x = -10 + 0.05 * i;
            const double g = RefCore::sunset(t, x, 2).g;
            if (g > best + 1e-12) {
                best = g;
                at = x;
            }
        }
        return at;
    };
    EXPECT_NEAR(crest(0), 4.95, 0.05);
    EXPECT_NEAR(crest(1.2), 3.95, 0.05);
    EXPECT_NEAR(crest(6), -0.05, 0.05);
    for (double x : {0.0, 7.5, 16.0})
        expectRgb(RefCore::sunset(3, x, 1), RefCore::sunset(27, x, 1));
}

TEST(ShowcaseRefLooks, FlameIsHotAtTheBottomAndColdOnTop) {
    for (const RefCore::FireSet& set : RefCore::fireSets()) {
        SCOPED_TRACE(set.name);
        ASSERT_EQ(set.stops.size(), 5u);
        const auto& s = set.stops;
        // Bottom edge: q >= 0.94 puts the colour at least 76 % of the way from
        // stop 3 to stop 4; top edge: q <= 0.095 keeps it within 38 % from
        // stop 0 to stop 1. Flicker scales by at most 5 %.
        const Rgb hotFloor = RefCore::lerp(s[3], s[4], 0.76);
        const Rgb coldCeil = RefCore::lerp(s[0], s[1], 0.38);
        for (double t = 0; t < 30; t += 0.71) {
            for (double nx = 0; nx <= 1; nx += 0.1) {
                const int64_t slot = static_cast<int64_t>(nx * 100);
                const Rgb hot = RefCore::fire(s, t, nx, 1, slot);
                const Rgb cold = RefCore::fire(s, t, nx, 0, slot);
                const double lumHot = hot.r + hot.g + hot.b;
                const double lumCold = cold.r + cold.g + cold.b;
                EXPECT_GE(lumHot, (hotFloor.r + hotFloor.g + hotFloor.b) * 0.95 - 1e-9);
                EXPECT_LE(lumCold, (coldCeil.r + coldCeil.g + coldCeil.b) * 1.05 + 1e-9);
                EXPECT_GE(lumCold, (s[0].r + s[0].g + s[0].b) * 0.95 - 1e-9);  // never black
            }
        }
    }
}

TEST(ShowcaseRefLooks, FlameCoreFlickersPerKeyAroundTheLastStop) {
    const auto& stops = RefCore::fireSets().front().stops;
    const double lastBlue = stops.back().b;  // the only stop with blue
    // At the bottom edge the blue share never exceeds the last stop's by more
    // than the 5 % flicker, reaches above it where the core is solid, and two
    // keys flicker differently.
    double peak = 0;
    bool differ = false;
    for (int i = 0; i < 2000; ++i) {
        const double t = i * 0.01;
        const Rgb a = RefCore::fire(stops, t, 0.5, 1, 3);
        const Rgb b = RefCore::fire(stops, t, 0.5, 1, 4);
        EXPECT_LE(a.b, lastBlue * 1.05 + 1e-12);
        peak = std::max(peak, a.b / lastBlue);
        if (std::abs(a.b - b.b) > 1e-3) differ = true;
    }
    EXPECT_GT(peak, 1.04);
    EXPECT_TRUE(differ);
}

TEST(ShowcaseRefLooks, TablesHoldTheirNamedSets) {
    std::vector<std::string> names;
    for (const auto& s : RefCore::stripeSets()) {
        names.push_back(s.name);
        EXPECT_EQ(s.hexes.size(), 4u) << s.name;
    }
    EXPECT_EQ(names, (std::vector<std::string>{"马卡龙", "莫兰迪", "复古", "电竞", "圣诞", "万圣",
                                               "海盐", "可可", "黑白", "玫瑰金"}));
    names.clear();
    for (const auto& s : RefCore::fireSets()) names.push_back(s.name);
    EXPECT_EQ(names, (std::vector<std::string>{"原版", "冰蓝火", "紫焰"}));
    expectRgb(RefCore::fireSets().front().stops.back(), {1, 232 / 255.0, 144 / 255.0}, 0);
}

TEST(ShowcaseRefLooks, ClipLimitsEveryChannel) {
    expectRgb(RefCore::clip({-0.5, 0.25, 7}), {0, 0.25, 1}, 0);
    const Rgb nan = RefCore::clip({std::nan(""), 1, 0});
    EXPECT_EQ(nan.r, 0);
}

}  // namespace
}  // namespace ovik
