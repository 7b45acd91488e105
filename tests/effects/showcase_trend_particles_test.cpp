#include <gtest/gtest.h>

#include <cmath>

#include "effects/showcase/trend_scenes.h"
#include "showcase_trend_fixture.h"

namespace ovik {
namespace {

using namespace TrendFx;
using trend_testing::board;
using trend_testing::box;
using trend_testing::maxDiff;
using trend_testing::pictureDiff;

// ---- snow ----

TEST(TrendSnow, OneFlakePerThreeKeysOfWidthAndAtLeastFour) {
    struct Case {
        double W;
        int n;
    };
    const Case cases[] = {{1, 4}, {10, 4}, {14.8, 4}, {15, 5}, {22, 7}, {33, 10}, {300, 91}};
    for (const Case& c : cases) {
        const SnowField f = snowFrame(2, box(0, c.W, 0, 6));
        ASSERT_EQ(f.n, c.n) << c.W;
        // Flakes are spread evenly over the width, swaying at most 0.7.
        for (int i = 0; i < f.n; ++i) {
            EXPECT_NEAR(f.sx(i), (i + 0.5) * std::max(c.W, 1.0) / c.n, 0.7 + 1e-12) << c.W;
            EXPECT_GE(f.sy(i), -1.9);
            EXPECT_LT(f.sy(i), 6 + 1.9);
        }
    }
}

TEST(TrendSnow, FlakesFallTwicePerLoopAndFadeOutBeforeTheMelt) {
    const TransFx::G g = board();
    // Flakes move down (until they wrap to the top).
    const SnowField a = snowFrame(1, g), b = snowFrame(1.1, g);
    int fell = 0;
    for (int i = 0; i < a.n; ++i) {
        const double step = b.sy(i) - a.sy(i);
        if (step > 0) {
            EXPECT_NEAR(step, 2 * 0.1 / 14 * (6 + 3.8), 1e-9);
            ++fell;
        }
    }
    EXPECT_GE(fell, a.n - 1);
    // Visibility of falling flakes over the loop.
    struct Case {
        double t, fall;
    };
    for (const Case& c :
         {Case{0, 1}, Case{8.6, 1}, Case{9.1, 0.5}, Case{11, 0}, Case{13.5, 0.5}, Case{14, 1}}) {
        EXPECT_NEAR(snowFrame(c.t, g).fall, c.fall, 1e-12) << c.t;
    }
    // At a flake's centre in the open sky the flake shows white.
    const SnowField early = snowFrame(0.5, g);
    for (int i = 0; i < early.n; ++i) {
        if (early.sy(i) < 0 || early.sy(i) > 5) continue;
        EXPECT_LT(maxDiff(early(early.sx(i), early.sy(i)), {0.92, 0.96, 1}), 1e-12) << i;
    }
    // While flakes are hidden only the night sky shows above the pile.
    const SnowField hidden = snowFrame(11, g);
    for (int i = 0; i < hidden.n; ++i) {
        const double y = 0.5;
        const double v = (y - g.y0) / g.H;
        const Rgb sky{0.005 + 0.015 * v, 0.015 + 0.045 * v, 0.07 + 0.15 * v};
        EXPECT_LT(maxDiff(hidden(hidden.sx(i), y), sky), 1e-12);
    }
}

TEST(TrendSnow, PileGrowsFromTheBottomThenMeltsAway) {
    const TransFx::G g = board();
    struct Case {
        double t, depth, melt;
    };
    const Case cases[] = {
        {0, 0, 0},     {0.8, 0, 0},      {4.9, 1.2, 0}, {9, 2.4, 0},
        {9.8, 2.4, 0}, {11.7, 1.2, 0.5}, {13.6, 0, 1},  {14, 0, 1},
    };
    for (const Case& c : cases) {
        const SnowField f = snowFrame(c.t, g);
        EXPECT_NEAR(f.depth, c.depth, 1e-9) << c.t;
        EXPECT_NEAR(f.melt, c.melt, 1e-9) << c.t;
    }
    // With the full pile (and no flakes falling) the bottom row is deep
    // snow: blue; far above it the sky stays dark.
    const SnowField full = snowFrame(9.7, g);
    ASSERT_NEAR(full.depth, 2.4, 1e-12);
    EXPECT_LT(maxDiff(full(10, 5.9), {0.22, 0.45, 1}), 1e-9);
    const Rgb high = full(10, 1.0);
    EXPECT_LT(std::max({high.r, high.g, high.b}), 0.25);
    // The surface is whiter than deep inside.
    const double surfaceY =
        6 - 2.4 * (1 + 0.08 * std::sin(1.2 * 10 + 2) + 0.16 * std::sin(0.5 * 10 + 0.7));
    const Rgb surface = full(10, surfaceY + 0.3);
    EXPECT_GT(surface.r, 0.5);
    // While melting the pile turns bluer and darker.
    const Rgb melting = snowFrame(10.5, g)(10, 5.95);
    EXPECT_LT(melting.r + melting.g, full(10, 5.95).r + full(10, 5.95).g);
}

TEST(TrendSnow, LoopsSeamlessly) {
    for (const TransFx::G& g : {board(), box(0, 12, 0, 5)}) {
        const SnowField a = snowFrame(0, g), b = snowFrame(14, g), c = snowFrame(14 - 1e-7, g);
        EXPECT_LT(pictureDiff(g, a, b), 1e-9);
        EXPECT_LT(pictureDiff(g, a, c), 1e-4);
    }
}

// ---- orbs ----

TEST(TrendOrbs, TrailsLagTheHeadAndFade) {
    const TransFx::G g = board();
    const OrbsField f = orbsFrame(5, g);
    for (int orb = 0; orb < 3; ++orb) {
        for (int j : {0, 1, 7, 17}) {
            const size_t at = static_cast<size_t>(orb * 18 + j);
            const OrbsField then = orbsFrame(5 - 0.09 * j, g);
            EXPECT_NEAR(f.X[at], then.X[static_cast<size_t>(orb * 18)], 1e-9);
            EXPECT_NEAR(f.Y[at], then.Y[static_cast<size_t>(orb * 18)], 1e-9);
            EXPECT_NEAR(f.weight[at], std::pow(0.9, j), 1e-12);
            EXPECT_NEAR(f.radius[at], 3.2 * (1 - j / 30.0), 1e-12);
        }
    }
    // Orbs stay inside their part of the box: 0.37 W and 0.3 H around the centre.
    for (double t = 0; t < 12; t += 0.5) {
        const OrbsField o = orbsFrame(t, g);
        for (size_t i = 0; i < o.X.size(); ++i) {
            EXPECT_LE(std::abs(o.X[i] - 10), 0.37 * 20 + 1e-9);
            EXPECT_LE(std::abs(o.Y[i] - 3), 0.3 * 6 + 1e-9);
        }
    }
    EXPECT_LT(pictureDiff(g, orbsFrame(0, g), orbsFrame(12, g)), 1e-9);
}

TEST(TrendOrbs, OverlappingOrbsAddTheirWhitenedHeads) {
    OrbsField f = orbsFrame(0, board());
    for (size_t i = 0; i < f.X.size(); ++i) {
        f.X[i] = 1000;
        f.Y[i] = 1000;
    }
    f.X[0] = f.Y[0] = 0;    // head of orb 0
    f.X[18] = f.Y[18] = 0;  // head of orb 1
    const Rgb got = f(0, 0);
    const Rgb c0 = mix(orbCols()[0], WH, 0.3), c1 = mix(orbCols()[1], WH, 0.3);
    const Rgb want{0.006 + c0.r + c1.r, 0.008 + c0.g + c1.g, 0.03 + c0.b + c1.b};
    EXPECT_LT(maxDiff(got, want), 1e-12);
    EXPECT_GT(got.b, 1);  // the frame builder clamps it
    // Far from everything only the background shows.
    EXPECT_LT(maxDiff(f(500, -500), {0.006, 0.008, 0.03}), 1e-12);
}

// ---- police lights ----

TEST(TrendPolice, LeftFlashesRedThenRightFlashesBlueThenBeamsSweep) {
    const TransFx::G g = board();
    const double L = 2, R = 18;  // a point on the left and on the right half
    struct Case {
        const char* what;
        double t, x;
        double minRed, maxRed, minBlue, maxBlue;
    };
    const Case cases[] = {
        {"red flash on the left", 0.2, L, 1, 2, 0, 0.05},
        {"no red on the right", 0.2, R, 0, 0.05, 0, 0.08},
        {"second red flash", 2.41, L, 1, 2, 0, 0.05},
        {"blue flash on the right", 0.62, R, 0, 0.06, 1, 2},  // blue has a little red
        {"no blue on the left", 0.83, L, 0, 0.07, 0, 0.05},
        {"dark between flashes", 1.7, L, 0, 0.07, 0, 0.05},
        {"red beam on the right", 4.25, R, 0.4, 2, 0, 0.1},
        {"blue beam on the left", 4.25, L, 0, 0.1, 0.4, 2},
        {"beams swapped", 4.75, L, 0.4, 2, 0, 0.1},
        {"beams swapped", 4.75, R, 0, 0.1, 0.4, 2},
    };
    for (const Case& c : cases) {
        const Rgb got = police(c.t, c.x, 3, g);
        EXPECT_GE(got.r, c.minRed) << c.what;
        EXPECT_LE(got.r, c.maxRed) << c.what;
        EXPECT_GE(got.b, c.minBlue) << c.what;
        EXPECT_LE(got.b, c.maxBlue) << c.what;
    }
}

TEST(TrendPolice, QuietAroundTheChangeAndAtTheLoopEnd) {
    const TransFx::G g = board();
    auto base = [&](double x) {
        const double s = sm(-0.9, 0.9, x - 10);
        return mix({0.06, 0.0012, 0.0024}, {0.0035, 0.014, 0.07}, s);
    };
    for (double t : {3.99, 4.0, 7.99}) {
        for (double x = 0; x <= 20; x += 0.5) {
            EXPECT_LT(maxDiff(police(t, x, 3, g), base(x)), 0.02) << t << " " << x;
        }
    }
    EXPECT_LT(maxDiff(police(4.0, 0, 0, g), {0.06, 0.0012, 0.0024}), 1e-9);
    EXPECT_LT(maxDiff(police(4.0, 20, 0, g), {0.0035, 0.014, 0.07}), 1e-9);
}

TEST(TrendPolice, SweepMakesVerticalBands) {
    const TransFx::G g = board();
    for (double t : {4.3, 5.1, 6.66}) {
        for (double x = 0; x <= 20; x += 1.3) {
            const Rgb top = police(t, x, 0, g);
            EXPECT_EQ(top, police(t, x, 3, g));
            EXPECT_EQ(top, police(t, x, 6, g));
        }
    }
}

}  // namespace
}  // namespace ovik
