// Overlay styling, composite and the solo gate.
#include <gtest/gtest.h>

#include "player/overlay.h"

namespace ovik::shaping {
namespace {

// The cast keeps the low eight bits of each int, so the literals have to stay within 0..255: 256
// would turn into 0 without a word.
Frame px(std::initializer_list<int> bytes) {
    Frame f;
    for (int b : bytes) f.push_back(static_cast<uint8_t>(b));
    return f;
}

// Each pixel becomes the target colour scaled by that pixel's largest channel: (10, 3, 0) has 10
// as its largest, and 0.5 * 10 gives 5 in each channel. A black pixel has nothing to scale and
// stays black, as the second pixel of the last case shows.
TEST(ShapingOverlay, RecolourCutsToTheIntegerPart) {
    struct Case {
        Rgb color;
        Frame in, out;
    };
    const Case cases[] = {
        {{1, 0, 0}, px({0, 128, 255}), px({255, 0, 0})},
        {{0.5, 0.5, 0.5}, px({10, 3, 0}), px({5, 5, 5})},
        // 0.3 * 99 = 29.7 is cut to 29, not rounded to 30.
        {{0.3, 1, 0}, px({99, 0, 0, 0, 0, 0}), px({29, 99, 0, 0, 0, 0})},
    };
    for (const Case& c : cases) {
        // recolourOverlay writes into the frame it is given, so it works on a copy and the case
        // keeps its input.
        Frame f = c.in;
        recolourOverlay(f, c.color);
        EXPECT_EQ(f, c.out);
    }
}

// The two ends differ: 200 * 2 = 400 stops at 255, while 255 * 0.5 = 127.5 drops to 127 and 1 *
// 0.5 drops to 0. Rounding would give 128 and 1 instead.
TEST(ShapingOverlay, GainLimitsAndCuts) {
    Frame f = px({100, 200, 3});
    applyOverlayGain(f, 2);
    EXPECT_EQ(f, px({200, 255, 6}));
    f = px({3, 255, 1});
    applyOverlayGain(f, 0.5);
    EXPECT_EQ(f, px({1, 127, 0}));
}

// The rows share one input pixel, (100, 50, 0), and differ from the plain "follow" row in one
// respect each, so a failing row points at the rule that broke.
TEST(ShapingOverlay, StyleFollowsTheBaseLookOrItsOwn) {
    struct Case {
        const char* what;
        OverlayFields f;
        bool ownsColor;
        double globalSat;
        bool mono;
        Frame out;
    };
    const Frame in = px({100, 50, 0});
    OverlayFields follow;
    follow.bright = 2;  // the target brightness, scaled like the base
    OverlayFields followSat = follow;
    // The row with this override passes a global saturation of 1, so the grey it expects can come
    // only from the override taking its place.
    followSat.satOverride = 0;
    OverlayFields own;
    own.follow = false;
    // Were this brightness used, the pixel would shrink to about (10, 5, 0) before the gain, far
    // from the 119 that the row expects.
    own.bright = 0.1;  // not used when the overlay does not follow
    own.gain = 2;
    own.sat = 0;
    OverlayFields coloured;
    coloured.color = Rgb{0, 0, 1};
    // In the mono row the saturation override of 0 has no effect, yet the brightness of 2 still
    // applies: (200, 100, 0) comes out instead of grey. In the last row ownsColor is true, so the
    // blue in the fields is ignored and the picture keeps its own colours.
    const Case cases[] = {
        {"follow", follow, false, 1, false, px({200, 100, 0})},
        // (200, 100, 0) to grey: Y = 59.8 + 58.7 = 118.5 exactly -> 119.
        {"follow + global sat", follow, false, 0, false, px({119, 119, 119})},
        {"follow + override", followSat, false, 1, false, px({119, 119, 119})},
        {"follow, mono", followSat, false, 1, true, px({200, 100, 0})},
        // Gain 2 (cut) gives (200, 100, 0), then the same grey.
        {"own", own, false, 1, false, px({119, 119, 119})},
        {"recolour", coloured, false, 1, false, px({0, 0, 100})},
        {"owns colour", coloured, true, 1, false, px({100, 50, 0})},
    };
    for (const Case& c : cases) {
        Frame f = in;
        // The ramp carries state from one frame to the next, so each case starts with a new one; a
        // shared ramp would let one row influence the following one.
        KeyRamp ramp;
        styleOverlay(f, c.f, c.ownsColor, c.globalSat, c.mono, ramp, 1000);
        EXPECT_EQ(f, c.out) << c.what;
    }
}

TEST(ShapingOverlay, RampDependsOnTheBaseEffectNotTheOverlay) {
    OverlayFields f;
    // With rise = 1 a channel may climb its full range in one second, which makes the expected
    // value below easy to work out.
    f.ramp = {.on = true, .rise = 1, .fall = 1};
    for (bool baseNoRamp : {false, true}) {
        f.baseNoRamp = baseNoRamp;
        KeyRamp ramp;
        Frame a = px({0, 0, 0});
        // The black frame gives the ramp its starting point. Without it the second call would have
        // no earlier frame to climb from.
        styleOverlay(a, f, false, 1, false, ramp, 1000);
        Frame b = px({255, 0, 0});
        // 0.125 is a power of two, so 1000.125 and its distance from 1000 are exact in a double.
        styleOverlay(b, f, false, 1, false, ramp, 1000.125);
        // 0.125 s at full range per second allows 255 * 0.125 = 31.875, rounded to 32. With
        // baseNoRamp set the jump to 255 passes at once, although the overlay's own ramp is on.
        EXPECT_EQ(b, baseNoRamp ? px({255, 0, 0}) : px({32, 0, 0}));
    }
}

TEST(ShapingOverlay, OverlayFrameRendersWithRenderAndTheOverlaySpeed) {
    ReactiveEffect ov;
    ov.name = "光环";
    double seenSpeed = 0, seenT = 0;
    // The lambda records its arguments through references to the locals above, so ov must not be
    // called after this test returns.
    ov.render = [&](double t, const Presses&, const HeldSlots&, double speed, const KeySlots&) {
        seenT = t;
        seenSpeed = speed;
        return Frame(kFrameBytes, 40);
    };
    // ADD_FAILURE notes the failure but does not leave the function, so a frame still has to be
    // returned.
    ov.renderT = [](double, double, const KeySlots&, const Transform&) {
        ADD_FAILURE() << "an overlay never renders through renderT";
        return Frame(kFrameBytes, 0);
    };
    OverlayFields f;
    f.speed = 1.5;
    f.follow = false;
    // Doubling the rendered 40 to 80 proves that overlayFrame also styles the frame and does not
    // just pass on what render returned.
    f.gain = 2;
    KeyRamp ramp;
    const Frame out = overlayFrame(ov, 12.5, {}, {}, {}, f, false, 1, false, ramp);
    EXPECT_EQ(seenT, 12.5);
    EXPECT_EQ(seenSpeed, 1.5);
    EXPECT_EQ(out, Frame(kFrameBytes, 80));
}

// The base is weighted by k, then the overlay is added and the sum is cut. With m the overlay
// pixel's largest channel over 255, k is 1 - m for premultiplied frames and 1 - 6m, not below 0,
// for the others. The factor 6 hides the base from a channel of 43 up, since 6 * 43 = 258; at 42
// it would still show at 3/255.
TEST(ShapingOverlay, Composite) {
    struct Case {
        bool premul;
        Frame ov, base, out;
    };
    const Case cases[] = {
        // m = 20/255, k = 1 - 6m = 0.5294: 20 + 52.94 -> 72, 52.94 -> 52.
        {false, px({20, 0, 0}), px({100, 100, 100}), px({72, 52, 52})},
        // 6m >= 1: the base is hidden.
        {false, px({43, 0, 0}), px({100, 100, 100}), px({43, 0, 0})},
        // k = 1 - 128/255 = 0.498: 128 + 49.8 -> 177, 49.8 -> 49.
        {true, px({128, 0, 0}), px({100, 100, 100}), px({177, 49, 49})},
        {false, px({0, 0, 0}), px({100, 100, 100}), px({100, 100, 100})},
        {true, px({0, 0, 0}), px({100, 100, 100}), px({100, 100, 100})},
        // k = 55/255: 200 + 21.57 -> 221, 21.57 -> 21.
        {true, px({200, 200, 0}), px({100, 100, 100}), px({221, 221, 21})},
        // A shorter overlay leaves the rest of the base alone.
        {false, px({43, 0, 0}), px({100, 100, 100, 7, 8, 9}), px({43, 0, 0, 7, 8, 9})},
    };
    for (const Case& c : cases) {
        Frame base = c.base;
        compositeOverlay(base, c.ov, c.premul);
        EXPECT_EQ(base, c.out);
    }
}

TEST(ShapingSoloGate, LitAboveEight) {
    EXPECT_FALSE(OvSoloGate::lit(Frame(kFrameBytes, 8)));
    Frame f(kFrameBytes, 0);
    // Byte 200 is the third channel of pixel 66 (66 * 3 + 2), so one channel of one pixel is
    // enough to count as lit. The uniform frame of 8s above shows that the limit itself is still
    // dark.
    f[200] = 9;
    EXPECT_TRUE(OvSoloGate::lit(f));
    EXPECT_FALSE(OvSoloGate::lit(Frame{}));
}

// The gate is driven in 0.04 s steps. Its first step only sets the clock and returns 0; after that
// a lit frame adds 0.04 / 0.08 = 0.5, so it is full after two more.
TEST(ShapingSoloGate, RisesHoldsAndFalls) {
    OvSoloGate g;
    const double t0 = 1000;
    // Times come from the step index instead of a running sum, so rounding errors do not pile up
    // over the thirty steps.
    auto at = [&](int i) { return t0 + 0.04 * i; };
    EXPECT_DOUBLE_EQ(g.step(at(0), true), 0);
    EXPECT_NEAR(g.step(at(1), true), 0.5, 1e-9);
    EXPECT_NEAR(g.step(at(2), true), 1, 1e-9);
    EXPECT_DOUBLE_EQ(g.step(at(3), true), 1);  // stays at 1 while lit
    // Last lit frame at step 3; dark frames keep the keyboard for 0.3 s.
    for (int i = 4; i <= 10; ++i) EXPECT_DOUBLE_EQ(g.step(at(i), false), 1) << i;
    // 0.32 s after the last lit frame it falls by 0.04 / 0.3 a step.
    EXPECT_NEAR(g.step(at(11), false), 1 - 0.04 / 0.3, 1e-9);
    // mix() reads the value without advancing the clock, so the next step still measures 0.04 s.
    double m = g.mix();
    for (int i = 12; i <= 15; ++i) m = g.step(at(i), false);
    // Steps 11 to 15 are five falling steps, which leaves 1 - 0.2 / 0.3, about 0.333.
    EXPECT_NEAR(m, 1 - 5 * 0.04 / 0.3, 1e-9);
    // 7.5 steps of 0.04 s make the 0.3 s fade: empty at the eighth.
    for (int i = 16; i <= 17; ++i) m = g.step(at(i), false);
    // After step 17 seven falls have taken 0.28 / 0.3, so about 0.067 remains. The eighth would go
    // below zero and stops at exactly 0.
    EXPECT_GT(m, 0);
    m = g.step(at(18), false);
    EXPECT_DOUBLE_EQ(m, 0);
    for (int i = 19; i <= 30; ++i) m = g.step(at(i), false);
    EXPECT_DOUBLE_EQ(m, 0);
    // A lit frame turns it around at once.
    EXPECT_NEAR(g.step(at(31), true), 0.5, 1e-9);
}

// The 0.2 s gap adds only 0.05 / 0.08 = 0.625. Uncapped it would be 2.5 times the whole rise, and
// one late frame would make the overlay jump to full.
TEST(ShapingSoloGate, StepsLongerThanFiftyMillisecondsCountAsFifty) {
    OvSoloGate g;
    g.step(1000, true);
    EXPECT_NEAR(g.step(1000.2, true), 0.05 / 0.08, 1e-9);
}

TEST(ShapingSoloGate, APauseOrABackwardClockStartsOver) {
    // The first time lies 0.6 s after the last step, the second lies before it. Both must act like
    // a first step: mix 0 even though the frame is lit, then a normal rise from there.
    for (double t : {1000.08 + 0.6, 999.0}) {
        OvSoloGate g;
        g.step(1000, true);
        g.step(1000.04, true);
        g.step(1000.08, true);
        // If the gate were not full here, the drop to 0 below would prove nothing, so the test
        // stops.
        ASSERT_NEAR(g.mix(), 1, 1e-9);
        EXPECT_DOUBLE_EQ(g.step(t, true), 0) << t;
        EXPECT_NEAR(g.step(t + 0.04, true), 0.5, 1e-9);
    }
}

TEST(ShapingSoloGate, ApplyMixesCopiesOrLeavesTheBase) {
    struct Case {
        double mix;
        Frame base, ov, out;
    };
    // Mixes within a thousandth of 0 or 1 take a shortcut: 0.0005 leaves the base as it is, and
    // 0.9995 copies the overlay, with zeros for base bytes beyond its end. In between, bytes are
    // rounded, not cut.
    const Case cases[] = {
        {0.5, px({0, 100, 0}), px({200, 0, 0}), px({100, 50, 0})},
        {0.0005, px({0, 100, 0}), px({200, 0, 0}), px({0, 100, 0})},
        {0.9995, px({0, 100, 0, 5, 6, 7}), px({200, 0, 0}), px({200, 0, 0, 0, 0, 0})},
        // Base bytes past the overlay fade with the base: 5 * 0.5 = 2.5 -> 3.
        {0.5, px({0, 100, 0, 5, 6, 7}), px({200, 0, 0}), px({100, 50, 0, 3, 3, 4})},
        // 0.25 * 3 + 0.75 * 1 = 1.5 -> 2.
        {0.25, px({1}), px({3}), px({2})},
    };
    for (const Case& c : cases) {
        Frame base = c.base;
        OvSoloGate::apply(base, c.ov, c.mix);
        EXPECT_EQ(base, c.out) << c.mix;
    }
}

TEST(ShapingSoloGate, ApplySoloStates) {
    OvSoloGate g;
    const Frame lit = px({200, 0, 0});
    const Frame base = px({0, 100, 0});
    Frame f = base;
    applySolo(f, lit, false, true, g, 1000);  // first step: mix 0
    EXPECT_EQ(f, base);
    f = base;
    applySolo(f, lit, false, true, g, 1000.04);  // mix 0.5
    EXPECT_EQ(f, px({100, 50, 0}));
    // Frozen: the gate keeps its mix, however much time passes.
    f = base;
    // Five seconds have passed, which would restart a running gate, but a frozen call mixes with
    // the stored 0.5 and leaves the gate alone.
    applySolo(f, lit, true, true, g, 1005);
    EXPECT_EQ(f, px({100, 50, 0}));
    EXPECT_NEAR(g.mix(), 0.5, 1e-9);
    f = base;
    // The gap counts from the last real step at 1000.04. Had the frozen call moved the clock to
    // 1005, only 0.04 s would have passed and the mix would have risen to 1.
    applySolo(f, lit, false, true, g, 1005.04);  // the pause started it over
    EXPECT_EQ(f, base);
    g.step(1005.08, true);
    g.step(1005.12, true);
    ASSERT_NEAR(g.mix(), 1, 1e-9);
    // Off: the full base on the next frame, and the gate forgets its history.
    f = base;
    applySolo(f, lit, false, false, g, 1005.16);
    EXPECT_EQ(f, base);
    EXPECT_DOUBLE_EQ(g.mix(), 0);
    // The gate was full 0.04 s earlier, so a 0 here shows that switching off cleared the clock as
    // well as the mix.
    EXPECT_DOUBLE_EQ(g.step(1005.2, true), 0);
}

}  // namespace
}  // namespace ovik::shaping
