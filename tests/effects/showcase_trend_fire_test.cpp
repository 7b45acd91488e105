#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "effects/showcase/trend_scenes.h"
#include "showcase_trend_fixture.h"

namespace ovik {
namespace {

using namespace TrendFx;
using trend_testing::board;
using trend_testing::maxDiff;
using trend_testing::pictureDiff;

Aud silentWith(double bass, std::vector<double> bands = std::vector<double>(16, 0)) {
    std::vector<double> raw = bands;
    raw.resize(20, 0);
    raw[16] = bass;
    return Aud(raw);
}

// ---- flames ----

TEST(TrendFlame, PalettesRunFromBlackToWhite) {
    const auto& pals = firePals();
    ASSERT_EQ(pals.size(), 3u);
    EXPECT_EQ(pals[0].name, "蓝焰");
    EXPECT_EQ(pals[1].name, "紫焰");
    EXPECT_EQ(pals[2].name, "绿焰");
    for (const FirePal& p : pals) {
        ASSERT_EQ(p.stops.size(), 6u) << p.name;
        EXPECT_EQ(p.stops.front(), (Rgb{0, 0, 0})) << p.name;
        EXPECT_EQ(p.stops.back(), (Rgb{1, 1, 1})) << p.name;
    }
    // Two fifths along the green ramp is exactly its third stop.
    EXPECT_LT(maxDiff(ramp(pals[2].stops, 0.4), {0.08, 0.7, 0.08}), 1e-12);
}

TEST(TrendFlame, BrightestAtTheBottomAndBlackAboveTheTongues) {
    const TransFx::G g = board();
    // At the bottom edge f = 1 and the flicker alone sets the level:
    // I = 0.8 (0.88 + 0.12 sin(-pi t)).
    struct Case {
        double t, I;
    };
    for (const FirePal& p : firePals()) {
        for (const Case& c : {Case{0, 0.704}, Case{0.5, 0.608}, Case{1.5, 0.8}, Case{3, 0.704}}) {
            for (double x : {0.5, 7.0, 13.3}) {
                EXPECT_LT(maxDiff(flame(c.t, x, 6, g, p.stops), ramp(p.stops, c.I)), 1e-9)
                    << p.name << " t=" << c.t;
            }
        }
        // Tongues reach at most 0.83 of the height: the top rows are black.
        for (double t : {0.0, 2.7, 9.1}) {
            for (double x = 0; x <= 20; x += 0.5) {
                EXPECT_EQ(flame(t, x, 0.9, g, p.stops), (Rgb{0, 0, 0})) << p.name;
            }
        }
    }
}

TEST(TrendFlame, NeverReachesTheWhiteEndAndLoops) {
    const TransFx::G g = board();
    for (const FirePal& p : firePals()) {
        const Rgb cap = ramp(p.stops, 0.8);
        for (double t = 0; t < 12; t += 0.7) {
            for (double x = 0; x <= 20; x += 0.6) {
                for (double y = 0; y <= 6.5; y += 0.4) {
                    const Rgb c = flame(t, x, y, g, p.stops);
                    EXPECT_LE(c.r, cap.r + 1e-12);
                    EXPECT_LE(c.g, cap.g + 1e-12);
                    EXPECT_LE(c.b, cap.b + 1e-12);
                }
            }
        }
        auto at = [&](double t) {
            return [&, t](double x, double y) { return flame(t, x, y, g, p.stops); };
        };
        EXPECT_LT(pictureDiff(g, at(0), at(12)), 1e-9);
        EXPECT_LT(pictureDiff(g, at(0), at(12 - 1e-7)), 1e-4);
    }
}

// ---- the flame eye ----

// y of the eye's centre row (dy = 0) and x of a point dx from the centre.
constexpr double kMidY = 3, kCx = 10;

TEST(TrendEye, SlitPupilWidensWithTheBass) {
    const TransFx::G g = board();
    struct Case {
        double bass, dx;
        bool dark;
    };
    // Half-width scale 0.45 + 0.54 bass: dark within 0.8 of it, clear beyond 1.25.
    const Case cases[] = {
        {0, 0.3, true}, {0, 0.6, false}, {1, 0.6, true}, {1, 1.3, false}, {0.5, 0.5, true},
    };
    for (const Case& c : cases) {
        const Rgb got = eye(0, kCx + c.dx, kMidY, g, silentWith(c.bass));
        if (c.dark) {
            EXPECT_LT(std::max({got.r, got.g, got.b}), 1e-3) << c.bass << " " << c.dx;
        } else {
            EXPECT_GT(got.r, 0.5) << c.bass << " " << c.dx;
        }
    }
}

TEST(TrendEye, GlancesLeftThenRight) {
    const TransFx::G g = board();
    const Aud a = silentWith(0);
    auto dark = [&](double t, double dx) {
        const Rgb c = eye(t, kCx + dx, kMidY, g, a);
        return std::max({c.r, c.g, c.b}) < 1e-3;
    };
    struct Case {
        double t, pupilAt;
    };
    // The pupil sits where dx = 0.09 W look (W = 20).
    for (const Case& c : {Case{0, 0}, Case{3.4, -1.8}, Case{5, 0}, Case{6.3, 1.8}, Case{7.8, 0}}) {
        EXPECT_TRUE(dark(c.t, c.pupilAt)) << c.t;
        for (double away : {-1.8, 0.0, 1.8}) {
            if (away != c.pupilAt) {
                EXPECT_FALSE(dark(c.t, away)) << c.t << " " << away;
            }
        }
    }
    EXPECT_LT(pictureDiff(
                  g, [&](double x, double y) { return eye(0, x, y, g, a); },
                  [&](double x, double y) { return eye(8, x, y, g, a); }),
              1e-12);
}

TEST(TrendEye, AmberRimAuraOutsideAndBassBrightensEverything) {
    const TransFx::G g = board();
    // On the upper lid line (u = 0, v = 1: dy = 0.62 H) the rim is amber.
    const double rimY = kMidY + 0.62 * 6 / 1.1;
    EXPECT_LT(maxDiff(eye(0, kCx, rimY, g, silentWith(0)), sc({1, 0.45, 0.02}, 0.82)), 1e-9);
    // Beyond the corners of the eye (|u| >= 1) only the red aura shows, and
    // the bass scales the picture from 0.82 to 1.1.
    for (double x : {0.0, 0.7, 19.5}) {
        const Rgb quiet = eye(0, x, kMidY, g, silentWith(0));
        const Rgb loud = eye(0, x, kMidY, g, silentWith(1));
        EXPECT_GT(quiet.r, 0.01) << x;
        EXPECT_NEAR(quiet.g, 0.12 * quiet.r, 1e-12) << x;
        EXPECT_EQ(quiet.b, 0) << x;
        EXPECT_NEAR(loud.r / quiet.r, 1.1 / 0.82, 1e-9) << x;
    }
}

// ---- radial spectrum ----

// A point at the given turn (0 to the right, growing clockwise on the
// keyboard) and radius in the scene's normalised units.
struct Polar {
    double x, y;
};
Polar polar(const TransFx::G& g, double turn, double rad) {
    const double ex = rad * std::cos(TAU * turn), ey = rad * std::sin(TAU * turn);
    return {g.cx + ex * 0.5 * g.W, (g.y0 + g.y1) / 2 + ey * 0.55 * g.H / 1.1};
}

TEST(TrendRays, SilentRaysReachOutToAFixedLength) {
    const TransFx::G g = board();
    const Aud a = silentWith(0);
    for (double t : {0.0, 2.0, 16.0}) {
        // The centre line of a ray at this t.
        const double turn = 1.0 / 16 - t / 16;
        const Polar in = polar(g, turn, 0.3), out = polar(g, turn, 0.7);
        const double full = rays(t, in.x, in.y, g, a).g;
        const double faded = rays(t, out.x, out.y, g, a).g;
        EXPECT_GT(full, 0.6);
        EXPECT_NEAR(faded / full, 0.04, 0.005);
    }
}

TEST(TrendRays, HueIsFixedInSpace) {
    const TransFx::G g = board();
    const Aud a = silentWith(0.3, std::vector<double>(16, 0.5));
    for (double t : {0.0, 3.0, 7.7, 12.0}) {
        const Polar right = polar(g, 0, 0.8), left = polar(g, 0.5, 0.8);
        const Rgb r = rays(t, right.x, right.y, g, a);
        const Rgb l = rays(t, left.x, left.y, g, a);
        EXPECT_LT(r.r, 0.01) << t;
        EXPECT_NEAR(r.b / r.g, 1 / 0.78, 1e-9) << t;
        EXPECT_NEAR(l.r / l.b, 1 / 0.72, 1e-9) << t;
        EXPECT_NEAR(l.g / l.b, 0.08 / 0.72, 1e-9) << t;
    }
}

TEST(TrendRays, LoudBandsLengthenTheirRayWhichTurnsWithTime) {
    const TransFx::G g = board();
    std::vector<double> bands(16, 0);
    bands[0] = bands[1] = 1;  // ray 0 only
    const Aud a = silentWith(0, bands);
    struct Case {
        double t, turn;
        bool bright;
    };
    const Case cases[] = {
        {0, 1.0 / 16, true},                          // ray 0's centre line at t = 0
        {0, -1.0 / 16, false}, {0, 3.0 / 16, false},  // ray 1: silent bands, too short to reach
        {2, -1.0 / 16, true},                         // an eighth of a turn later
        {2, 1.0 / 16, false},
    };
    for (const Case& c : cases) {
        const Polar p = polar(g, c.turn, 1.0);
        const Rgb got = rays(c.t, p.x, p.y, g, a);
        const double m = std::max({got.r, got.g, got.b});
        if (c.bright) {
            EXPECT_GT(m, 0.8) << c.t << " " << c.turn;
        } else {
            EXPECT_LT(m, 0.05) << c.t << " " << c.turn;
        }
    }
}

TEST(TrendRays, CorePulsesWithTheBass) {
    const TransFx::G g = board();
    for (double bass : {0.0, 0.5, 1.0}) {
        const Rgb c = rays(3, kCx, kMidY, g, silentWith(bass));
        EXPECT_NEAR(c.r, 0.9 * (0.35 + 0.65 * bass), 1e-12) << bass;
    }
}

}  // namespace
}  // namespace ovik
