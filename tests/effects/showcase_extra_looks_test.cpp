// The closed-form extra looks: metaballs, the hyperspace jump and the music
// puddles, read at chosen places and times.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "effects/showcase/extra_looks.h"

namespace ovik {
namespace {

using ExtraCore::hash;
using ExtraCore::hyper;
using ExtraCore::meta;
using ExtraCore::puddles;

double sum(const Rgb& c) {
    return c.r + c.g + c.b;
}

TEST(ShowcaseExtraLooks, MetaballsAreSolidAtTheirCentresAndDarkFarAway) {
    for (double t : {0.0, 3.7, 41.0, -12.5}) {
        // Far from every blob the field is below the halo's threshold.
        EXPECT_EQ(meta(t, -4, -4), Rgb{}) << t;
        EXPECT_EQ(meta(t, 5, 6), Rgb{}) << t;
        for (int i = 0; i < 5; ++i) {
            // At a blob's centre its field alone is 0.0484 / 0.004 = 12.1: the
            // body is solid and white heat (0.25) lifts every channel.
            const double cx = 0.5 + 0.4 * std::sin(t * (0.23 + 0.07 * i) + 1.7 * i);
            const double cy = 0.5 + 0.42 * std::sin(t * (0.31 + 0.05 * i) + 2.9 * i);
            const Rgb c = meta(t, cx, cy);
            EXPECT_GE(c.r, 0.25) << t << " blob " << i;
            EXPECT_GE(c.g, 0.25) << t << " blob " << i;
            EXPECT_GE(c.b, 0.25) << t << " blob " << i;
            EXPECT_LE(std::max({c.r, c.g, c.b}), 1.0);
        }
    }
}

TEST(ShowcaseExtraLooks, MetaballsTakeTheColourOfTheNearestBlob) {
    // Blob 1 is cyan (0, 0.9, 1): at its centre red stays at the white heat
    // level plus what the other blobs mix in, well below green and blue.
    const double t = 10;
    const double cx = 0.5 + 0.4 * std::sin(t * 0.30 + 1.7);
    const double cy = 0.5 + 0.42 * std::sin(t * 0.36 + 2.9);
    const Rgb c = meta(t, cx, cy);
    EXPECT_LT(c.r, 0.5);
    EXPECT_GT(c.g, 0.9);
    EXPECT_GT(c.b, 0.9);
}

TEST(ShowcaseExtraLooks, HyperspaceCentreHasOnlyTheCoreGlow) {
    for (double t : {0.0, 0.5, 1.3, 7.9, 123.4}) {
        const double g = 0.14 + 0.05 * std::sin(2.1 * t);
        const Rgb c = hyper(t, 0.5, 0.5);
        EXPECT_NEAR(c.r, 0.25 * g, 1e-12) << t;
        EXPECT_NEAR(c.g, 0.45 * g, 1e-12) << t;
        EXPECT_NEAR(c.b, g, 1e-12) << t;
    }
}

// Where star i's head (just behind its tip) is at time t (x, y as 0..1 of the canvas, possibly
// off it), its progress in the flight and the flight's number.
struct Head {
    double x, y, a;
    int64_t flight;
};
Head headOf(int64_t i, double t) {
    const double p = 1.5 + 1.4 * hash(i, 1);
    const double u = 7 * hash(i, 2) + t / p;
    const double k = std::floor(u);
    const double a = u - k;
    const double th = 2 * std::numbers::pi * hash(static_cast<int64_t>(k) + 977 * i, 3);
    // Just behind the head, inside the streak.
    const double along = 1.6 * std::pow(a, 1.6) + 0.05 - 0.005;
    return {0.5 + along * std::cos(th) / ExtraCore::A, 0.5 + along * std::sin(th), a,
            static_cast<int64_t>(k)};
}

TEST(ShowcaseExtraLooks, HyperspaceStarsFlyOutAlongANewRayEachFlight) {
    // Follow star 0 through a few flights: while it is on the canvas and
    // past its fade-in, its head is lit; each flight takes its own ray.
    const double period = 1.5 + 1.4 * hash(0, 1);
    ASSERT_GE(period, 1.5);
    ASSERT_LE(period, 2.9);
    int checked = 0;
    std::vector<int64_t> flights;
    for (double t = 0; t < 12; t += 0.05) {
        const Head h = headOf(0, t);
        if (flights.empty() || flights.back() != h.flight) flights.push_back(h.flight);
        if (h.a < 0.2 || h.x < 0 || h.x > 1 || h.y < 0 || h.y > 1) continue;
        // At the head the streak is full and nearly white.
        EXPECT_GT(sum(hyper(t, h.x, h.y)), 2.2) << "t " << t;
        ++checked;
    }
    EXPECT_GT(checked, 5);
    // 12 s at 1.5 to 2.9 s a flight: five to nine flights, one after another.
    EXPECT_GE(flights.size(), 5u);
    EXPECT_LE(flights.size(), 9u);
    for (size_t i = 1; i < flights.size(); ++i) EXPECT_EQ(flights[i], flights[i - 1] + 1);
}

TEST(ShowcaseExtraLooks, SilenceLeavesThePuddlesBlack) {
    for (double t : {0.0, 2.5, 99.9}) {
        for (double x : {0.0, 0.3, 0.9}) {
            EXPECT_EQ(puddles({}, 0, 0, t, x, 0.5, 1), Rgb{});
        }
    }
    // Loudness alone gives the dim blue floor.
    const Rgb floor = puddles({}, 0, 0.5, 1, 0.5, 0.5, 1);
    EXPECT_NEAR(floor.r, 0.005, 1e-12);
    EXPECT_NEAR(floor.g, 0.0075, 1e-12);
    EXPECT_NEAR(floor.b, 0.02, 1e-12);
}

// The centre of puddle j of beat n.
std::pair<double, double> puddleAt(int64_t n, int j) {
    const int64_t s = 7 * n + j;
    return {0.06 + 0.88 * hash(s, 1), 0.1 + 0.8 * hash(s, 2)};
}

// A beat number whose three puddles lie apart from one another.
int64_t apartBeat() {
    for (int64_t n = 1; n < 1000; ++n) {
        bool apart = true;
        for (int a = 0; a < 3; ++a) {
            for (int b = a + 1; b < 3; ++b) {
                const auto [xa, ya] = puddleAt(n, a);
                const auto [xb, yb] = puddleAt(n, b);
                apart = apart && std::hypot(3.2 * (xa - xb), ya - yb) > 0.6;
            }
        }
        if (apart) return n;
    }
    return -1;
}

TEST(ShowcaseExtraLooks, AStrongBeatDropsThreePuddlesAWeakerOneTwo) {
    const int64_t n = apartBeat();
    ASSERT_GE(n, 0);
    struct Case {
        double hit, age;
        std::vector<bool> shown;  // puddles 0, 1, 2 lit at their centres
    };
    const std::vector<Case> cases = {
        {0.9, 0.5, {true, true, true}},
        {0.85, 0.5, {true, true, false}},
        {0.3, 0.5, {true, true, false}},
        // Puddles of one beat follow each other by 0.07 s.
        {0.9, 0.1, {true, true, false}},
        {0.9, 0.05, {true, false, false}},
        // Old beats are gone.
        {0.9, 1.6, {false, false, false}},
    };
    for (const Case& k : cases) {
        const MusicBeat beat{k.age, n, k.hit};
        for (int j = 0; j < 3; ++j) {
            const auto [x, y] = puddleAt(n, j);
            const Rgb c = puddles({&beat, 1}, 0, 0, 3, x, y, 1);
            if (k.shown[static_cast<size_t>(j)]) {
                // At the centre the disc is full, plus the rim while the
                // puddle is small: the puddle's hue, faded by age.
                const double age = k.age - 0.07 * j;
                const double amp = 0.6 + 0.6 * k.hit;
                const double r =
                    (0.16 + 0.14 * hash(7 * n + j, 4)) * amp * (1 - std::exp(-14 * age));
                const double v =
                    (1 + 0.5 * std::exp(-std::pow(r / 0.05, 2))) * 1.25 * std::exp(-1.4 * age);
                const Rgb want =
                    ExtraCore::clip(ExtraCore::sc(ExtraCore::hue(hash(7 * n + j, 3), 0.9, 1), v));
                EXPECT_NEAR(c.r, want.r, 1e-9) << k.hit << " " << k.age << " puddle " << j;
                EXPECT_NEAR(c.g, want.g, 1e-9) << k.hit << " " << k.age << " puddle " << j;
                EXPECT_NEAR(c.b, want.b, 1e-9) << k.hit << " " << k.age << " puddle " << j;
            } else {
                EXPECT_EQ(c, Rgb{}) << k.hit << " " << k.age << " puddle " << j;
            }
        }
    }
}

TEST(ShowcaseExtraLooks, PuddlesGrowAfterTheBeat) {
    const int64_t n = apartBeat();
    const auto [x, y] = puddleAt(n, 0);
    // A point at 0.9 of the grown puddle's radius right of its centre (in
    // stretched units): beyond its reach just after the beat, inside it once
    // it has spread.
    const double r = (0.16 + 0.14 * hash(7 * n, 4)) * 0.9;  // full radius at hit 0.5
    const double px = x + 0.9 * r / 3.2;
    const MusicBeat young{0.01, n, 0.5}, grown{0.4, n, 0.5};
    EXPECT_LT(sum(puddles({&young, 1}, 0, 0, 3, px, y, 1)), 0.03);
    EXPECT_GT(sum(puddles({&grown, 1}, 0, 0, 3, px, y, 1)), 0.3);
}

TEST(ShowcaseExtraLooks, TrebleRainsDropsAboveItsThreshold) {
    // Drop m falls at m / 7 s plus a hashed delay; read it 0.05 s later at
    // its centre.
    const int64_t m = 100;
    const double t = m / 7.0 + 0.1 * hash(m, 5) + 0.05;
    const double x = 0.04 + 0.92 * hash(m, 6), y = 0.08 + 0.84 * hash(m, 7);
    auto at = [&](double treble) { return puddles({}, treble, 0, t, x, y, 1); };
    EXPECT_EQ(at(0), Rgb{});
    EXPECT_EQ(at(0.019 / 1.4), Rgb{});  // 1.4 x treble must exceed 0.02
    EXPECT_GT(sum(at(0.021 / 1.4)), 0);
    const Rgb full = at(1.0);  // the gain is full from 1.4 x treble = 1
    EXPECT_EQ(at(5.0), full);
    const Rgb half = at(0.5 / 1.4);
    EXPECT_NEAR(half.r, full.r / 2, 1e-9);
    EXPECT_NEAR(half.g, full.g / 2, 1e-9);
    EXPECT_NEAR(half.b, full.b / 2, 1e-9);
    // The drop's own colour at its centre: value exp(-6 x 0.05) x 0.55.
    EXPECT_GT(sum(full), 0.55 * std::exp(-0.3) * 0.9);
    // Half a second later it has dried up (other drops may fall elsewhere).
    EXPECT_LT(sum(puddles({}, 1, 0, t + 0.5, x, y, 1)), sum(full));
}

}  // namespace
}  // namespace ovik
