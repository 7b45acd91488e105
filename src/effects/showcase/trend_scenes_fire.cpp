// Trend scenes: flames in three palettes, the flame eye and the radial
// spectrum.

#include <algorithm>
#include <cmath>

#include "effects/showcase/trend_scenes.h"

namespace ovik::TrendFx {

const std::array<Rgb, 5>& eyeRamp() {
    // From the centre of the eye outward: gold, orange, red, very dark red.
    static const std::array<Rgb, 5> stops{
        {{1, 0.88, 0.38}, {1, 0.55, 0.03}, {0.95, 0.2, 0}, {0.4, 0.025, 0}, {0.16, 0.008, 0}}};
    return stops;
}

const std::vector<FirePal>& firePals() {
    static const std::vector<FirePal> pals{
        {"蓝焰",
         {{0, 0, 0},
          {0, 0.02, 0.22},
          {0.02, 0.2, 0.9},
          {0.2, 0.65, 1},
          {0.75, 0.95, 1},
          {1, 1, 1}}},
        {"紫焰",
         {{0, 0, 0},
          {0.16, 0, 0.24},
          {0.55, 0.04, 0.85},
          {1, 0.28, 0.85},
          {1, 0.75, 1},
          {1, 1, 1}}},
        {"绿焰",
         {{0, 0, 0},
          {0, 0.18, 0.03},
          {0.08, 0.7, 0.08},
          {0.55, 1, 0.15},
          {0.95, 1, 0.6},
          {1, 1, 1}}},
    };
    return pals;
}

Rgb flame(double t, double x, double y, const TransFx::G& g, std::span<const Rgb> stops) {
    const double nx = (x - g.x0) / g.W;
    const double v = (g.y1 - y) / g.H;
    const double phi = TAU * t / 12;
    // About three tongues across the width, swaying and bobbing.
    const double hgt =
        0.34 + 0.42 * (0.5 + 0.5 * std::cos(TAU * 3.2 * nx + 1.1 * std::sin(3 * phi + 2.5 * nx))) +
        0.07 * std::sin(4 * phi + 4 * nx);
    const double f = std::pow(clamp(1 - v / hgt), 0.75);
    // The flicker travels upward; I stays at most 0.8, so the white end of
    // a palette never shows.
    const double I = 0.8 * f * (0.88 + 0.12 * std::sin(TAU * 1.2 * v - 6 * phi));
    return ramp(stops, I);
}

Rgb eye(double t, double x, double y, const TransFx::G& g, const Aud& aud) {
    const double bass = aud.bass;
    const TransFx::P p = TransFx::pt(g, x, y);
    const double dx = p.dx, dy = p.dy;

    // The lids: an almond where L < 1.
    const double u = dx / (0.46 * g.W);
    const double v = dy / (0.62 * g.H);
    const double q = 1 - u * u;
    const double L = q > 0.001 ? std::abs(v) / q : 9;

    // A glance to the left, later one to the right.
    const double look =
        ss((t - 3.6) / 0.8) - ss((t - 2.4) / 0.8) + ss((t - 5.3) / 0.8) - ss((t - 6.5) / 0.8);
    const double sx = dx - 0.09 * g.W * look;
    const double rr = std::hypot(sx, dy) / (0.5 * g.H);
    const Rgb iris = ramp(eyeRamp(), rr / 1.9);

    // A vertical slit that widens with the bass and tapers to its tips.
    const double k = std::max(0.0, 1 - sq(dy / (0.48 * g.H)));
    const double pupil =
        k > 0 ? sm(1.25, 0.8, std::abs(sx) / (std::sqrt(k) * (0.45 + 0.54 * bass) + 0.001)) : 0;

    const double lid = q > 0.02 ? std::exp(-sq((L - 1) / 0.26)) : 0;
    const double ringF = 1 - 0.35 * std::exp(-sq((rr - 1.08) / 0.16));
    const double eyeMask = sm(1.02, 0.86, L);
    const double irisMask = sm(1.06, 0.9, rr);

    Rgb c = sc(iris, eyeMask * ringF * (1 - pupil * irisMask));
    c = mx(c, sc({1, 0.45, 0.02}, lid));
    const double aura =
        0.14 * (1 - eyeMask) * std::exp(-2.2 * std::max(std::hypot(u, 0.8 * v) - 0.8, 0.0));
    c = mx(c, sc({1, 0.12, 0}, aura));
    return sc(c, 0.82 + 0.28 * bass);
}

Rgb rays(double t, double x, double y, const TransFx::G& g, const Aud& aud) {
    const TransFx::P p = TransFx::pt(g, x, y);
    const double ex = p.dx / (0.5 * g.W);
    const double ey = p.dy / (0.55 * g.H);
    const double ang = std::atan2(ey, ex) / TAU;

    const double s = fract(ang + t / 16) * 8;
    // fract of a tiny negative number can round up to 1; the last ray
    // takes that point rather than reading past the 16 bands.
    const int k = std::clamp(static_cast<int>(std::floor(s)), 0, 7);
    const double lvl = aud.b(2 * k) + aud.b(2 * k + 1);
    const double v = 0.3 * lvl;

    const double off = std::abs(s - k - 0.5);
    const double rad = std::hypot(ex, ey);
    const double len = 0.55 + 1.6 * v;
    const double beam = sm(0.44, 0.16, off) * sm(len + 0.1, len - 0.25, rad);

    // The hue is fixed in space: cyan to the right, magenta to the left.
    const double h = 0.5 - 0.5 * std::cos(TAU * ang);
    const Rgb colour = sc(mix({0, 0.78, 1}, {1, 0.08, 0.72}, h), 0.04 + 0.96 * beam);
    const double core = std::exp(-sq(rad / 0.3)) * (0.35 + 0.65 * aud.bass);
    return mx(colour, sc({0.9, 0.75, 1}, core));
}

}  // namespace ovik::TrendFx
