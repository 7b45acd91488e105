#pragma once

#include <array>
#include <cstdint>

#include "effects/grid_sim.h"
#include "effects/reactive_effect.h"
#include "effects/rgb.h"

namespace ovik {

// Common ground of the extra showcase looks (game of life, hourglass,
// scrolling text, metaballs, hyperspace, music puddles): the same 6 x 19 key
// grid as the grid games, the same fixed-step simulation and random
// generator, and a few colour helpers. Extends the ExtraCore helpers of
// reactive_effect.h (cmax, sc, fmodP).
namespace ExtraCore {

inline constexpr int C = FcGrid::C;
inline constexpr int R = FcGrid::R;
// Width over height of the 655 x 240 key-map canvas: x positions (0..1) are
// multiplied by it so that distances across and down the board compare.
inline constexpr double A = 655.0 / 240.0;

// The cellular simulations step and draw exactly like the grid games, so
// they share the base (its generator is the one the subclasses use, each
// seeding it with its own state).
using Sim = GridSim;
using Rand = FcRand;

// A stateless random value 0..1 of two integers (an object and a channel).
double hash(int64_t a, int64_t b);
// HSV to RGB: hue in turns (wrapped), saturation and value limited to 0..1.
Rgb hue(double h, double s = 1, double v = 1);
// Smoothstep of x between the edges a and b.
double sm(double a, double b, double x);
// Each channel limited to 0..1.
Rgb clip(const Rgb& c);
// An all-black grid.
Grid blank();

}  // namespace ExtraCore

}  // namespace ovik
