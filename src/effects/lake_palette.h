#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "effects/color_routines.h"
#include "effects/rgb.h"

namespace ovik {

// The lake looks paint the keyboard as water: a light field (glints, rain
// rings, swell, popping blobs, rolling crests, caustic cells or slow noise)
// coloured from a palette that changes every few seconds, or a lit surface
// with a sun highlight and raindrops. Per key, per frame, on any player
// thread; pure apart from two options and one environment value, and nothing
// allocates.
//
// x and y are 0..1 across and down the keyboard; the water is 3.1 units wide
// and 1 high, so X = 3.1 x. Kinds: 2 glints, 3 rain rings, 4 swell, 5 popping
// blobs, 6 lit surface, 7 lit surface with raindrops, 8 rolling crests,
// 9 caustic cells, any other slow noise.

// One travelling wave: wave vector, angular speed, phase, amplitude.
struct LakeWave {
    double kx = 0, ky = 0, w = 0, p = 0, a = 0;
};

// The light floor before gamma: 0.12^(1 / 2.2).
inline constexpr double lakeP0 = 0.38145737946105673;
// The direction of the sun and the highlight half-vector.
struct LakeVec {
    double x = 0, y = 0, z = 0;
};
const LakeVec& lakeSunL();
const LakeVec& lakeSunH();
// The ripples of the lit surface, the rolling crests and the swell (the swell
// has no amplitude).
const std::array<LakeWave, 3>& lakeLitWaves();
const std::array<LakeWave, 3>& lakeGerstnerW();
const std::array<LakeWave, 6>& lakeSwell();

// The single colour the lake looks use instead of their palette, if any: the
// "FX_LAKE_MONO" developer override (read once per process; "off" for none,
// else a colour text) when it is set, else "lights.lake.color" while
// "lights.lake.cmode" is "1".
std::optional<Rgb> lakeMono();
// The same rule for a given override value (nullopt: not set).
std::optional<Rgb> lakeMonoFrom(const std::optional<std::string>& override);

// The colour of the water at a key.
Rgb lakeColor(std::span<const Hsv> palette, double x, double y, double t, int64_t kind,
              const std::optional<Rgb>& single);

// The palette colour at time t: each colour holds for 82 % of a 3.6 s step
// and eases into the next over the rest, the hue the shorter way.
Hsv lakePaletteStep(std::span<const Hsv> palette, double t);

// The light of the water, 0..1.
double lakeLight(double x, double y, double t, int64_t kind);

// The slope (gx, gy) of the lit surface at (X, y).
struct LakeSlope {
    double gx = 0, gy = 0;
};
LakeSlope lakeLitGrad(double X, double y, double t, int64_t kind);

// Smooth value noise on the integer lattice, 0..1; at lattice points it is
// the corner value.
double lakeNoise(double x, double y, double z, int64_t seed);

// RGB to (hue in turns, saturation, value), as toHsv.
Hsv lakeToHsv(const Rgb& c);

}  // namespace ovik
