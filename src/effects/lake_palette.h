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

// The lit surface at one moment: what its slope needs that does not depend
// on the place (each wave's gain and time shift, the raindrops alive then).
// lakeLitGrad(X, y, t, kind) is LakeLit(t, kind).grad(X, y).
class LakeLit {
  public:
    LakeLit(double t, int64_t kind);
    LakeSlope grad(double X, double y) const;

  private:
    // A live raindrop: centre, ring radius and the ring's height before
    // the falloff across it.
    struct Drop {
        double cx = 0, cy = 0, radius = 0, amp = 0;
    };
    std::array<double, 3> gain_{}, shift_{};
    std::array<Drop, 7> drops_{};
    size_t dropCount_ = 0;
};

// One frame of a lake look. A frame colours every key from the same moment,
// so everything that does not depend on the key (the palette colour, the
// single-colour choice, wave shifts, the drops and glints alive, the cells'
// twinkle and drift) is worked out once here and each key pays only for its
// own terms; cells are worked out when a key first needs them.
// LakeFrame(palette, t, kind, single).color(x, y) is exactly
// lakeColor(palette, x, y, t, kind, single). Meant for the stack of one
// render call: it is neither shared nor kept.
class LakeFrame {
  public:
    LakeFrame(std::span<const Hsv> palette, double t, int64_t kind,
              const std::optional<Rgb>& single);
    LakeFrame(const LakeFrame&) = delete;
    LakeFrame& operator=(const LakeFrame&) = delete;

    // The colour of the water at a key (as lakeColor).
    Rgb color(double x, double y);
    // The light of the water at a key (as lakeLight).
    double light(double x, double y);

  private:
    // What a lattice cell contributes during this frame.
    struct Cell {
        double a, b, c;
    };
    // Cells inside this window are remembered for the frame; the K99 key box
    // and boards laid over it fall well inside.
    static constexpr int64_t kCol0 = -8, kCols = 32, kRow0 = -4, kRows = 12;
    struct Ring {
        double cx = 0, cy = 0, radius = 0, weight = 0;
    };
    struct Blob {
        double cx = 0, cy = 0, weight = 0;
    };

    Cell cell(int64_t col, int64_t row);
    Cell makeCell(int64_t col, int64_t row) const;
    double glints(double x, double y);
    double rainRings(double X, double y) const;
    double swell(double X, double y) const;
    double blobs(double X, double y) const;
    double crests(double X, double y) const;
    double caustics(double X, double y);
    double slowNoise(double X, double y) const;

    double t_;
    int64_t kind_;
    Hsv baseHsv_;  // the lit kinds' colour before shading
    Rgb base_;     // the other kinds' colour
    std::optional<LakeLit> lit_;
    std::array<double, 6> shift_{};  // w t of each swell or crest wave
    double ampSum_ = 0;              // the crests' total amplitude
    std::array<Ring, 9> rings_{};
    std::array<Blob, 11> blobs_{};
    size_t count_ = 0;  // live rings or blobs
    int64_t noiseK1_ = 0, noiseK2_ = 0;
    double noiseF1_ = 0, noiseF2_ = 0;
    std::array<bool, kCols * kRows> known_;
    std::array<Cell, kCols * kRows> cells_;
};

// RGB to (hue in turns, saturation, value), as toHsv.
Hsv lakeToHsv(const Rgb& c);

}  // namespace ovik
