// The preview of the F98's on-board modes: frame layout, brightness range,
// simulated presses, direction and speed, and a few values worked out by hand
// on a three-key layout.
#include "app/f98_preview.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace ovik {
namespace {

F98Onboard rec(int mode, bool colorful, int bright = 6, int speed = 4, int dir = 0) {
    F98Onboard r;
    r.mode = mode;
    r.colorful = colorful;
    r.bright = bright;
    r.speed = speed;
    r.dir = dir;
    return r;
}

// Three keys whose centres normalise to (0, 0), (0.5, 1) and (1, 0).
KeySlots threeKeys() {
    return {
        {5, "A", 4, {0, 0, 10, 10}}, {9, "B", 5, {50, 20, 10, 10}}, {40, "C", 6, {100, 0, 10, 10}}};
}

std::array<int, 3> at(const Frame& f, int slot) {
    return {f[size_t(slot) * 3], f[size_t(slot) * 3 + 1], f[size_t(slot) * 3 + 2]};
}

int maxChannel(const Frame& f) {
    return *std::max_element(f.begin(), f.end());
}

TEST(F98Sim, OnlyTheLayoutsSlotsAreWritten) {
    const Frame f = F98Sim::frame(rec(1, false), 0, threeKeys());
    ASSERT_EQ(f.size(), 384u);
    for (int s = 0; s < 128; ++s) {
        if (s == 5 || s == 9 || s == 40) {
            EXPECT_EQ(at(f, s), (std::array<int, 3>{255, 0, 0})) << s;
        } else {
            EXPECT_EQ(at(f, s), (std::array<int, 3>{0, 0, 0})) << s;
        }
    }
}

TEST(F98Sim, SingleColourWaveFollowsTheHuePosition) {
    // Scrolling at t = 0: U = x, so the middle key sits in the wave's trough
    // (0.15 of the colour) and both ends on its crest.
    const Frame f = F98Sim::frame(rec(10, false), 0, threeKeys());
    EXPECT_EQ(at(f, 5), (std::array<int, 3>{255, 0, 0}));
    EXPECT_EQ(at(f, 9), (std::array<int, 3>{38, 0, 0}));
    EXPECT_EQ(at(f, 40), (std::array<int, 3>{255, 0, 0}));
    // Static mode has no wave: the whole colour everywhere.
    const Frame still = F98Sim::frame(rec(1, false), 0, threeKeys());
    EXPECT_EQ(at(still, 9), (std::array<int, 3>{255, 0, 0}));
}

TEST(F98Sim, MulticolourHueMovesWithThePhase) {
    // Scrolling, speed 1: T = 0.57 t. At 0.35 T = 1/3 the left key's hue is
    // fract(-1/3) = 2/3, blue.
    const double t = (1.0 / 3.0) / 0.35 / 0.57;
    const auto left = at(F98Sim::frame(rec(10, true, 6, 1), t, threeKeys()), 5);
    EXPECT_LE(left[0], 1);
    EXPECT_LE(left[1], 1);
    EXPECT_EQ(left[2], 255);
}

TEST(F98Sim, ShuttleSweepStartsAtTheLeftEdge) {
    const Frame f = F98Sim::frame(rec(19, true), 0, threeKeys());
    EXPECT_EQ(at(f, 5), (std::array<int, 3>{255, 0, 0}));
    EXPECT_EQ(at(f, 40), (std::array<int, 3>{0, 0, 0}));
}

TEST(F98Sim, LedOffAndUnknownModesAreBlack) {
    for (int mode : {20, 0, 21, 99, -1}) {
        for (bool colorful : {true, false}) {
            const Frame f = F98Sim::frame(rec(mode, colorful), 3.7);
            EXPECT_EQ(maxChannel(f), 0) << mode << " " << colorful;
        }
    }
}

TEST(F98Sim, BrightnessOneCapsEveryChannelAndSixReachesFull) {
    for (int mode = 1; mode <= 19; ++mode) {
        for (double t : {0.0, 0.3, 1.7, 3.0, 5.1}) {
            for (bool colorful : {true, false}) {
                EXPECT_LE(maxChannel(F98Sim::frame(rec(mode, colorful, 1), t)), 95)
                    << mode << " at " << t;
            }
        }
    }
    EXPECT_EQ(maxChannel(F98Sim::frame(rec(1, true, 6), 0)), 255);
    EXPECT_EQ(maxChannel(F98Sim::frame(rec(1, false, 6), 0)), 255);
    // Levels beyond the panel's range are held to it.
    EXPECT_EQ(F98Sim::frame(rec(1, true, 40), 0), F98Sim::frame(rec(1, true, 6), 0));
    EXPECT_EQ(F98Sim::frame(rec(1, true, -2), 0), F98Sim::frame(rec(1, true, 1), 0));
}

TEST(F98Sim, FirstPressLightsOnlyItsKey) {
    const KeySlots& keys = F98Sim::keys();
    ASSERT_FALSE(keys.empty());
    const double z = std::sin(547.631) * 43758.5453;
    const size_t pressed =
        size_t(std::floor(double(keys.size()) * (z - std::floor(z)))) % keys.size();
    const Frame f = F98Sim::frame(rec(2, false), 0);
    for (size_t i = 0; i < keys.size(); ++i) {
        const auto c = at(f, int(keys[i].slot));
        if (keys[i].slot == keys[pressed].slot) {
            EXPECT_EQ(c, (std::array<int, 3>{255, 0, 0})) << keys[i].name;
        } else {
            EXPECT_EQ(c, (std::array<int, 3>{0, 0, 0})) << keys[i].name;
        }
    }
    // Mode 3 is its negative: the pressed key dark, the others lit.
    const Frame neg = F98Sim::frame(rec(3, false), 0);
    EXPECT_EQ(at(neg, int(keys[pressed].slot)), (std::array<int, 3>{0, 0, 0}));
    EXPECT_EQ(at(neg, int(keys[(pressed + 1) % keys.size()].slot)),
              (std::array<int, 3>{255, 0, 0}));
}

TEST(F98Sim, DirectionRunsPhasesBackwardsButNotPresses) {
    for (int mode : {4, 5, 6, 7, 8, 9, 10, 11, 12, 16, 17, 18, 19}) {
        EXPECT_EQ(F98Sim::frame(rec(mode, true, 6, 3, 1), 2.3),
                  F98Sim::frame(rec(mode, true, 6, 3, 0), -2.3))
            << mode;
        EXPECT_NE(F98Sim::frame(rec(mode, true, 6, 1), 2.3),
                  F98Sim::frame(rec(mode, true, 6, 6), 2.3))
            << "speed changes mode " << mode;
    }
    for (int mode : {2, 3, 13, 14, 15}) {
        const Frame base = F98Sim::frame(rec(mode, true, 6, 4, 0), 2.5);
        EXPECT_EQ(F98Sim::frame(rec(mode, true, 6, 4, 1), 2.5), base) << mode;
        EXPECT_EQ(F98Sim::frame(rec(mode, true, 6, 1, 0), 2.5), base) << mode;
    }
}

TEST(F98Sim, SameInputsSameFrame) {
    for (int mode = 1; mode <= 20; ++mode) {
        const F98Onboard r = rec(mode, mode % 2 == 0, 4, 5, mode % 3 == 0);
        EXPECT_EQ(F98Sim::frame(r, 4.4), F98Sim::frame(r, 4.4)) << mode;
    }
}

TEST(F98Sim, LayoutGeometryIsNormalised) {
    ASSERT_EQ(F98Sim::pos().size(), F98Sim::keys().size());
    double x0 = 1, x1 = 0, y0 = 1, y1 = 0;
    for (const auto& p : F98Sim::pos()) {
        x0 = std::min(x0, p.x), x1 = std::max(x1, p.x);
        y0 = std::min(y0, p.y), y1 = std::max(y1, p.y);
    }
    EXPECT_DOUBLE_EQ(x0, 0);
    EXPECT_DOUBLE_EQ(x1, 1);
    EXPECT_DOUBLE_EQ(y0, 0);
    EXPECT_DOUBLE_EQ(y1, 1);
    EXPECT_GT(F98Sim::aspect(), 1);
    // An empty layout gives a black frame rather than a fault.
    EXPECT_EQ(maxChannel(F98Sim::frame(rec(2, true), 1.0, {})), 0);
}

}  // namespace
}  // namespace ovik
