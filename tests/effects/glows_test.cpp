// Glows, bursts and particles: light around the pressed key that shrinks
// away, a spotlight on held keys, pixel bursts, fireworks, a rising flame and
// falling snow.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <vector>

#include "effects/color_routines.h"
#include "effects/press_bodies.h"
#include "effects/reactive_effect.h"
#include "press_fixture.h"

namespace ovik {
namespace {

using namespace presstest;

const KeySlots& line() {
    static const KeySlots keys = lineOfKeys(80);
    return keys;
}

double centreDistance(const KeySlot& k, const Press& p) {
    return std::hypot(k.rect.midX() - p.x, k.rect.midY() - p.y);
}

TEST(Glows, GlowsAreBrightestAtTheKeyAndShrinkAway) {
    struct Glow {
        const ReactiveEffect& effect;
        double reach;  // units at which the glow is 1/e of the pressed key's (unclamped)
    };
    for (const Glow& g : {Glow{ReactiveEffect::e3(), 75}, Glow{ReactiveEffect::e9(), 30},
                          Glow{ReactiveEffect::e18(), 55}}) {
        const std::string& name = g.effect.name;
        const Press p = pressAt(0, 100, 0, 0.3);
        for (double t : {0.0, 0.2, 0.5}) {
            const Frame f = render(g.effect, t, {p}, line());
            EXPECT_EQ(brightestSlot(f, line()), 0) << name;
            for (int64_t s = 1; s < 40; ++s) {
                EXPECT_LE(brightness(f, s), brightness(f, s - 1)) << name << " slot " << s;
            }
        }
        // Far from the key at 1/e of it, twice as far at 1/e^2.
        const Frame f = render(g.effect, 0.3, {p}, line());
        const double k0 = brightness(f, 0) / 255.0;
        KeySlots two = {keyAt(0, 0, 100), keyAt(1, g.reach, 100), keyAt(2, 2 * g.reach, 100)};
        const Frame h = render(g.effect, 0.3, {p}, two);
        EXPECT_NEAR(brightness(h, 1) / 255.0, k0 * std::exp(-1.0), 0.01) << name;
        EXPECT_NEAR(brightness(h, 2) / 255.0, k0 * std::exp(-2.0), 0.01) << name;
    }
}

TEST(Glows, SpreadAndSmallSpreadFadeWithAge) {
    const Press p = pressAt(0, 100, 0, 0.3);
    // e^(-3 age) and e^(-4 age) at the key, the small one clamped at 1.
    EXPECT_EQ(at(render(ReactiveEffect::e3(), 0, {p}, line()), 0), bytesOf(hsv(0.3, 0.85, 1)));
    EXPECT_EQ(brightness(render(ReactiveEffect::e3(), 0.5, {p}, line()), 0),
              static_cast<int>(255 * std::exp(-1.5)));
    EXPECT_EQ(at(render(ReactiveEffect::e9(), 0, {p}, line()), 0), bytesOf(hsv(0.3, 0.85, 1)));
    EXPECT_EQ(brightness(render(ReactiveEffect::e9(), 0.5, {p}, line()), 0),
              static_cast<int>(255 * 1.4 * std::exp(-2.0)));
}

TEST(Glows, SpotlightFollowsHeldKeysAndFadesAfterRelease) {
    const ReactiveEffect& e = ReactiveEffect::e18();
    const Press held = pressAt(0, 100, 1, 0.9);
    // Warm white, however long the key has been held.
    EXPECT_EQ(at(render(e, 1.2, {held}, line()), 0), (Bytes{255, 234, 191}));
    EXPECT_EQ(at(render(e, 4.9, {held}, line()), 0), (Bytes{255, 234, 191}));
    // Released at 2: e^(-4 s rel); gone once below 0.02.
    const Press released = pressAt(0, 100, 1, 0.9, 0, 2.0);
    EXPECT_EQ(brightness(render(e, 2.25, {released}, line()), 0),
              static_cast<int>(255 * std::exp(-1.0)));
    EXPECT_GT(brightness(render(e, 2.9, {released}, line()), 0), 0);
    EXPECT_TRUE(allDark(render(e, 3.0, {released}, line())));
    EXPECT_TRUE(allDark(render(e, 2.5, {released}, line(), 2)));
}

TEST(Glows, PixelBurstFlashesAFixedSetOfKeysWithinReach) {
    const ReactiveEffect& e = ReactiveEffect::e19();
    // 11 x 11 keys 28 units apart around the press: some exactly 140 away.
    const KeySlots grid = gridOfKeys(11, 11, 28, 20, 20);
    int everAtReach = 0, everFar = 0;
    for (double t0 : {10.0, 10.001, 10.002, 10.003, 10.004, 10.005, 10.006, 10.007}) {
        const Press p = pressAt(160, 160, t0, 0);
        const Frame f = render(e, t0 + 0.3, {p}, grid);
        EXPECT_EQ(render(e, t0 + 0.3, {p}, grid), f);
        const Frame later = render(e, t0 + 0.6, {p}, grid);
        int within = 0, lit = 0;
        for (const KeySlot& k : grid) {
            const double d = centreDistance(k, p);
            const bool on = brightness(f, k.slot) > 0;
            if (d >= 140) {
                EXPECT_FALSE(on) << "slot " << k.slot << " at " << d;
                if (std::abs(d - 140) < 1e-9) everAtReach += on;
                continue;
            }
            ++within;
            lit += on;
            if (d > 100) everFar += on;
            // The same keys take part at another moment of the burst.
            EXPECT_EQ(on, brightness(later, k.slot) > 0) << "slot " << k.slot;
        }
        EXPECT_GT(lit, within / 5);
        EXPECT_LT(lit, within * 3 / 5);
        // Early on, only keys near the press have been reached.
        const Frame early = render(e, t0 + 0.05, {p}, grid);
        for (const KeySlot& k : grid) {
            if (centreDistance(k, p) > 0.05 * 140 / 0.25) {
                EXPECT_EQ(brightness(early, k.slot), 0);
            }
        }
    }
    EXPECT_EQ(everAtReach, 0);
    EXPECT_GT(everFar, 0);
}

TEST(Glows, FireworksRingRunsOutWithSparksNearTheKey) {
    const Press p = pressAt(0, 100, 20, 0.5);
    auto frameAt = [&](const KeySlots& keys, double age) {
        return fireworksFrame(20 + age, {&p, 1}, 1, keys);
    };
    // The ring runs out at 300 units per age unit.
    for (double age : {0.7, 0.9}) {
        const Frame ring = frameAt(line(), age);
        EXPECT_EQ(brightestSlot(ring, line()), std::lround(30 * age)) << age;
        for (const KeySlot& k : line()) {
            // No sparks beyond 160 units: only the ring lights there.
            const double x = k.rect.midX();
            if (x > 160 && std::abs(x - 300 * age) > 70) {
                EXPECT_EQ(brightness(ring, k.slot), 0);
            }
        }
    }
    // Inside the ring, within 160 units, some keys sparkle.
    const KeySlots grid = gridOfKeys(11, 11, 20, -100, 0);
    const Frame f = frameAt(grid, 0.45);
    int sparks = 0, near = 0;
    for (const KeySlot& k : grid) {
        const double d = centreDistance(k, p);
        if (d < 20 || d > 60) continue;  // far inside the ring
        ++near;
        sparks += brightness(f, k.slot) > 0;
    }
    EXPECT_GT(sparks, 0);
    EXPECT_LT(sparks, near / 2);
    EXPECT_EQ(frameAt(grid, 0.45), f);
}

TEST(Glows, FlameRisesFromTheKeyInFireColours) {
    const ReactiveEffect& e = ReactiveEffect::e6();
    // A column of keys 10 units apart above the press at y = 230.
    KeySlots column;
    for (int i = 0; i < 23; ++i) column.push_back(keyAt(i, 100, 230 - 10.0 * i));
    const Press p = pressAt(100, 230, 0, 0.7);
    EXPECT_EQ(at(render(e, 0, {p}, column), 0), (Bytes{255, 255, 204}));
    for (double age : {0.4, 1.0}) {
        // The brightest key sits 110 units per age unit above the press.
        const Frame f = render(e, age, {p}, column);
        EXPECT_EQ(brightestSlot(f, column), std::lround(11 * age)) << age;
        const Bytes hot = at(f, brightestSlot(f, column));
        EXPECT_GE(hot[0], hot[1]);
        EXPECT_GE(hot[1], hot[2]);
    }
    // Heat below 0.02 is black: at age 0, 110 units to the side is just
    // above it, 120 units just below.
    const Frame side = render(e, 0, {pressAt(0, 100, 0)}, line());
    EXPECT_EQ(at(side, 11),
              (Bytes{static_cast<uint8_t>(255 * 1.8 * std::exp(-12100.0 / 3200)), 0, 0}));
    EXPECT_EQ(at(side, 12), (Bytes{0, 0, 0}));
}

TEST(Glows, SnowFallsFromAboveTheKey) {
    const ReactiveEffect& e = ReactiveEffect::e22();
    const KeySlots grid = gridOfKeys(8, 16, 30, 10, 10);  // 10 to 460 across, 10 to 220 down
    const Press p = pressAt(220, 70, 5, 0.2);
    auto region = [&](const Frame& f, double fromDy, double toDy) {
        int lit = 0;
        for (const KeySlot& k : grid) {
            const double dy = k.rect.midY() - p.y;
            if (dy >= fromDy && dy <= toDy && brightness(f, k.slot) > 0) ++lit;
        }
        return lit;
    };
    // At the press the flakes sit 40 units above the key: nothing far below.
    const Frame start = render(e, 5, {p}, grid);
    EXPECT_GT(region(start, -60, -20), 0);
    EXPECT_EQ(region(start, 40, 200), 0);
    // A second later they have fallen 90 to 150 units from there.
    const Frame later = render(e, 6, {p}, grid);
    EXPECT_EQ(region(later, -200, -10), 0);
    EXPECT_GT(region(later, 40, 120), 0);
    for (const KeySlot& k : grid) {
        const Bytes b = at(later, k.slot);
        EXPECT_LE(b[0], b[1]);
        EXPECT_LE(b[1], b[2]);
        // Nothing strays more than 110 + 18 units (plus a flake's glow) sideways.
        if (std::abs(k.rect.midX() - p.x) > 180) {
            EXPECT_EQ(brightness(later, k.slot), 0);
        }
    }
}

}  // namespace
}  // namespace ovik
