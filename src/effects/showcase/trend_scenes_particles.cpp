// Trend scenes: snowfall with a pile that melts, glowing orbs with tails and
// police lights.

#include <algorithm>
#include <cmath>

#include "effects/showcase/trend_scenes.h"

namespace ovik::TrendFx {

namespace {

// Turns a loop time and a point into a colour for three scenes. Snow and orbs work in two steps: a
// frame function places every moving centre for one t, then the field's call operator measures a
// point against those centres. A field therefore holds a single moment and has to be rebuilt when
// t changes. The police scene keeps no state and works everything out per point.
struct PathRow {
    double fx, px, fy, py;
};

constexpr std::array<PathRow, 3> orbPath{{{1, 0, 2, 0.4}, {-1, 2.1, 1, 1.7}, {1, 4.2, -2, 3.3}}};

constexpr Rgb kRed{1, 0.02, 0.04};
constexpr Rgb kBlue{0.05, 0.2, 1};

}  // namespace

const std::array<Rgb, 3>& orbCols() {
    static const std::array<Rgb, 3> cols{{{0, 0.8, 1}, {1, 0.1, 0.65}, {0.42, 0.24, 1}}};
    return cols;
}

SnowField snowFrame(double t, const TransFx::G& g) {
    SnowField f;
    f.g = g;
    // About one flake per 3.3 key units, rounded to nearest, with at least four: a width of 15
    // gives 5.
    f.n = std::max(4, static_cast<int>(std::floor(g.W / 3.3 + 0.5)));
    if (f.n > SnowField::kInline) {
        f.sxOut.resize(static_cast<std::size_t>(f.n));
        f.syOut.resize(static_cast<std::size_t>(f.n));
    }
    // The same test as in SnowField::sx and sy, so writer and reader pick the same storage. The
    // pointers stay local because they would not follow the field if it were copied.
    double* sx = f.n > SnowField::kInline ? f.sxOut.data() : f.sxIn.data();
    double* sy = f.n > SnowField::kInline ? f.syOut.data() : f.syIn.data();
    for (int i = 0; i < f.n; ++i) {
        const double di = i;
        sx[i] = g.x0 + (di + 0.5) * g.W / f.n + 0.7 * std::sin(2.3 * di + 3 * TAU * t / 14);
        // Multiples of 0.618 scatter the starting heights. Each flake falls twice per loop and
        // wraps 1.9 units outside the box, where its glow is down to about 2%.
        sy[i] = (g.y0 - 1.9) + fract(fract(0.618 * di + 0.31) + 2 * t / 14) * (g.H + 3.8);
    }
    f.fall = 1 - sm(8.6, 9.6, t) + sm(13, 14, t);
    f.melt = sm(9.8, 13.6, t);
    // Needs melt first. The depth peaks at 2.4 at t = 9, before melting starts at 9.8, and is back
    // to zero by 13.6, so the loop restarts on bare ground.
    f.depth = (1 - f.melt) * 2.4 * ss((t - 0.8) / 8.2);
    return f;
}

Rgb SnowField::operator()(double x, double y) const {
    double near = 0;
    for (int i = 0; i < n; ++i) {
        // The nearest flake wins; a sum would brighten the spots where flakes pass each other.
        near = std::max(near, std::exp(-(sq(x - sx(i)) + sq(y - sy(i))) / 0.9));
    }
    const double flake = std::min(1.3 * near, 1.0);

    const double bump =
        1 + 0.08 * std::sin(1.2 * (x - g.x0) + 2.0) + 0.16 * std::sin(0.5 * (x - g.x0) + 0.7);
    // How far the point lies below the surface of the pile; negative above it.
    const double e = depth * bump - (g.y1 - y);
    const double sd = sm(1.6, 0.1, e);
    // The first factor hides the pile at zero depth. Without it, e = 0 on the bottom edge would
    // still show half-covering snow.
    const double mask = sm(0, 0.3, depth) * sm(-0.35, 0.35, e);
    const double v = (y - g.y0) / g.H;
    const Rgb snow = sc(mix(mix({0.22, 0.45, 1}, {0.92, 0.96, 1}, sd), {0.12, 0.3, 1}, 0.6 * melt),
                        1 - 0.3 * melt);
    const Rgb sky{0.005 + 0.015 * v, 0.015 + 0.045 * v, 0.07 + 0.15 * v};
    const Rgb base = mix(sky, snow, mask);
    // Falling flakes hide inside the pile.
    const double fv = (1 - mask) * fall * flake;
    const Rgb flakeColour = sc(mix({0.25, 0.5, 1}, {0.92, 0.96, 1}, fv), fv);
    return mx(base, flakeColour);
}

OrbsField orbsFrame(double t, const TransFx::G& g) {
    OrbsField f;
    const double my = (g.y0 + g.y1) / 2;
    for (std::size_t i = 0; i < 3; ++i) {
        const PathRow& p = orbPath[i];
        for (int j = 0; j < OrbsField::kTrail; ++j) {
            const std::size_t at = i * OrbsField::kTrail + static_cast<std::size_t>(j);
            // Each sample shows the orb 0.09 s earlier, the last one 1.53 s behind. Negative times
            // at the loop start are fine because the path is periodic.
            const double o = (t - 0.09 * j) * TAU / 12;
            f.X[at] = g.cx + 0.37 * g.W * std::sin(p.fx * o + p.px);
            f.Y[at] = my + 0.3 * g.H * std::sin(p.fy * o + p.py);
            f.weight[at] = std::pow(0.9, j);
            // Divides a squared distance, so it acts as a squared size: 3.2 at the head, about 1.4
            // at the tail's end.
            f.radius[at] = 3.2 * (1 - j / 30.0);
        }
    }
    return f;
}

Rgb OrbsField::operator()(double x, double y) const {
    Rgb acc{0.006, 0.008, 0.03};
    for (std::size_t i = 0; i < 3; ++i) {
        const std::size_t first = i * kTrail;
        const double head = std::exp(-(sq(x - X[first]) + sq(1.15 * (y - Y[first]))));
        double m = 0;
        for (std::size_t at = first; at < first + kTrail; ++at) {
            const double d2 = sq(x - X[at]) + sq(1.15 * (y - Y[at]));
            // Taking the maximum keeps closely spaced samples from piling up into a bright streak;
            // only separate orbs add.
            m = std::max(m, std::exp(-d2 / radius[at]) * weight[at]);
        }
        // The head is whitened; the trail keeps the orb's colour.
        acc = add(acc, mix(orbCols()[i], WH, 0.3 * head), m);
    }
    return acc;
}

Rgb police(double t, double x, double y, const TransFx::G& g) {
    const double dx = TransFx::pt(g, x, y).dx;
    const double s = sm(-0.9, 0.9, dx);
    const Rgb base = mix(sc(kRed, 0.06), sc(kBlue, 0.07), s);
    double red = 0, blue = 0;
    if (t < 4) {
        const double f = fract(t);
        auto p = [](double z) { return std::exp(-sq(z / 0.075)); };
        // Two red pulses, then two blue ones, every second. The min trims the slight excess where
        // the tails of a pair overlap.
        red = (1 - s) * std::min(1.0, p(f - 0.2) + p(f - 0.41));
        blue = s * std::min(1.0, p(f - 0.62) + p(f - 0.83));
    } else {
        const double u = t - 4;
        // Zero at u = 0 and again from 3.95, so the change of phase and the loop point both meet
        // at the dim base.
        const double env = sm(0, 0.35, u) * (1 - sm(3.4, 3.95, u));
        const double a = TAU * u;
        const double w = 0.2 * g.W;
        const double b1 = std::exp(-sq((x - (g.cx + 0.4 * g.W * std::sin(a))) / w));
        const double b2 = std::exp(-sq((x - (g.cx - 0.4 * g.W * std::sin(a))) / w));
        // The beams swing in opposition once a second. Red is brightest at a = 0, when blue is
        // down to 0.3, and half a turn later they swap.
        red = env * b1 * (0.3 + 0.7 * (0.5 + 0.5 * std::cos(a)));
        blue = env * b2 * (0.3 + 0.7 * (0.5 - 0.5 * std::cos(a)));
    }
    return add(add(base, kRed, red), kBlue, blue);
}

}  // namespace ovik::TrendFx
