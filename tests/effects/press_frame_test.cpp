// The shared pieces of the key-press renderers: the fast hue-keeping fold
// must give what folding with mixKeep gives, hue shapes what hsv gives, and a
// ring must pass over only keys it would light too faintly to see.
#include "effects/press_frame.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "effects/color_routines.h"

namespace ovik {
namespace {

using namespace pressfx;

TEST(HueMix, FoldsLikeMixKeepForOneSaturation) {
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> unit(0, 1);
    for (double sat : {1.0, 0.9, 0.85, 0.3, 0.0}) {
        for (int run = 0; run < 200; ++run) {
            HueMix mix(sat);
            Rgb folded;
            const int n = 1 + static_cast<int>(unit(rng) * 12);
            for (int i = 0; i < n; ++i) {
                const double hue = unit(rng) * 3 - 1;
                // Brightnesses from nothing to full, some of them equal.
                const double k = i % 4 == 3 ? 0.5 : std::pow(unit(rng), 2);
                mix.add(k, hueShape(hue));
                folded = ReactiveEffect::mixKeep(folded, ReactiveEffect::hsv(hue, sat, k));
            }
            const Rgb got = mix.colour();
            EXPECT_NEAR(got.r, folded.r, 1e-6) << sat << " run " << run;
            EXPECT_NEAR(got.g, folded.g, 1e-6) << sat << " run " << run;
            EXPECT_NEAR(got.b, folded.b, 1e-6) << sat << " run " << run;
        }
    }
}

TEST(HueMix, EdgeCasesOfMixKeep) {
    // Nothing, and contributions too dark to count, leave black.
    HueMix none(0.9);
    none.add(1e-10, hueShape(0.3));
    EXPECT_EQ(none.colour(), (Rgb{0, 0, 0}));
    // Opposite hues of equal brightness blend to grey: the first one stays.
    HueMix opposite(1);
    opposite.add(0.8, hueShape(0));
    opposite.add(0.8, hueShape(0.5));
    const Rgb kept = ReactiveEffect::mixKeep(Rgb{0.8, 0, 0}, Rgb{0, 0.8, 0.8});
    EXPECT_NEAR(opposite.colour().r, kept.r, 1e-12);
    EXPECT_NEAR(opposite.colour().g, kept.g, 1e-12);
    // ...and the brighter one wins when they differ.
    HueMix brighter(1);
    brighter.add(0.5, hueShape(0));
    brighter.add(0.8, hueShape(0.5));
    const Rgb won = brighter.colour();
    EXPECT_NEAR(won.r, 0, 1e-12);
    EXPECT_NEAR(won.g, 0.8, 1e-12);
}

TEST(HueShape, IsHsvAtFullSaturationAndValue) {
    for (double h = -2; h <= 2; h += 1.0 / 96) {
        const Rgb want = hsv(h, 1, 1), got = hueShape(h);
        EXPECT_NEAR(got.r, want.r, 1e-12) << h;
        EXPECT_NEAR(got.g, want.g, 1e-12) << h;
        EXPECT_NEAR(got.b, want.b, 1e-12) << h;
    }
    EXPECT_EQ(hueShape(std::numeric_limits<double>::quiet_NaN()), hueShape(0));
    EXPECT_EQ(hueShape(std::numeric_limits<double>::infinity()), hueShape(0));
}

TEST(RingBand, PassesOverOnlyKeysTooFaintToLight) {
    const Press p{0, 0, 0, 0, 0, std::nullopt};
    for (const auto& [R, k, wIn, wOut] :
         {std::tuple{200.0, 1.0, 3600.0, 900.0}, std::tuple{-90.0, 0.7, 2750.0, 1100.0},
          std::tuple{50.0, 0.01, 700.0, 700.0}}) {
        const Ring ring = Ring::of(p, R, k, wIn, wOut);
        for (double d = 0; d < 600; d += 0.5) {
            const double e = d - R;
            const double v = k * std::exp(-e * e / (d < R ? wIn : wOut));
            EXPECT_EQ(ring.reaches(d * d), v >= kFaint) << "R " << R << " at " << d;
        }
    }
    // A ring too faint everywhere reaches nothing.
    EXPECT_FALSE(Ring::of(p, 100, kFaint / 2, 900, 900).reaches(100 * 100));
}

TEST(LivePresses, KeepPressesUpToTheWindowAndTheNewestWhenFull) {
    // Oldest first, as the key listener keeps them: ages 0.199 down to 0.
    Presses presses;
    for (int i = 0; i < 200; ++i) presses.push_back(Press{i, 0, 0, 9.801 + 0.001 * i, 0, {}});
    const LivePresses some(presses, 10, 1, 0.1005);
    EXPECT_EQ(some.size(), 101u);
    EXPECT_EQ(some.begin()->p->slot, 99);
    // At double speed ages double: half as many fit the same window.
    EXPECT_EQ(LivePresses(presses, 10, 2, 0.1005).size(), 51u);
    // All 200 fit no list: the newest are kept.
    const LivePresses all(presses, 10, 1, 5);
    EXPECT_EQ(all.size(), LivePresses::kCapacity);
    EXPECT_EQ(all.begin()->p->slot, 200 - static_cast<int64_t>(LivePresses::kCapacity));
    EXPECT_EQ((all.end() - 1)->p->slot, 199);
}

}  // namespace
}  // namespace ovik
