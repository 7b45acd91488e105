#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <vector>

#include "boards/frame_link.h"
#include "boards/key_slot.h"
#include "boards/transform.h"
#include "effects/music.h"
#include "effects/showcase/trend_frame.h"

namespace ovik {
namespace {

using namespace TrendFx;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// ---- helpers ----

TEST(TrendHelpers, ClampAndSmoothingCurves) {
    struct Case {
        const char* what;
        double got, want;
    };
    const Case cases[] = {
        {"clamp inside", clamp(0.3), 0.3},
        {"clamp below", clamp(-2), 0},
        {"clamp above", clamp(7), 1},
        {"clamp NaN gives lo", clamp(kNaN, 0.25, 1), 0.25},
        {"clamp lo above hi gives hi", clamp(0.5, 1, 0), 0},
        {"sm middle", sm(0, 2, 1), 0.5},
        {"sm quarter", sm(0, 1, 0.25), 0.15625},
        {"sm falling edge", sm(1, 0, 0.25), 0.84375},
        {"sm past the end", sm(0, 1, 3), 1},
        {"sm NaN gives 0", sm(0, 1, kNaN), 0},
        {"ss quarter", ss(0.25), 0.103515625},
        {"ss clamps", ss(4), 1},
        {"fract negative", fract(-0.25), 0.75},
        {"fm negative wraps", fm(-1, 8), 7},
        {"fm whole period is 0", fm(16, 8), 0},
        {"fm tiny negative rounds to 0 not b", fm(-1e-18, 8), 0},
        {"g2", g2(2, 4), std::exp(-0.5)},
    };
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(c.got, c.want) << c.what;
}

TEST(TrendHelpers, ColourArithmetic) {
    const Rgb a{0.2, 0.9, 0.5}, b{0.6, 0.9, 0.1};
    const Rgb sum = add(a, b, 0.5);
    EXPECT_NEAR(sum.r, 0.5, 1e-12);
    EXPECT_NEAR(sum.g, 1.35, 1e-12);
    EXPECT_NEAR(sum.b, 0.55, 1e-12);
    EXPECT_EQ(mx(a, b), (Rgb{0.6, 0.9, 0.5}));
    EXPECT_EQ(sc(a, 2), (Rgb{0.4, 1.8, 1.0}));
    const Rgb m = mix(a, b, 0.25);
    EXPECT_DOUBLE_EQ(m.r, 0.3);
    EXPECT_DOUBLE_EQ(m.b, 0.4);
}

TEST(TrendHelpers, RampHitsItsStopsAndEnds) {
    const std::vector<Rgb> stops{{0, 0, 0},       {0, 0.18, 0.03}, {0.08, 0.7, 0.08},
                                 {0.55, 1, 0.15}, {0.95, 1, 0.6},  {1, 1, 1}};
    struct Case {
        double x;
        Rgb want;
    };
    const Case cases[] = {
        {1.0, stops[5]},          // the last stop exactly
        {-0.5, stops[0]},         // below 0: the first
        {kNaN, stops[0]},         // not a number counts as 0
        {0.4, stops[2]},          // two fifths along: a stop
        {0.1, {0, 0.09, 0.015}},  // halfway between the first two
        {0.9, {0.975, 1, 0.8}},   // halfway between the last two
    };
    for (const Case& c : cases) {
        const Rgb got = ramp(stops, c.x);
        EXPECT_NEAR(got.r, c.want.r, 1e-12) << c.x;
        EXPECT_NEAR(got.g, c.want.g, 1e-12) << c.x;
        EXPECT_NEAR(got.b, c.want.b, 1e-12) << c.x;
    }
}

TEST(TrendHelpers, SrgbCurveIsContinuousAndInvertible) {
    for (double x : {0.0, 0.01, 0.03, 0.2, 0.5, 0.9, 1.0}) {
        EXPECT_NEAR(l2s(s2l(x)), x, 1e-12) << x;
    }
    // The two halves of the curve meet (its constants agree to a few parts in 1e9).
    EXPECT_NEAR(s2l(0.04045), 0.04045 / 12.92, 1e-9);
    EXPECT_NEAR(s2l(0.04045 + 1e-12), 0.04045 / 12.92, 1e-8);
    EXPECT_NEAR(s2l(1), 1, 1e-12);
    EXPECT_NEAR(s2l(0.5), 0.21404114, 1e-7);
}

TEST(TrendHelpers, OklabMatchesPublishedValuesAndRoundTrips) {
    const Lab white = toLab({1, 1, 1});
    EXPECT_NEAR(white.L, 1, 1e-6);
    EXPECT_NEAR(white.a, 0, 1e-6);
    EXPECT_NEAR(white.b, 0, 1e-6);
    const Lab red = toLab({1, 0, 0});
    EXPECT_NEAR(red.L, 0.627955, 1e-5);
    EXPECT_NEAR(red.a, 0.224863, 1e-5);
    EXPECT_NEAR(red.b, 0.125846, 1e-5);
    const Lab blue = toLab({0, 0, 1});
    EXPECT_NEAR(blue.L, 0.452014, 1e-5);
    EXPECT_NEAR(blue.b, -0.311528, 1e-5);

    for (double r = 0; r <= 1.0001; r += 0.25) {
        for (double g = 0; g <= 1.0001; g += 0.25) {
            for (double b = 0; b <= 1.0001; b += 0.25) {
                const Rgb back = fromLab(toLab({r, g, b}));
                EXPECT_NEAR(back.r, r, 1e-6);
                EXPECT_NEAR(back.g, g, 1e-6);
                EXPECT_NEAR(back.b, b, 1e-6);
            }
        }
    }
    // Out-of-gamut Lab is limited to 0..1.
    const Rgb over = fromLab({1.2, 0.3, 0});
    EXPECT_LE(over.r, 1);
    EXPECT_GE(over.g, 0);
}

TEST(TrendHelpers, LabMixWeightsAndKeepsChroma) {
    const std::array<Lab, 3> labs{toLab({0.8, 0.45, 0.45}), toLab({0.45, 0.7, 0.7}),
                                  toLab({0.5, 0.5, 0.5})};
    // No weight at all is black.
    EXPECT_EQ(labMix3(labs, 0, 0, 0, 1), (Rgb{0, 0, 0}));
    // One weight alone is that colour, with or without chroma keeping.
    for (double k : {0.0, 1.0}) {
        const Rgb only = labMix3(labs, 0, 3, 0, k);
        EXPECT_NEAR(only.r, 0.45, 1e-4);
        EXPECT_NEAR(only.g, 0.7, 1e-4);
    }
    // Rose and teal half and half: plain averaging loses most chroma, k = 1
    // gives the mixed colour the mean chroma of the two.
    auto chroma = [](const Rgb& c) {
        const Lab l = toLab(c);
        return std::hypot(l.a, l.b);
    };
    const double meanC = (std::hypot(labs[0].a, labs[0].b) + std::hypot(labs[1].a, labs[1].b)) / 2;
    const double plain = chroma(labMix3(labs, 1, 1, 0, 0));
    const double kept = chroma(labMix3(labs, 1, 1, 0, 1));
    const double half = chroma(labMix3(labs, 1, 1, 0, 0.5));
    EXPECT_LT(plain, 0.5 * meanC);
    EXPECT_NEAR(kept, meanC, 2e-3);
    EXPECT_GT(half, plain);
    EXPECT_LT(half, kept);
}

// ---- signature and layout ----

KeySlot key(int64_t slot, double x, double y, double w, double h) {
    return KeySlot{slot, "k", 4, Rect{x, y, w, h}};
}

TEST(TrendLayout, SignatureFollowsSlotsPositionsAndHeightsButNotWidths) {
    EXPECT_EQ(sig({}), 0);
    // One key: ((((1·31 + slot)·31 + ⌊4x⌋)·31 + ⌊4y⌋)·31 + ⌊4h⌋.
    EXPECT_EQ(sig({key(5, 1.3, 2.6, 9, 0.9)}), (((1 * 31 + 5) * 31 + 5) * 31 + 10) * 31 + 3);
    const KeySlots base{key(0, 0, 0, 10, 10), key(1, 12, 0, 10, 10)};
    KeySlots wider = base;
    wider[1].rect.w = 30;
    EXPECT_EQ(sig(wider), sig(base));
    struct Change {
        const char* what;
        KeySlots keys;
    };
    KeySlots slot = base, moved = base, taller = base, fewer = base;
    slot[1].slot = 2;
    moved[1].rect.y = 1;
    taller[1].rect.h = 11;
    fewer.pop_back();
    for (const Change& c : {Change{"slot", slot}, Change{"position", moved},
                            Change{"height", taller}, Change{"count", fewer}}) {
        EXPECT_NE(sig(c.keys), sig(base)) << c.what;
    }
    // A long list wraps instead of overflowing (the sanitizer would object).
    KeySlots many;
    for (int i = 0; i < 128; ++i) many.push_back(key(i, i * 300.7, 200.2, 10, 33));
    EXPECT_NE(sig(many), 0);
}

TEST(TrendLayout, UnitIsTheMedianHeightAndTheBoxSpansTheEdges) {
    struct Case {
        const char* what;
        KeySlots keys;
        double unit;
        double x0, x1, y0, y1, W, H, cx;
    };
    const Case cases[] = {
        {"no keys", {}, 32.96, 0, 1, 0, 1, 1, 1, 0.5},
        // heights sorted 10, 20, 40, 50: index 2 is taken.
        {"median of four",
         {key(0, 0, 0, 10, 50), key(1, 103, 0, 10, 10), key(2, 0, 103, 10, 40),
          key(3, 51.5, 20.6, 10, 20)},
         41.2,
         0,
         113 / 41.2,
         0,
         143 / 41.2,
         113 / 41.2,
         143 / 41.2,
         113 / 41.2 / 2},
        {"tiny keys get unit 1",
         {key(0, 2, 3, 0.5, 0.5), key(1, 2.5, 3, 0.5, 0.5)},
         1,
         2,
         3,
         3,
         3.5,
         1,
         1,
         2.5},
    };
    for (const Case& c : cases) {
        const Lay l = lay(c.keys);
        EXPECT_DOUBLE_EQ(l.unit, c.unit) << c.what;
        EXPECT_NEAR(l.g.x0, c.x0, 1e-12) << c.what;
        EXPECT_NEAR(l.g.x1, c.x1, 1e-12) << c.what;
        EXPECT_NEAR(l.g.y0, c.y0, 1e-12) << c.what;
        EXPECT_NEAR(l.g.y1, c.y1, 1e-12) << c.what;
        EXPECT_NEAR(l.g.W, c.W, 1e-12) << c.what;
        EXPECT_NEAR(l.g.H, c.H, 1e-12) << c.what;
        EXPECT_NEAR(l.g.cx, c.cx, 1e-12) << c.what;
        EXPECT_EQ(l.sig, sig(c.keys)) << c.what;
    }
}

TEST(TrendLayout, CacheHoldsAtMost33AndEmptiesOnTheNextMiss) {
    int next = 1000;
    auto fresh = [&next] { return KeySlots{key(7, next++ * 2.0, 0, 10, 10)}; };

    // Whatever other tests left: fill until the cache empties itself.
    size_t before = layCount();
    for (int i = 0; i < 40; ++i) {
        (void)lay(fresh());
        const size_t now = layCount();
        if (now < before) break;
        before = now;
    }
    ASSERT_EQ(layCount(), 1u);

    std::vector<KeySlots> held;
    for (int i = 0; i < 32; ++i) {
        held.push_back(fresh());
        (void)lay(held.back());
    }
    EXPECT_EQ(layCount(), 33u);
    // Lookups of cached lists do not add entries.
    for (const KeySlots& k : held) (void)lay(k);
    EXPECT_EQ(layCount(), 33u);
    // The 34th distinct list empties the cache first.
    (void)lay(fresh());
    EXPECT_EQ(layCount(), 1u);
    // An earlier list is then worked out again, with the same result.
    const Lay again = lay(held.front());
    EXPECT_EQ(layCount(), 2u);
    EXPECT_DOUBLE_EQ(again.g.x0, held.front().front().rect.x / again.unit);
}

// ---- audio snapshot ----

TEST(TrendAudio, RawSnapshotReadsItsNumbers) {
    std::vector<double> raw(20);
    for (size_t i = 0; i < raw.size(); ++i) raw[i] = 0.01 * static_cast<double>(i);
    const Aud a(raw);
    EXPECT_FALSE(a.m.has_value());
    EXPECT_DOUBLE_EQ(a.bass, 0.16);
    EXPECT_DOUBLE_EQ(a.mid, 0.17);
    EXPECT_DOUBLE_EQ(a.high, 0.18);
    EXPECT_DOUBLE_EQ(a.kick, 0.19);
    EXPECT_DOUBLE_EQ(a.b(3), 0.03);
    EXPECT_DOUBLE_EQ(a.b(15), 0.15);
}

TEST(TrendAudio, MusicSnapshotSummarisesTheFrame) {
    Music m;
    for (int i = 0; i < Music::bandN; ++i) m.bands[static_cast<size_t>(i)] = i / 17.0;
    m.bass = 0.7;
    m.treble = 0.2;
    m.beatAge = 0.15;
    m.beatHit = 1;
    const Aud a(m);
    ASSERT_TRUE(a.m.has_value());
    EXPECT_DOUBLE_EQ(a.bass, 0.7);
    EXPECT_DOUBLE_EQ(a.high, 0.2);
    // Bands rise linearly with position, so the four middle lookups average
    // to their mean position.
    EXPECT_NEAR(a.mid, (1.0 / 3 + 0.4 + 7.0 / 15 + 8.0 / 15) / 4, 1e-12);
    EXPECT_NEAR(a.kick, std::exp(-20.0 / 3 * 0.15), 1e-12);
    // Band levels come from the frame's columns (bands while colMix is 0).
    EXPECT_NEAR(a.b(0), 0, 1e-12);
    EXPECT_NEAR(a.b(15), 1, 1e-12);
    EXPECT_NEAR(a.b(6), 0.4, 1e-12);
}

// ---- the frame ----

// An effect whose colour tells the phase (red, as a share of the period), x
// and y (green and blue, over 20 and 10 key units), and whether it was handed
// audio.
ReactiveEffect probe(double period, bool music, bool ss, double* lastPhase, bool* gotAudio) {
    return make(
        "probe", period, music, ss,
        [period, lastPhase, gotAudio](double ph, const Lay&, const KeySlots&, const Aud* aud) {
            *lastPhase = ph;
            *gotAudio = aud != nullptr;
            return [ph, period](double x, double y, int64_t) {
                return Rgb{ph / period, x / 20, y / 10};
            };
        });
}

// Two keys of 10 x 10 map units: the unit is 10.3.
KeySlots pair() {
    return {key(3, 0, 0, 10, 10), key(9, 103, 51.5, 10, 10)};
}

TEST(TrendFrame, EmptyKeyListGivesABlackFrame) {
    double ph = -1;
    bool aud = false;
    const ReactiveEffect fx = probe(8, false, false, &ph, &aud);
    const Frame f = fx.renderT(3, 1, {}, Transform{});
    EXPECT_EQ(f, Frame(kFrameBytes, 0));
}

TEST(TrendFrame, PhaseFollowsSpeedReverseAndTheMusicClock) {
    struct Case {
        const char* what;
        bool music;
        double t, speed;
        bool reverse;
        double phase;
    };
    const Case cases[] = {
        {"plain", false, 3, 1, false, 3},
        {"twice as fast", false, 3, 2, false, 6},
        {"wraps at the period", false, 5, 2, false, 2},
        {"reverse runs backwards", false, 3, 1, true, 5},
        {"time wraps at 100000 before speed", false, 100000.5, 2, false, 1},
        {"music ignores speed", true, 3, 2, false, 3},
        {"music ignores reverse", true, 3, 1, true, 3},
        {"music wraps at 100000 too", true, 100000.5, 3, true, 0.5},
    };
    for (const Case& c : cases) {
        double ph = -1;
        bool aud = false;
        const ReactiveEffect fx = probe(8, c.music, false, &ph, &aud);
        (void)fx.renderT(c.t, c.speed, pair(), Transform{false, false, c.reverse});
        EXPECT_NEAR(ph, c.phase, 1e-9) << c.what;
        EXPECT_EQ(aud, c.music) << c.what;
    }
}

TEST(TrendFrame, KeysAreSampledAtTheirCentresAndMirroredInsideTheBox) {
    double ph = -1;
    bool aud = false;
    const ReactiveEffect fx = probe(8, false, false, &ph, &aud);
    // Box: x 0..113/10.3 (0..~10.97), y 0..61.5/10.3 (~5.97). Key 3 centres
    // at (5, 5) map units, key 9 at (108, 56.5).
    const double u = 10.3;
    const double x0 = 0, x1 = 113 / u, y0 = 0, y1 = 61.5 / u;
    struct Case {
        const char* what;
        Transform tr;
        double x3, y3;
    };
    const Case cases[] = {
        {"as laid", {}, 5 / u, 5 / u},
        {"flipH", {true, false, false}, x0 + x1 - 5 / u, 5 / u},
        {"flipV", {false, true, false}, 5 / u, y0 + y1 - 5 / u},
    };
    for (const Case& c : cases) {
        const Frame f = fx.renderT(2, 1, pair(), c.tr);
        EXPECT_EQ(f[9], static_cast<uint8_t>(0.25 * 255)) << c.what;
        EXPECT_EQ(f[10], static_cast<uint8_t>(c.x3 / 20 * 255)) << c.what;
        EXPECT_EQ(f[11], static_cast<uint8_t>(c.y3 / 10 * 255)) << c.what;
    }
}

TEST(TrendFrame, FlipHTakesAKeyOneUnitInFromTheLeftToOneUnitInFromTheRight) {
    // Unit 10.3; a key whose centre lies 1 unit right of the box's left edge.
    const double u = 10.3;
    const KeySlots keys{key(0, 0, 0, 10, 10), key(1, u - 5 + 0, 0, 10, 10), key(2, 200, 0, 10, 10)};
    double seenX = 0;
    const ReactiveEffect fx =
        make("flip", 8, false, false, [&seenX](double, const Lay&, const KeySlots&, const Aud*) {
            return [&seenX](double x, double, int64_t slot) {
                if (slot == 1) seenX = x;
                return Rgb{};
            };
        });
    const Lay l = lay(keys);
    (void)fx.renderT(0, 1, keys, Transform{true, false, false});
    EXPECT_NEAR(seenX, l.g.x1 - (u / u), 1e-12);
    (void)fx.renderT(0, 1, keys, Transform{});
    EXPECT_NEAR(seenX, l.g.x0 + 1, 1e-12);
}

TEST(TrendFrame, SupersamplingAveragesNineClampedSamples) {
    // A key of 20 x 12 map units on its own: unit 12.36. Its nine samples lie
    // a quarter of its size apart; the scene answers NaN on the left column,
    // 2 (clamped to 1) in the middle and 0.5 on the right.
    const KeySlots keys{key(0, 0, 0, 20, 12)};
    const double cx = 10 / 12.36;
    const double hw = 20 / 12.36 * 0.25;
    std::vector<std::pair<double, double>> samples;
    const ReactiveEffect fx =
        make("nine", 8, false, true,
             [cx, hw, &samples](double, const Lay&, const KeySlots&, const Aud*) {
                 return [cx, hw, &samples](double x, double y, int64_t) -> Rgb {
                     samples.emplace_back(x, y);
                     if (x < cx - hw / 2) return {kNaN, kNaN, 1};
                     if (x > cx + hw / 2) return {0.5, 0.5, 1};
                     return {2, -1, 1};
                 };
             });
    const Frame f = fx.renderT(0, 1, keys, Transform{});
    ASSERT_EQ(samples.size(), 9u);
    // Red: (0·3 + 1·3 + 0.5·3) / 9 = 0.5; green: (0 + 0 + 1.5) / 9; blue 1.
    EXPECT_EQ(f[0], static_cast<uint8_t>(0.5 * 255));
    EXPECT_EQ(f[1], static_cast<uint8_t>(1.5 / 9 * 255));
    EXPECT_EQ(f[2], 255);
    // Outer loop over x, inner over y.
    EXPECT_NEAR(samples[0].first, cx - hw, 1e-12);
    EXPECT_NEAR(samples[1].first, cx - hw, 1e-12);
    EXPECT_NEAR(samples[1].second, 6 / 12.36, 1e-12);
    EXPECT_NEAR(samples[3].first, cx, 1e-12);
}

TEST(TrendFrame, WithoutSupersamplingNaNIsBlackAndRangeIsClamped) {
    const ReactiveEffect fx =
        make("nan", 8, false, false, [](double, const Lay&, const KeySlots&, const Aud*) {
            return [](double, double, int64_t) { return Rgb{kNaN, 3, -2}; };
        });
    const Frame f = fx.renderT(0, 1, pair(), Transform{});
    EXPECT_EQ(f[9], 0);
    EXPECT_EQ(f[10], 255);
    EXPECT_EQ(f[11], 0);
}

TEST(TrendFrame, MadeEffectFlagsAndKeyPressRender) {
    double ph = -1;
    bool aud = false;
    const ReactiveEffect fx = probe(8, true, false, &ph, &aud);
    EXPECT_EQ(fx.name, "probe");
    EXPECT_TRUE(fx.ambient);
    EXPECT_TRUE(fx.music);
    EXPECT_FALSE(fx.screen);
    ASSERT_TRUE(fx.renderT);
    const ReactiveEffect plain = probe(8, false, false, &ph, &aud);
    EXPECT_FALSE(plain.music);
    // The key-press render ignores presses and draws the unmirrored frame.
    const Frame viaRender = plain.render(2.5, Presses{}, HeldSlots{1, 2}, 1.5, pair());
    EXPECT_EQ(viaRender, plain.renderT(2.5, 1.5, pair(), Transform{}));
    EXPECT_NE(viaRender, plain.renderT(2.5, 1.5, pair(), Transform{true, true, true}));
}

}  // namespace
}  // namespace ovik
