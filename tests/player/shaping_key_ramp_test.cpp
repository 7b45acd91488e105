// The per-key rise and fall ramp.
#include <gtest/gtest.h>

#include "player/key_ramp.h"

namespace ovik {
namespace {

constexpr double T0 = 1000.0;  // times below are exact in binary

TEST(ShapingKeyRamp, FirstUseStartsFromTheFrameUnchanged) {
    KeyRamp r;
    Frame f{10, 200, 0};
    r.apply(f, T0, 1, 1);
    EXPECT_EQ(f, (Frame{10, 200, 0}));
    EXPECT_EQ(r.cur(), (std::vector<double>{10, 200, 0}));
    EXPECT_EQ(r.last(), T0);
}

TEST(ShapingKeyRamp, MovesNoFasterThanAFullSwingPerRiseOrFallTime) {
    struct Case {
        double rise, fall, dt;
        Frame from, to, expect;
    };
    const Case cases[] = {
        // 255 * 0.125 / 1 = 31.875 up.
        {1, 1, 0.125, {0}, {255}, {32}},
        // Down at 255 * 0.125 / 0.25 = 127.5 per step: 255 - 127.5 -> 128 (half away).
        {1, 0.25, 0.125, {255}, {0}, {128}},
        // A target within reach is met exactly, not passed.
        {1, 1, 0.125, {100}, {110}, {110}},
        {1, 1, 0.125, {100}, {90}, {90}},
        // A time below 0.01 jumps in its direction only.
        {0, 1, 0.125, {0, 255}, {255, 0}, {255, 223}},
        {1, 0.005, 0.125, {0, 255}, {255, 0}, {32, 0}},
        // A gap of exactly 0.5 s still ramps.
        {1, 1, 0.5, {0}, {255}, {128}},
    };
    for (const Case& c : cases) {
        KeyRamp r;
        Frame a = c.from;
        r.apply(a, T0, c.rise, c.fall);
        Frame b = c.to;
        r.apply(b, T0 + c.dt, c.rise, c.fall);
        EXPECT_EQ(b, c.expect) << c.rise << " " << c.fall << " " << c.dt;
        EXPECT_EQ(r.last(), T0 + c.dt);
    }
}

TEST(ShapingKeyRamp, KeepsUnroundedValuesBetweenSteps) {
    KeyRamp r;
    Frame f{0};
    r.apply(f, T0, 2, 2);  // 255 * 0.125 / 2 = 15.9375 per step
    for (int i = 1; i <= 3; ++i) {
        f = {255};
        r.apply(f, T0 + 0.125 * i, 2, 2);
    }
    EXPECT_DOUBLE_EQ(r.cur()[0], 47.8125);
    EXPECT_EQ(f, (Frame{48}));
}

TEST(ShapingKeyRamp, StartsOverAfterAGapALengthChangeOrTimeGoingBack) {
    struct Case {
        double t2;
        Frame second;
    };
    const Case cases[] = {
        {T0 + 0.625, {255}},     // gap above 0.5 s
        {T0 + 0.125, {255, 0}},  // another length
        {T0 - 0.125, {255}},     // time went back
    };
    for (const Case& c : cases) {
        KeyRamp r;
        Frame f{0};
        r.apply(f, T0, 1, 1);
        Frame g = c.second;
        r.apply(g, c.t2, 1, 1);
        EXPECT_EQ(g, c.second) << c.t2;
        EXPECT_EQ(r.cur().size(), c.second.size());
        EXPECT_EQ(r.cur()[0], 255);
        EXPECT_EQ(r.last(), c.t2);
    }
}

TEST(ShapingKeyRamp, BothTimesOffForgetsTheState) {
    KeyRamp r;
    Frame f{0};
    r.apply(f, T0, 1, 1);
    Frame g{255};
    r.apply(g, T0 + 0.125, 0.005, 0);
    EXPECT_EQ(g, (Frame{255}));
    EXPECT_TRUE(r.cur().empty());
    EXPECT_EQ(r.last(), T0);  // not a ramp or a restart
    // The next use starts over rather than ramping from the old state.
    Frame h{255};
    r.apply(h, T0 + 0.25, 1, 1);
    EXPECT_EQ(h, (Frame{255}));
}

}  // namespace
}  // namespace ovik
