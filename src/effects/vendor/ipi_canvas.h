#pragma once

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <span>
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
// rounded, so the raster behaves as an 8-bit picture. The same result as
// std::round (sign of zero included), inline as it runs for every pixel an
// operation touches.
inline double roundStore(double v) {
    // Adding and taking away 2^52 rounds a magnitude below 2^52 to the
    // nearest whole number, halves to even; a half that went down is then
    // moved up. Magnitudes from 2^52 on are whole already. No branches, so
    // loops over a channel vectorise.
    constexpr double big = 4503599627370496.0;  // 2^52
    const double a = std::fabs(v);
    double t = (a + big) - big;
    t += (a - t == 0.5) ? 1.0 : 0.0;
    return std::copysign(a < big ? t : a, v);
}

// An 8-bit-per-channel picture held in doubles. Pixel (x, y), x from the
// left and y from the top, is entry y * W + x of each channel. Every value
// written is a whole number; additive writes never pass 255. Operations clip
// to the canvas themselves and visit only their clipped bounding box; none
// of them allocates.
//
// No operation reads a pixel other than the one it writes, so a canvas can be
// told to keep only some pixels (keepOnly): then r, g and b hold just those,
// in index order, every operation skips the others, and the kept pixels take
// exactly the values they would take on the full canvas.
class Canvas {
  public:
    // Per-column colour of a rectangle (the pixel column is passed in).
    using ColFn = std::function<Rgb(int)>;

    // Read freely. Code that writes them directly must store whole numbers
    // within 0..255, as the operations do with colours and opacities in range
    // (the canvas relies on that for its shortcuts).
    std::vector<double> r, g, b;

    // All black.
    Canvas();

    // Keeps only the listed pixels (indices y * W + x, ascending, no
    // repeats) from now on: entry k of each channel becomes pixels[k], and
    // every pixel is black again. Allocates; meant for set-up.
    void keepOnly(std::span<const int> pixels);
    // Where pixel i (y * W + x) lives in the channels, or -1 when the canvas
    // does not keep it.
    int64_t slot(int i) const;
    // Everything black again (the kept pixels stay kept).
    void clear();
    // Whether channel ch (0 r, 1 g, 2 b) is known to hold one value, to the
    // bit, in every entry (as after a fill, and while nothing changed it);
    // that value in v.
    bool uniform(size_t ch, double& v) const {
        v = same_[ch];
        return isSame_[ch];
    }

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
    // A stretch of kept pixels in one row: columns x0..x1 sit at channel
    // entries at..at + x1 - x0.
    struct Run {
        int x0 = 0, x1 = -1;
        size_t at = 0;
    };
    void blend(size_t i, const Rgb& c, double k, bool lighter);
    // Keeps track of whether every value is still known to lie in 0..255: it
    // does as long as every colour does and every opacity is within 0..1.
    void note(const Rgb& c, double a) {
        const bool ok = c.r >= 0 && c.r <= 255 && c.g >= 0 && c.g <= 255 && c.b >= 0 &&
                        c.b <= 255 && a >= 0 && a <= 1;
        inRange_ = inRange_ && ok;
    }

    // Whether channel ch holds the value same_[ch] (to the bit) in every
    // entry. Blending a whole number v with c = v plainly gives v again
    // (except for -0, which becomes +0), and additively too when v is +0;
    // such a channel is skipped.
    std::array<double, 3> same_{0, 0, 0};
    std::array<bool, 3> isSame_{true, true, true};
    bool unchanged(size_t ch, double c, bool lighter) const {
        const uint64_t bits = std::bit_cast<uint64_t>(c);
        return isSame_[ch] && bits == std::bit_cast<uint64_t>(same_[ch]) &&
               bits != std::bit_cast<uint64_t>(-0.0) && (!lighter || bits == 0);
    }

    // Whether a plain blend with colour value c and coverage k may take the
    // shorter exact rounding: every value and c within 0..255, k within
    // 0..1, neither c nor k -0.
    bool nearOk(double c, double k) const;

    bool inRange_ = true;  // every value known to lie in 0..255
    bool sparse_ = false;
    std::vector<Run> runs_;                  // row by row, left to right
    std::array<uint32_t, H + 1> rowRuns_{};  // row j's runs: rowRuns_[j]..rowRuns_[j + 1] - 1
    std::vector<int32_t> slots_;             // pixel index -> entry, -1 when not kept
    struct {
        int lo = 0, hi = H - 1;
    } keptRows_;  // the first and last row with kept pixels (lo > hi: none)

    // Calls fn(i0, i1, entry) for each stretch of kept pixels of row j in
    // columns lo..hi, left to right: columns i0..i1 sit at entry..entry +
    // i1 - i0.
    template <typename Fn>
    void eachInRow(int j, int lo, int hi, Fn&& fn);
    template <bool Lighter>
    void fillRectWith(double x0, double x1, double y0, double y1, const Rgb& c, double a,
                      const ColFn& col);
    template <bool Lighter>
    void fillCircleWith(double cx, double cy, double r, const Rgb& c);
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
