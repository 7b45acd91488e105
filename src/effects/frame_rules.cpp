/*
 * Supplies the small pure calculations for hashing, press timing and colour folding. The fold
 * functions change the colour passed in, so a renderer calls them once per press on one running
 * colour.
 */
#include "effects/frame_rules.h"

#include <algorithm>
#include <cmath>

#include "effects/reactive_effect.h"

namespace ovik {

double unitHash(uint32_t u) {
    u ^= u >> 13;
    u *= 1274126177u;
    u ^= u >> 16;
    return static_cast<double>(u) / 4294967295.0;
}

double keyHash(int64_t a, int64_t b) {
    // Wrapping 64-bit products; only the low 32 bits of the sum go on.
    const uint64_t sum =
        static_cast<uint64_t>(a) * 374761393u + static_cast<uint64_t>(b) * 668265263u;
    return unitHash(static_cast<uint32_t>(sum));
}

int64_t scaledTime(double c, double time) {
    // The range test below is written as a negation so that not-a-number, which fails both
    // comparisons, also gives 0.
    const double v = std::trunc(c * time);
    // 2^63 itself does not fit; everything below it does.
    if (!(v > -9.2e18 && v < 9.2e18)) return 0;
    return static_cast<int64_t>(v);
}

double releaseDecay(const Press& p, double t, double s, double k) {
    if (!p.up) return 1.0;
    return std::exp(-k * s * (t - *p.up));
}

void foldMax(Rgb& colour, const Rgb& c) {
    colour.r = std::max(colour.r, c.r);
    colour.g = std::max(colour.g, c.g);
    colour.b = std::max(colour.b, c.b);
}

void foldWhite(Rgb& colour, double w) {
    colour.r = std::max(colour.r, w);
    colour.g = std::max(colour.g, w);
    colour.b = std::max(colour.b, w);
}

void foldMix(Rgb& colour, const Rgb& c) {
    colour = ReactiveEffect::mixKeep(colour, c);
}

double clamp01(double u) {
    if (u < 0) return 0;
    if (u > 1) return 1;
    return u;
}

// fmod keeps the sign of u, so -0.25 stays -0.25 and becomes 0.75 here, while 1.25 gives 0.25.
double mod1(double u) {
    const double r = std::fmod(u, 1.0);
    return r < 0 ? r + 1.0 : r;
}

}  // namespace ovik
