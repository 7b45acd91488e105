#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "effects/rgb.h"

namespace ovik {

// The IPI-style effect core: simulations draw into a small 320 x 180 raster
// with a handful of operations, and every key then shows the colour found
// under it. This file holds the raster and the core's small helpers; the key
// sampling map and the music analysis are in ipi_stage.h, the simulations in
// ipi_sims.h, the runner and the effect list in ipi_effects.h.
//
// Colours inside the core are Rgb triples on the 0..255 scale (Rgb itself
// does not clamp); only what leaves the core towards a frame is 0..1.
namespace IpiCore {

inline constexpr int W = 320;  // canvas width, pixels
inline constexpr int H = 180;  // canvas height, pixels

// Halves away from zero (2.5 -> 3, -2.5 -> -3): how every stored value is
// rounded, so the raster behaves as an 8-bit picture.
double roundStore(double v);

// An 8-bit-per-channel picture held in doubles. Pixel (x, y), x from the
// left and y from the top, is entry y * W + x of each channel. Every value
// written is a whole number; additive writes never pass 255. Operations clip
// to the canvas themselves and visit only their clipped bounding box; none
// of them allocates.
class Canvas {
  public:
    // Per-column colour of a rectangle (the pixel column is passed in).
    using ColFn = std::function<Rgb(int)>;

    std::vector<double> r, g, b;

    // All black.
    Canvas();

    // Blends pixel i (0..W*H-1) with coverage a: source-over, or additive
    // ("lighter") when asked.
    void put(int i, const Rgb& c, double a, bool lighter);
    // Source-over on every pixel: a = 1 fills, a < 1 pulls every pixel that
    // fraction of the way towards c (fading trails).
    void fillAll(const Rgb& c, double a = 1);
    // An axis-aligned rectangle with fractional edges (negative sizes
    // allowed); edge pixels are blended by the share of them inside. `col`,
    // when set, gives the colour per pixel column instead of c.
    void fillRect(double x, double y, double w, double h, const Rgb& c, double a = 1,
                  bool lighter = false, const ColFn& col = {});
    // The outline of a rectangle, line width lw centred on its edges; solid
    // when the line is wider than the rectangle.
    void strokeRect(double x, double y, double w, double h, double lw, const Rgb& c, double a);
    // A disc, solid up to r - 0.5 and fading out over one pixel to r + 0.5.
    void fillCircle(double cx, double cy, double r, const Rgb& c, bool lighter);

  private:
    void blend(size_t i, const Rgb& c, double k, bool lighter);
};

// 0xRRGGBB to a 0..255 triple.
Rgb hex(int v);
// HSL to a 0..255 triple: hue in degrees (any value, wrapped), saturation and
// lightness in percent (limited to 0..100).
Rgb hsl(double h, double s, double l);

// xorshift64. Each simulation owns one with the fixed seed, so a simulation
// replays the same sequence after every restart.
struct Rng {
    static constexpr uint64_t seed = 0x9E3779B97F4A7C15ULL;
    uint64_t s = seed;
    // The next value in [0, 1).
    double next();
};

// A repeatable 0..1 for a pair of integers (taken modulo 2^32): the same key
// and event number always give the same value.
double hash(int64_t a, int64_t b);

}  // namespace IpiCore

}  // namespace ovik
