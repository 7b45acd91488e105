// The look drawn from the 14-band analysis: hills of light from the bottom
// row up to each column's level, under a drifting pink-violet-cyan band.
#include "effects/vendor/marzel_effects.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>

#include "boards/key_map.h"
#include "effects/ambient_groups.h"

namespace ovik {
namespace {

TEST(MarzelLook, AHillLightsTheKeysBelowItsTopWithASoftEdge) {
    struct Case {
        double level, up, lit;
    };
    const Case cases[] = {
        {0.5, 0.0, 1.0},   // the bottom row under a half-high hill
        {0.5, 0.45, 1.0},  // a quarter row below the top: still whole
        {0.5, 0.5, 0.5},   // at the top: half
        {0.5, 0.55, 0.0},  // a quarter row above: dark
        {0.5, 1.0, 0.0},   // the top row
        {1.0, 1.0, 0.5},   // a full hill: the top row half lit
        {1.4, 1.0, 0.5},   // levels above 1 count as 1
        {0.0, 0.0, 0.0},   // silence: not even the bottom row
        {-0.2, 0.0, 0.0},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(MarzelLook::lit(c.level, c.up), c.lit, 1e-12) << c.level << " " << c.up;
    }
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(MarzelLook::lit(nan, 0), 0);
    EXPECT_EQ(MarzelLook::lit(0.5, nan), 0);
}

TEST(MarzelLook, TheBandStartsPinkAndDriftsRoundInFortySeconds) {
    // #FF4FA8 at the left edge at time 0.
    const Rgb start = MarzelLook::band(0, 0);
    EXPECT_NEAR(start.r, 1.0, 0.01);
    EXPECT_NEAR(start.g, 0x4F / 255.0, 0.01);
    EXPECT_NEAR(start.b, 0xA8 / 255.0, 0.01);
    for (double x : {0.0, 0.3, 0.9}) {
        const Rgb a = MarzelLook::band(x, 5), b = MarzelLook::band(x, 45);
        EXPECT_NEAR(a.r, b.r, 1e-9);
        EXPECT_NEAR(a.g, b.g, 1e-9);
        EXPECT_NEAR(a.b, b.b, 1e-9);
    }
    const Rgb later = MarzelLook::band(0, 20);
    EXPECT_GT(
        std::abs(later.r - start.r) + std::abs(later.g - start.g) + std::abs(later.b - start.b),
        0.3)
        << "half a loop on, the left edge shows another colour";
}

TEST(MarzelLook, TheMusicGroupsRowPlaysALookOfTheCatalogue) {
    const ReactiveEffect* found = nullptr;
    for (const ReactiveEffect& e : ReactiveEffect::ambientAll()) {
        if (e.name == "Marzel同款") found = &e;
    }
    ASSERT_NE(found, nullptr);
    EXPECT_TRUE(found->ambient);
    EXPECT_TRUE(found->music);
    // Every name the music group lists is an effect that plays.
    for (const auto& g : ambientGroups()) {
        if (g.title != "音乐律动") continue;
        for (const std::string& name : g.names) {
            bool there = false;
            for (const ReactiveEffect& e : ReactiveEffect::ambientAll()) there |= e.name == name;
            EXPECT_TRUE(there) << name;
        }
    }
}

TEST(MarzelLook, EachColumnIsLitFromTheBottomUp) {
    const ReactiveEffect& e = marzelEffects().front();
    const KeySlots& keys = KeyMap::k99();
    // Off a board's thread the look hears the demo music; a few moments.
    for (double t : {1.0, 3.7, 8.2}) {
        const Frame f = e.render(t, {}, {}, 1, keys);
        ASSERT_EQ(f.size(), kFrameBytes);
        // Keys of one column (the same horizontal centre), bottom first.
        std::map<long, std::map<double, int, std::greater<double>>> columns;
        int lit = 0;
        for (const KeySlot& k : keys) {
            const size_t at = size_t(k.slot) * 3;
            const int v = std::max({f[at], f[at + 1], f[at + 2]});
            columns[std::lround(k.rect.midX() * 100)][k.rect.midY()] = v;
            lit += v > 0;
        }
        EXPECT_GT(lit, 0) << "the demo music raises some hills at " << t;
        int tall = 0;
        for (const auto& [x, column] : columns) {
            tall += column.size() >= 3;
            int below = 255;
            for (const auto& [y, v] : column) {
                EXPECT_LE(v, below + 1) << "a key lit brighter than the one under it, x " << x;
                below = v;
            }
        }
        EXPECT_GT(tall, 3) << "columns of three keys or more were compared";
    }
}

}  // namespace
}  // namespace ovik
