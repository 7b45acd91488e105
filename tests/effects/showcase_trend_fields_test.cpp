#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "effects/showcase/trend_scenes.h"
#include "showcase_trend_fixture.h"

namespace ovik {
namespace {

using namespace TrendFx;
using trend_testing::board;
using trend_testing::box;
using trend_testing::maxDiff;
using trend_testing::pictureDiff;

using Picture = std::function<Rgb(double, double)>;

// The picture of a scene at phase t on box g.
using SceneAt = std::function<Picture(double t, const TransFx::G& g)>;

SceneAt direct(Rgb (*scene)(double, double, double, const TransFx::G&)) {
    return [scene](double t, const TransFx::G& g) -> Picture {
        return [scene, t, g](double x, double y) { return scene(t, x, y, g); };
    };
}

TEST(TrendFields, EveryLoopClosesSeamlessly) {
    struct Case {
        const char* name;
        double period;
        SceneAt at;
    };
    const Case cases[] = {
        {"lofi", 40, [](double t, const TransFx::G& g) -> Picture { return lofiFrame(t, g); }},
        {"watercolour", 16,
         [](double t, const TransFx::G& g) -> Picture { return watercolorFrame(t, g); }},
        {"synthwave", 8, direct(synthwave)},
        {"tunnel", 10, direct(tunnel)},
        {"balls", 12, [](double t, const TransFx::G& g) -> Picture { return ballsFrame(t, g); }},
    };
    for (const Case& c : cases) {
        for (const TransFx::G& g : {board(), box(1.5, 16, 0.5, 5)}) {
            EXPECT_LT(pictureDiff(g, c.at(0, g), c.at(c.period, g)), 1e-9) << c.name;
            EXPECT_LT(pictureDiff(g, c.at(0, g), c.at(c.period - 1e-7, g)), 1e-4) << c.name;
            // ...and it does move in between.
            EXPECT_GT(pictureDiff(g, c.at(0, g), c.at(c.period * 0.3, g)), 0.02) << c.name;
        }
    }
}

TEST(TrendFields, LofiWeightsAreNormalisedSoDistanceKeepsTheColour) {
    // Blob 0 alone near the origin, the others far away.
    LofiField f;
    f.bx = {0, 100, 200};
    f.by = {0, 0, 0};
    f.s = 6;
    const Rgb rose{0.95 * 0.62, 0.52 * 0.62, 0.64 * 0.62};
    struct Case {
        double x, y;
        bool black;
    };
    const Case cases[] = {
        {0, 0, false},   // on the blob
        {10, 3, false},  // weight ~1e-3, still the blob's colour at full strength
        {50, 0, true},   // every weight below 1e-9: fades to black
        {1000, 0, true},
    };
    for (const Case& c : cases) {
        const Rgb got = f(c.x, c.y);
        if (c.black) {
            EXPECT_LT(std::max({got.r, got.g, got.b}), 1e-3) << c.x;
        } else {
            EXPECT_LT(maxDiff(got, rose), 1e-5) << c.x;
        }
    }
    // The whole field stays dim.
    const TransFx::G g = board();
    for (double t : {0.0, 7.0, 21.0, 33.0}) {
        const LofiField real = lofiFrame(t, g);
        for (double x = 0; x <= 20; x += 0.5) {
            for (double y = 0; y <= 6; y += 0.5) {
                const Rgb c = real(x, y);
                EXPECT_LE(std::max({c.r, c.g, c.b}), 0.62 + 1e-9);
            }
        }
    }
}

TEST(TrendFields, LofiBlobsFollowTheirPaths) {
    const TransFx::G g = board();
    // At t = 0: blob 0 at (cx + 0.34 W sin 0, my + 0.3 H sin 1.2).
    const LofiField f = lofiFrame(0, g);
    EXPECT_NEAR(f.bx[0], 10, 1e-12);
    EXPECT_NEAR(f.by[0], 3 + 1.8 * std::sin(1.2), 1e-12);
    EXPECT_NEAR(f.s, 6.4, 1e-12);
    // A quarter of the loop later blob 0 is at the right edge of its path.
    EXPECT_NEAR(lofiFrame(10, g).bx[0], 10 + 6.8, 1e-9);
}

TEST(TrendFields, WatercolourPatchTakesItsBlobsColourUnderTheWarp) {
    WatercolorField f;
    f.bx = {10, 300, 600};
    f.by = {3, 3, 3};
    f.s = 6;
    f.tau = 0;
    const Rgb rose{0.92, 0.26 * 0.92, 0.55 * 0.92};
    for (double x = 7; x <= 13; x += 1) {
        for (double y = 0; y <= 6; y += 1) {
            EXPECT_LT(maxDiff(f(x, y), rose), 1e-5) << x << "," << y;
        }
    }
    // Its blobs loop once per 16 s and the field is dimmed to 0.92.
    const TransFx::G g = board();
    const WatercolorField a = watercolorFrame(4, g);
    EXPECT_NEAR(a.tau, TAU / 4, 1e-12);
    EXPECT_NEAR(a.bx[0], 10 + 0.32 * 20 * std::sin(TAU / 4 + 3.6), 1e-12);
    EXPECT_NEAR(a.by[1], 3 + 0.35 * 6 * std::sin(2 * TAU / 4 + 3.9), 1e-12);
}

// A point of the sun at height u (0 at the horizon, 1 at the sun's top) above
// the centre of the board.
double sunY(const TransFx::G& g, double u) {
    const double hz = g.y0 + 0.5 * g.H;
    return hz - u * 1.05 * (hz - g.y0);
}

TEST(TrendFields, SynthwaveStripesCrossTheLowerSunAndSinkTowardsTheHorizon) {
    const TransFx::G g = board();
    struct Case {
        double u, t;
        bool dark;
    };
    const Case cases[] = {
        {0.2, 0.4, true},                         // fract(0.1 + 0.4) = 0.5: the middle of a stripe
        {0.2, 1.2, false},                        // a quarter spacing away
        {0.075, 1.4, true},                       // one second later the stripe sits 0.125 lower
        {0.2, 1.4, false},  {0.325, 0.4, false},  // a quarter spacing above the first
        {0.325, 3.4, true},                       // ...until the next stripe comes down
    };
    for (const Case& c : cases) {
        const Rgb got = synthwave(c.t, g.cx, sunY(g, c.u), g);
        // The sun's red is 1; a stripe lets 90 % of the sky through.
        if (c.dark) {
            EXPECT_LT(got.r, 0.4) << c.u << " @" << c.t;
        } else {
            EXPECT_NEAR(got.r, 1, 1e-9) << c.u << " @" << c.t;
        }
    }
    // The upper part of the sun (u >= 0.62) never shows stripes.
    for (double u : {0.62, 0.7, 0.8}) {
        const Rgb ref = synthwave(0, g.cx, sunY(g, u), g);
        for (double t : {0.4, 1.0, 2.2, 3.3, 6.1}) {
            EXPECT_LT(maxDiff(synthwave(t, g.cx, sunY(g, u), g), ref), 1e-12) << u;
        }
    }
    // Right above the horizon the sun is its pink without any halo.
    EXPECT_LT(maxDiff(synthwave(0, g.cx, 3 - 1e-9, g), {1, 0.1, 0.5}), 1e-6);
}

TEST(TrendFields, SynthwaveGroundStartsAtTheHorizonAndHasOnlyHorizontalLines) {
    const TransFx::G g = board();
    for (double t : {0.0, 1.3, 5.5}) {
        // y = hz and below: the same whatever x.
        for (double y : {3.0, 3.6, 5.9}) {
            const Rgb ref = synthwave(t, 0.5, y, g);
            for (double x : {4.0, 10.0, 19.0}) {
                EXPECT_EQ(synthwave(t, x, y, g), ref) << y;
            }
        }
        // Just above it the sun disc stands out from the sky beside it.
        EXPECT_GT(maxDiff(synthwave(t, 10, 3 - 1e-9, g), synthwave(t, 0.5, 3 - 1e-9, g)), 0.3);
    }
}

TEST(TrendFields, SynthwaveGridLinesRollTowardsTheViewer) {
    // A taller box so that the lines are sharp enough to find: hz = 6.
    const TransFx::G g = box(0, 20, 0, 12);
    // One line tracked over a second: z = 2.4 / (d + 0.45) falls by 0.25 each
    // half second, so the line moves down (d grows).
    struct Case {
        double t, d;
    };
    for (const Case& c : {Case{0, 1.95}, Case{0.5, 2.75}, Case{1, 4.35}}) {
        const double here = synthwave(c.t, 10, 6 + c.d, g).r;
        EXPECT_GT(here, synthwave(c.t, 10, 6 + c.d - 0.3, g).r + 0.1) << c.t;
        EXPECT_GT(here, synthwave(c.t, 10, 6 + c.d + 0.3, g).r + 0.1) << c.t;
    }
}

TEST(TrendFields, TunnelIsDarkAtTheCentreAndItsRingsTravelOutward) {
    const TransFx::G g = board();
    for (double t : {0.0, 2.5, 7.0}) {
        EXPECT_EQ(tunnel(t, g.cx, 3, g), (Rgb{0, 0, 0}));
        // Mirror symmetric both ways.
        for (double dx : {1.0, 4.5, 9.0}) {
            for (double dy : {0.5, 2.5}) {
                const Rgb a = tunnel(t, g.cx + dx, 3 + dy, g);
                EXPECT_LT(maxDiff(a, tunnel(t, g.cx - dx, 3 + dy, g)), 1e-12);
                EXPECT_LT(maxDiff(a, tunnel(t, g.cx + dx, 3 - dy, g)), 1e-12);
            }
        }
    }
    // On the horizontal axis d = |dx| / 10. A ring is at d = 0.433 at t = 0
    // and at d = 0.510 a quarter second later.
    auto bright = [&](double t, double d) {
        const Rgb c = tunnel(t, g.cx + 10 * d, 3, g);
        return std::max({c.r, c.g, c.b});
    };
    EXPECT_GT(bright(0, 0.4333), 1.5 * bright(0, 0.5104));
    EXPECT_GT(bright(0.25, 0.5104), 1.5 * bright(0.25, 0.4333));
}

TEST(TrendFields, BallsLandSquashedAndGlowingAndBounceOnTime) {
    const TransFx::G g = board();
    const double floorY = 6 - 0.9, left = 1.2, span = 18.8 - 1.2;
    const BallsField start = ballsFrame(0, g);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_NEAR(start.by[i], floorY, 1e-12);
        EXPECT_NEAR(start.sx[i], 1.35, 1e-12);
        EXPECT_NEAR(start.sy[i], 0.7, 1e-12);
        EXPECT_NEAR(start.glow[i], 1, 1e-12);
    }
    EXPECT_NEAR(start.bx[0], left, 1e-12);
    EXPECT_NEAR(start.bx[1], left + 0.74 * span, 1e-12);

