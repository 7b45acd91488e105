#include "effects/lake_palette.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>

#include "effects/frame_rules.h"
#include "effects/option_store.h"
#include "effects/option_table.h"

namespace ovik {

namespace {

constexpr double kTwoPi = 2 * std::numbers::pi;
constexpr uint32_t kP = 374761393u;

// m * P + add, wrapping at 32 bits (a negative add is its two's complement).
uint32_t seed(int64_t m, int64_t add = 0) {
    return static_cast<uint32_t>(static_cast<uint64_t>(m) * kP + static_cast<uint64_t>(add));
}

// The unit hash of a seed plus a salt, wrapping at 32 bits.
double H(uint32_t s, int64_t salt = 0) {
    return unitHash(s + static_cast<uint32_t>(static_cast<uint64_t>(salt)));
}

// floor(v) as an integer; 0 for values that are not finite or too large, so
// no conversion overflows (the water just stands still there).
int64_t floorInt(double v) {
    const double f = std::floor(v);
    if (!(f > -9.2e18 && f < 9.2e18)) return 0;
    return static_cast<int64_t>(f);
}

LakeVec unit(double x, double y, double z) {
    const double n = std::sqrt(x * x + y * y + z * z);
    return {x / n, y / n, z / n};
}

double dot(const LakeVec& a, const LakeVec& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// Kind 2: glints twinkling in a grid of jittered cells.
double glints(double x, double y, double t) {
    const double a = 15 * x, b = 4 * y;
    const int64_t ca = floorInt(a), cb = floorInt(b);
    double sumTD = 0, sumD = 0;
    for (int64_t ci = ca - 1; ci <= ca + 1; ++ci) {
        for (int64_t cj = cb - 1; cj <= cb + 1; ++cj) {
            const uint32_t s = seed(8 * ci + cj + 40);
            const double px = static_cast<double>(ci) + 0.5 * (H(s, -1224685173) - 0.5);
            const double py = static_cast<double>(cj) + 0.5 * (H(s, -556419910) - 0.5);
            const double d2 = (a - px) * (a - px) + (b - py) * (b - py);
            const double D = std::exp(-d2 / 0.605);
            const double T = std::pow(std::abs(std::sin(kTwoPi * H(s, 111845353) +
                                                        (0.8 + 1.6 * H(s, 780110616)) * 0.7 * t)),
                                      6);
            sumTD += T * D;
            sumD += D;
        }
    }
    if (!(sumD > 0)) return 0;
    return std::min(1.5 * sumTD / sumD, 1.0);
}

// Kind 3: rings spreading from raindrops, two drops a second.
double rainRings(double X, double y, double t) {
    const int64_t o = floorInt(2 * t);
    double sum = 0;
    for (int64_t n = o - 8; n <= o; ++n) {
        const uint32_t s = seed(n + 8, -18157085);
        const double birth = 0.5 * (static_cast<double>(n) + 0.4 * H(s, -1336530526));
        const double u = t - birth;
        if (!(u > 0 && u < 3.6)) continue;
        const double cx = 3.1 * H(s, -668265263), cy = H(s);
        const double B = std::hypot(X - cx, y - cy) - 0.72 * u;
        const double ring =
            std::exp(-B * B / 0.14) - 0.8 * std::exp(-(B + 0.38) * (B + 0.38) / 0.14);
        sum += std::pow(1 - u / 3.6, 1.2) * smooth(clamp01(u / 0.6)) * ring;
    }
    const double v = std::tanh(1.3 * sum);
    return v > 0 ? 0.3 + 0.7 * v : 0.3 + 0.3 * v;
}

// Kind 4: six long waves crossing.
double swell(double X, double y, double t) {
    double sum = 0;
    for (const LakeWave& w : lakeSwell()) sum += std::sin(w.kx * X + w.ky * y - w.w * t + w.p);
    return 0.5 + 0.5 * std::tanh(0.9 * sum / std::sqrt(3.0));
}

// Kind 5: bright and dark blobs popping up ten times a second.
double blobs(double X, double y, double t) {
    const int64_t o = floorInt(t / 0.1);
    double sum = 0;
    for (int64_t n = o - 5; n <= o + 5; ++n) {
        const uint32_t s = seed(n + 5, 1015779030);
        const double e = 0.1 * (static_cast<double>(n) + H(s, 1621906244));
        const double u = t - e;
        if (std::abs(u) > 0.6) continue;
        const double cx = 3.1 * H(s, -2004795789), cy = H(s, -1336530526);
        const double strength = H(s, -668265263) < 0.3 ? -0.45 : 0.3 * (0.6 + 0.4 * H(s));
        const double d2 = (X - cx) * (X - cx) + (y - cy) * (y - cy);
        sum += strength * std::exp(-u * u / 0.045) * std::exp(-d2 / 0.08);
    }
    return clamp01(0.62 + sum);
}

// Kind 8: sharp-crested rolling waves.
double crests(double X, double y, double t) {
    double sum = 0, amp = 0;
    for (const LakeWave& w : lakeGerstnerW()) {
        const double th = w.kx * X + w.ky * y - w.w * t + w.p;
        const double th1 = th - 0.75 * std::sin(th);
        const double th2 = th - 0.75 * std::sin(th1);
        const double th3 = th - 0.75 * std::sin(th2);
        sum += w.a * std::cos(th3);
        amp += w.a;
    }
    const double m = (sum / amp + 1) / 2;
    return std::pow(clamp01(m), 2.2);
}

// Kind 9: bright lines where two drifting cells meet.
double caustics(double X, double y, double t) {
    const double px = 2.2 * X, py = 2.2 * y;
    const int64_t fx = floorInt(px), fy = floorInt(py);
    double f1 = 9, f2 = 9;
    for (int64_t cm = fx - 1; cm <= fx + 1; ++cm) {
        for (int64_t cn = fy - 1; cn <= fy + 1; ++cn) {
            const uint32_t s = seed(7 * cm + 131 * cn + 500);
            const double r = 0.5 * H(s, 2033458841);
            const double qx = static_cast<double>(cm) + 0.5 +
                              0.35 * std::sin(kTwoPi * H(s, 696928315) + (r + 0.6) * t);
            const double qy = static_cast<double>(cn) + 0.5 +
                              0.35 * std::cos(kTwoPi * H(s, 1365193578) + (r + 0.5) * t);
            const double d = std::hypot(px - qx, py - qy);
            if (d < f1) {
                f2 = f1;
                f1 = d;
            } else if (d < f2) {
                f2 = d;
            }
        }
    }
    return std::exp(-(f2 - f1) * (f2 - f1) / 0.06);
}

// Any other kind: two octaves of slow value noise.
double slowNoise(double X, double y, double t) {
    const double q1 = lakeNoise(2.2 * X, 2.2 * y, 0.91 * t, 111);
    const double q2 = lakeNoise(2.1 * 2.2 * X + 5.3, 2.1 * 2.2 * y + 1.7, 1.4 * t, 121);
    return smooth(clamp01((0.65 * q1 + 0.35 * q2 - 0.42) / 0.3));
}

std::optional<std::string> monoOverride() {
    const char* v = std::getenv("FX_LAKE_MONO");
    if (!v) return std::nullopt;
    return std::string(v);
}

}  // namespace

const LakeVec& lakeSunL() {
    static const LakeVec v = unit(-1.2, -1.2, 1.1);
    return v;
}

const LakeVec& lakeSunH() {
    static const LakeVec v = [] {
        const LakeVec& l = lakeSunL();
        return unit(l.x, l.y, l.z + 1);
    }();
    return v;
}

const std::array<LakeWave, 3>& lakeLitWaves() {
    // Wave numbers 5, 6.5 and 8 in the directions 10, -60 and 130 degrees.
    static const std::array<LakeWave, 3> waves = {{
        {4.92403876506104, 0.8682408883346516, 1.8, 0, 0.12},
        {3.25, -5.629165124598851, 1.2, 1.7, 0.07},
        {-5.142300877492314, 6.128355544951824, 1.5, 4.1, 0.04},
    }};
    return waves;
}

const std::array<LakeWave, 3>& lakeGerstnerW() {
    // Wave numbers 5, 6.2 and 4.4 in the directions 0, 35 and -40 degrees.
    static const std::array<LakeWave, 3> waves = {{
        {5, 0, 1.9, 0, 1.0},
        {5.07874267459175, 3.5561739053764856, 1.6, 2.1, 0.45},
        {3.3705955497235034, -2.828265482620773, 1.3, 4.4, 0.35},
    }};
    return waves;
}

const std::array<LakeWave, 6>& lakeSwell() {
    static const std::array<LakeWave, 6> waves = [] {
        std::array<LakeWave, 6> out{};
        for (int64_t i = 0; i < 6; ++i) {
            const uint32_t s = seed(i);
            const double di = static_cast<double>(i);
            const double angle = kTwoPi * (di + 0.4 * H(s, 2123806905)) / 6;
            const double k = 5 + 3.5 * mod1(0.618 * di + 0.3 * H(s, -1502895128));
            out[static_cast<size_t>(i)] = {k * std::cos(angle), k * std::sin(angle),
                                           1.6 + 1.5 * mod1(0.382 * di + 0.3 * H(s, -834629865)),
                                           kTwoPi * H(s, -166364602), 0};
        }
        return out;
    }();
    return waves;
}

std::optional<Rgb> lakeMonoFrom(const std::optional<std::string>& override) {
    if (override) {
        if (*override == "off") return std::nullopt;
        return parseHex(*override);
    }
    if (optIs(oLakeCMode(), "1")) return optColor(oLakeColor());
    return std::nullopt;
}

std::optional<Rgb> lakeMono() {
    static const std::optional<std::string> override = monoOverride();
    return lakeMonoFrom(override);
}

Hsv lakePaletteStep(std::span<const Hsv> palette, double t) {
    if (palette.empty()) return {};
    const size_t n = palette.size();
    const double N = static_cast<double>(n);
    const double ph = t / 3.6;
    const double c = std::floor(ph);
    const double w = clamp01((ph - c - 0.82) / 0.18);
    const double pos = (c + smooth(w)) / N;
    // q lies in 0..N; a time that is not finite stands at the first colour.
    double q = N * mod1(pos);
    if (!std::isfinite(q)) q = 0;
    const double fq = std::floor(q);
    const size_t i = static_cast<size_t>(fq) % n;
    const size_t j = (i + 1) % n;
    const double f = q - fq;
    const Hsv& a = palette[i];
    const Hsv& b = palette[j];
    return {a.h + (mod1(b.h - a.h + 0.5) - 0.5) * f, a.s + (b.s - a.s) * f, a.v + (b.v - a.v) * f};
}

Rgb lakeColor(std::span<const Hsv> palette, double x, double y, double t, int64_t kind,
              const std::optional<Rgb>& single) {
    if (kind == 6 || kind == 7) {
        // A lit surface: the slope tilts the normal, which shades the water
        // and moves its hue a little; the sun adds a highlight.
        const LakeSlope g = lakeLitGrad(3.1 * x, y, t, kind);
        const double len = std::sqrt(g.gx * g.gx + g.gy * g.gy + 1);
        const LakeVec n{-g.gx / len, -g.gy / len, 1 / len};
        const double diff = std::max(0.0, dot(n, lakeSunL()));
        const double specular = std::pow(std::max(0.0, dot(n, lakeSunH())), 16);
        const double F = 0.25 * specular;
        const Hsv base = single ? lakeToHsv(*single) : lakePaletteStep(palette, t);
        const double G = 2 * (diff - 0.5439149940775637);  // zero on flat water
        const Rgb colour = hsv(base.h - 0.02 * G, base.s * (1 - 0.12 * G), base.v);
        const double L = std::pow(std::min(0.65 * diff + 0.15 + F, 1.0), 2.2);
        return {L * (F + colour.r * (1 - F)), L * (F + colour.g * (1 - F)),
                L * (F + colour.b * (1 - F))};
    }
    const double l0 = lakeLight(x, y, t, kind);
    const double l = kind == 5 ? l0 : lakeP0 + (1 - lakeP0) * l0;
    const double L = std::pow(l, 2.2);
    const double m = 0.08 * l0 * l0 * l0;  // whitens the brightest spots
    Rgb base;
    if (single) {
        base = *single;
    } else {
        const Hsv p = lakePaletteStep(palette, t);
        base = hsv(p.h, p.s, p.v);
    }
    return {L * (m + base.r * (1 - m)), L * (m + base.g * (1 - m)), L * (m + base.b * (1 - m))};
}

double lakeLight(double x, double y, double t, int64_t kind) {
    const double X = 3.1 * x;
    switch (kind) {
        case 2:
            return glints(x, y, t);
        case 3:
            return rainRings(X, y, t);
        case 4:
            return swell(X, y, t);
        case 5:
            return blobs(X, y, t);
        case 8:
            return crests(X, y, t);
        case 9:
            return caustics(X, y, t);
        default:
            return slowNoise(X, y, t);
    }
}

LakeSlope lakeLitGrad(double X, double y, double t, int64_t kind) {
    LakeSlope g;
    const double gain = kind == 7 ? 0.25 : 1;
    for (const LakeWave& w : lakeLitWaves()) {
        const double c = w.a * gain * std::cos(w.kx * X + w.ky * y - w.w * t + w.p);
        g.gx += c * w.kx;
        g.gy += c * w.ky;
    }
    if (kind != 7) return g;

    // Raindrops: short-lived rings on the surface.
    const int64_t h = floorInt(2 * t);
    for (int64_t n = h - 6; n <= h; ++n) {
        const uint32_t s = seed(n + 6);
        if (H(s, 355641919) >= 0.45) continue;  // no drop in this slot
        const double r = t - 0.5 * (static_cast<double>(n) + 0.6 * H(s, 1023907182));
        if (!(r > 0 && r < 3)) continue;
        const double vx = X - 3.1 * H(s, 1692172445);
        const double vy = y - H(s, -1934529588);
        const double d = std::hypot(vx, vy);
        if (d < 0.000001) continue;
        const double A = d - 0.72 * r;
        const double amp =
            smooth(clamp01(r / 0.3)) * 0.045 * std::exp(-r / 1.2) * std::exp(-A * A / 0.16);
        const double slope = amp * (std::cos(5.5 * A) * (-2 * A / 0.16) - 5.5 * std::sin(5.5 * A));
        g.gx += vx * slope / d;
        g.gy += vy * slope / d;
    }
    return g;
}

double lakeNoise(double x, double y, double z, int64_t seedValue) {
    const int64_t i = floorInt(x), j = floorInt(y), k = floorInt(z);
    const double fx = smooth(x - std::floor(x));
    const double fy = smooth(y - std::floor(y));
    const double fz = smooth(z - std::floor(z));
    auto corner = [seedValue](int64_t ci, int64_t cj, int64_t ck) {
        const int64_t K = (ci + 64) * 131 + (cj + 64) * 977 + seedValue;
        return unitHash(seed(K) + static_cast<uint32_t>(static_cast<uint64_t>(ck) * 668265263u));
    };
    auto lerp = [](double a, double b, double f) { return a + (b - a) * f; };
    auto alongX = [&](int64_t cj, int64_t ck) {
        return lerp(corner(i, cj, ck), corner(i + 1, cj, ck), fx);
    };
    auto alongY = [&](int64_t ck) { return lerp(alongX(j, ck), alongX(j + 1, ck), fy); };
    return lerp(alongY(k), alongY(k + 1), fz);
}

Hsv lakeToHsv(const Rgb& c) {
    return toHsv(c);
}

}  // namespace ovik
