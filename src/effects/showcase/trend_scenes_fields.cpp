// Trend scenes: the lofi and watercolour colour fields, the synthwave sunset,
// the tunnel and the bouncing balls.

#include <cmath>

#include "effects/showcase/trend_scenes.h"

namespace ovik::TrendFx {

namespace {

// A blob's path: x frequency, x phase, y frequency, y phase (whole
// frequencies, so every path closes with the loop).
struct PathRow {
    double fx, px, fy, py;
};

// The x phases sit about a third of a turn apart, which spreads the blobs out, and a negative
// frequency runs that axis backwards.
constexpr std::array<PathRow, 3> lofiPath{{{1, 0, 1, 1.2}, {1, 2.1, -1, 0.3}, {-1, 4.2, 1, 2.4}}};
// The second row completes two vertical swings for one horizontal swing, so that patch follows a
// different curve from the others.
constexpr std::array<PathRow, 3> wcPath{{{1, 3.6, 1, 0.3}, {1, 1.2, 2, 3.9}, {1, 5.6, -1, 2.0}}};

double midY(const TransFx::G& g) {
    return (g.y0 + g.y1) / 2;
}

// Triangle wave 0 -> 1 -> 0 over one unit of p.
double tri(double p) {
    // fract makes the wave repeat for p beyond 1: p = 0.25 gives 0.5, p = 0.5 gives 1 and p = 0.75
    // gives 0.5 again.
    return 1 - std::abs(1 - 2 * fract(p));
}

}  // namespace

const std::array<Lab, 3>& lofiLabs() {
    // Converted on the first call and kept, so no key repeats the conversion. Entry i is weighted
    // by the blob on row i of lofiPath, so the two orders belong together.
    static const std::array<Lab, 3> labs{toLab({0.95, 0.52, 0.64}), toLab({0.64, 0.58, 0.96}),
                                         toLab({0.52, 0.78, 0.92})};
    return labs;
}

const std::array<Lab, 3>& wcLabs() {
    static const std::array<Lab, 3> labs{toLab({1.0, 0.26, 0.55}), toLab({1.0, 0.6, 0.18}),
                                         toLab({0.5, 0.3, 1.0})};
    return labs;
}

const std::array<Rgb, 3>& sunRamp() {
    static const std::array<Rgb, 3> stops{{{1, 0.1, 0.5}, {1, 0.42, 0.15}, {1, 0.82, 0.22}}};
    return stops;
}

const std::array<Rgb, 2>& ballCols() {
    static const std::array<Rgb, 2> cols{{{1, 0.5, 0.06}, {0.05, 0.72, 1}}};
    return cols;
}

LofiField lofiFrame(double t, const TransFx::G& g) {
    LofiField f;
    const double tau = TAU * t / 40;
    for (std::size_t i = 0; i < 3; ++i) {
        const PathRow& p = lofiPath[i];
        f.bx[i] = g.cx + 0.34 * g.W * std::sin(p.fx * tau + p.px);
        f.by[i] = midY(g) + 0.3 * g.H * std::sin(p.fy * tau + p.py);
    }
    f.s = 0.32 * g.W;
    return f;
}

Rgb LofiField::operator()(double x, double y) const {
    std::array<double, 3> w{};
    for (std::size_t i = 0; i < 3; ++i) {
        // The factor 1.3 flattens the blob. Squaring q below narrows it: at a horizontal distance
        // of s, q is 0.37 but the weight only 0.14.
        const double q = std::exp(-(sq(x - bx[i]) + sq(1.3 * (y - by[i]))) / (s * s));
        w[i] = q * q;
    }
    return sc(labMix3(lofiLabs(), w[0], w[1], w[2], 0.6), 0.62);
}

WatercolorField watercolorFrame(double t, const TransFx::G& g) {
    WatercolorField f;
    // 0.0625 is 1/16, one full turn per loop. The warp in the point function uses tau with whole
    // multiples too, so it closes at the same moment.
    f.tau = TAU * t * 0.0625;
    for (std::size_t i = 0; i < 3; ++i) {
        const PathRow& p = wcPath[i];
        f.bx[i] = g.cx + 0.32 * g.W * std::sin(p.fx * f.tau + p.px);
        f.by[i] = midY(g) + 0.35 * g.H * std::sin(p.fy * f.tau + p.py);
    }
    f.s = 0.3 * g.W;
    return f;
}

Rgb WatercolorField::operator()(double x, double y) const {
    const double wx = x + 1.5 * std::sin(0.33 * y + tau);
    // Both offsets read the unwarped x and y; feeding wx in here would change the shape of the
    // warp.
    const double wy = y + 0.7 * std::sin(0.28 * x - tau);
    std::array<double, 3> w{};
    for (std::size_t i = 0; i < 3; ++i) {
        const double q = std::exp(-(sq(wx - bx[i]) + sq(1.6 * (wy - by[i]))) / (s * s));
        w[i] = q * q;
    }
    return sc(labMix3(wcLabs(), w[0], w[1], w[2], 1), 0.92);
}

namespace {

// The grid below the horizon, at depth d under it.
Rgb synthGround(double t, double d) {
    // Perspective: z shrinks as d grows, so a line of constant phase moves down the board as t
    // rises. Over 8 s the term 0.5 * t adds four whole lines, which closes the loop.
    const double z = 2.4 / (d + 0.45);
    // This is the size of dz/dd. Dividing the phase distance by it turns it into key units, so
    // lines keep a similar thickness at every depth. At d = 0 it is about 11.9, which merges the
    // lines into an even glow instead of flicker.
    const double w = 2.4 / sq(d + 0.45);
    const double q = fract(0.5 * t + z);
    const double line =
        std::exp(-sq(std::min(q, 1 - q) / w / 0.42)) * (0.35 + 0.65 * sm(0.2, 2.2, d));
    const Rgb base = mix({0.28, 0.02, 0.32}, {0.03, 0, 0.07}, sm(0, 2.2, d));
    return mx(base, sc({1, 0.08, 0.68}, line));
}

}  // namespace

SynthwaveField synthwaveFrame(double t, const TransFx::G& g) {
    SynthwaveField f;
    f.t = t;
    f.g = g;
    return f;
}

Rgb SynthwaveField::operator()(double x, double y) const {
    // Must stay the same formula as in synthwave, or points near the horizon would take the wrong
    // branch.
    const double hz = g.y0 + 0.5 * g.H;
    if (y < hz) return synthwave(t, x, y, g);
    for (std::size_t i = 0; i < ys_.size(); ++i) {
        // Exact comparison is enough, since a repeated height arrives as the identical value. The
        // starting value -1e300 matches no key.
        if (ys_[i] == y) return ground_[i];
    }
    const Rgb c = synthGround(t, y - hz);
    ys_[next_] = y;
    ground_[next_] = c;
    // Replaces the oldest entry. With heights asked in the cycle a, b, c, a, b, c, two slots would
    // miss every time; three hit from the second column on.
    next_ = (next_ + 1) % ys_.size();
    return c;
}

Rgb synthwave(double t, double x, double y, const TransFx::G& g) {
    const double hz = g.y0 + 0.5 * g.H;
    if (y < hz) {
        const double dx = TransFx::pt(g, x, y).dx;
        const double hh = hz - y;
        // The radius is slightly more than the height of the sky, so the top edge just crops the
        // sun. Halving dx below makes the disc twice as wide as it is tall.
        const double Rs = 1.05 * (hz - g.y0);
        const double rr = std::hypot(0.5 * dx, hh);
        const double u = clamp(hh / Rs);
        const double v = clamp(hh / (hz - g.y0));
        const Rgb sky = mix({0.22, 0.02, 0.3}, {0.03, 0.005, 0.1}, v);
        const double disc = sm(Rs + 0.45, Rs - 0.45, rr);
        // Distance from the middle of a stripe. The phase gains two whole stripes in 8 s, and the
        // stripes slide down towards the horizon.
        const double band = std::abs(fract(0.25 * t + 2 * u) - 0.5);
        // The first factor confines the gaps to the lower part of the sun: full up to u = 0.38,
        // gone from 0.62.
        const double cut = sm(0.62, 0.38, u) * sm(0.16, 0.07, band);
        const Rgb sun = ramp(sunRamp(), u);
        const Rgb c = mix(sky, sun, disc * (1 - 0.9 * cut));
        const double glow = 0.3 * std::exp(-std::max(rr - Rs, 0.0) / 1.3);
        return add(c, {1, 0.1, 0.55}, (1 - disc) * glow);
    }
    return synthGround(t, y - hz);
}

Rgb tunnel(double t, double x, double y, const TransFx::G& g) {
    const TransFx::P p = TransFx::pt(g, x, y);
    const double u = std::abs(p.dx / (0.5 * g.W));
    const double v = std::abs(p.dy / (0.55 * g.H));
    // The fourth-power norm gives rounded squares: u = v = 0.5 yields 0.59, where a circle would
    // yield 0.71.
    const double d = std::pow(sq(u) * sq(u) + sq(v) * sq(v), 0.25);
    // The 0.03 keeps the logarithm finite at the centre. Logarithmic spacing makes each ring about
    // 2.2 times as large as the one inside it.
    const double Lg = std::log(d + 0.03);
    const double ring =
        std::pow(std::max(0.0, 0.5 + 0.5 * std::cos(TAU * (0.8 * t - 1.3 * Lg))), 2.2);
    const double w = 0.5 - 0.5 * std::cos(TAU * (t / 10 - 0.3 * Lg));
    const Rgb colour = mix({0, 0.75, 1}, {1, 0.08, 0.8}, w);
    const double k = sm(0.03, 0.32, d) * (0.05 + 0.95 * ring) * (0.35 + 0.65 * sm(0.05, 0.85, d));
    return sc(colour, k);
}

BallsField ballsFrame(double t, const TransFx::G& g) {
    BallsField f;
    f.g = g;
    const double hgt = g.H - 1.5;
    const double floorY = g.y1 - 0.9;
    const double left = g.x0 + 1.2;
    const double span = (g.x1 - 1.2) - left;
    // Bounces of 1.5 s and 2 s fit 8 and 6 times into the 12 s loop, so both balls end where they
    // began.
    const std::array<double, 2> ph{fract(t / 1.5), fract(0.5 * t)};
    const std::array<double, 2> lift{1, 0.85};
    const std::array<double, 2> across{tri(t / 12), tri(2 * t / 12 + 0.37)};
    for (std::size_t i = 0; i < 2; ++i) {
        const double p = ph[i];
        // A parabola that is zero at p = 0 and p = 1 and reaches lift * hgt at p = 0.5; y grows
        // downwards, hence the minus.
        f.by[i] = floorY - lift[i] * 4 * hgt * p * (1 - p);
        f.bx[i] = left + across[i] * span;
        // Distance to the nearest landing in units of 0.05 phase. At p = 0.05, squash is 0.37, so
        // the ball is 1.13 wide and 0.89 tall.
        const double m = std::min(p, 1 - p) / 0.05;
        const double squash = std::exp(-m * m);
        f.sx[i] = 1 + 0.35 * squash;
        f.sy[i] = 1 - 0.3 * squash;
        // Flares quickly just before a landing and fades more slowly after it. Both ends of the
        // phase give 1, so the wrap causes no jump.
        f.glow[i] = std::max(std::exp(-(1 - p) / 0.1), std::exp(-p / 0.28));
    }
    return f;
}

Rgb BallsField::operator()(double x, double y) const {
    const double fa = sm(g.y1 - 1.8, g.y1 - 0.4, y);
    const double fk = 0.5 * sm(g.y1 - 1.4, g.y1, y);
    Rgb c = add({0.01, 0.006, 0.03}, {0.06, 0.03, 0.12}, fk);
    for (std::size_t i = 0; i < 2; ++i) {
        const Rgb& C = ballCols()[i];
        const double refl = 0.85 * glow[i] * fa * std::exp(-sq((x - bx[i]) / 4.2));
        // The centre drops as the ball flattens, by 0.09 at full squash, which keeps its underside
        // near the floor.
        const double e = 1.1 * ((y - by[i]) - 0.3 * (1 - sy[i])) / sy[i];
        const double d2 = sq((x - bx[i]) / sx[i]) + e * e;
        const double hl = 0.35 * std::exp(-2 * d2);
        // The 1.35 cut off at 1 gives a solid middle out to d2 of about 0.84 before the edge
        // softens.
        const double core = std::min(1.35 * std::exp(-d2 / 2.8), 1.0);
        c = add(mx(c, sc(mix(C, WH, hl), core)), C, refl);
    }
    return c;
}

}  // namespace ovik::TrendFx