    struct Case {
        double H, t;
        size_t ball;
        double by;
    };
    const Case cases[] = {
        {6, 1.5, 0, floorY},             // ball 0 lands every 1.5 s
        {6, 0.75, 0, floorY - 4.5},      // and tops out at H - 1.5 above the floor
        {6, 2, 1, floorY},               // ball 1 every 2 s
        {6, 1, 1, floorY - 0.85 * 4.5},  // a lower arc
        {1, 0.75, 0, 1 - 0.9 + 0.5},     // a layout lower than 1.5: arcs open downwards
    };
    for (const Case& c : cases) {
        const TransFx::G gg = box(0, 20, 0, c.H);
        EXPECT_NEAR(ballsFrame(c.t, gg).by[c.ball], c.by, 1e-9) << c.t;
    }
    // In the air a ball is round and barely glows.
    const BallsField air = ballsFrame(0.75, g);
    EXPECT_NEAR(air.sx[0], 1, 1e-9);
    EXPECT_NEAR(air.sy[0], 1, 1e-9);
    EXPECT_LT(air.glow[0], 0.2);
}

TEST(TrendFields, BallsShowTheirColourAndLightTheFloorWhenLanding) {
    const TransFx::G g = board();
    // Ball 0 at the top of its arc: its centre shows its colour with the
    // highlight (35 % white), and nothing else reaches it.
    const BallsField air = ballsFrame(0.75, g);
    EXPECT_LT(maxDiff(air(air.bx[0], air.by[0]), {1, 0.675, 0.389}), 1e-6);
    // The floor under a landing ball glows in its colour; mid-air it does not.
    const BallsField landing = ballsFrame(0, g);
    const Rgb lit = landing(landing.bx[0], 5.95);
    const Rgb dark = air(landing.bx[0], 5.95);
    EXPECT_GT(lit.r, dark.r + 0.4);
    // Between the balls, away from the floor, only the dark purple ground.
    const Rgb sky = landing(10, 0.2);
    EXPECT_LT(maxDiff(sky, {0.01, 0.006, 0.03}), 1e-6);
}

}  // namespace
}  // namespace ovik
