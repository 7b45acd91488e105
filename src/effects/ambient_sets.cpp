#include "effects/ambient_sets.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>

#include "effects/ambient_list.h"
#include "effects/color_routines.h"
#include "effects/custom_colors.h"
#include "effects/frame_rules.h"
#include "effects/gif_looks.h"

namespace ovik {

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kTwoPi = 2 * kPi;

double frac(double a) {
    return a - std::floor(a);
}

// a modulo m, in 0..m.
double mod(double a, double m) {
    return ExtraCore::fmodP(a, m);
}

double clamp01(double a) {
    return std::min(std::max(a, 0.0), 1.0);
}

// a truncated toward 0 (or rounded down) as an integer; 0 for a value that is
// not finite or does not fit, so no conversion overflows.
int64_t toInt(double a) {
    return a > -9.2e18 && a < 9.2e18 ? static_cast<int64_t>(a) : 0;
}
int64_t floorInt(double a) {
    return toInt(std::floor(a));
}

// The repeatable randomness of the looks: each use passes its own small
// constant as b.
double h(int64_t a, int64_t b) {
    return keyHash(a, b);
}

using Fn = AmbientFn;

// --- ambient1 -----------------------------------------------------------------

// A cyan bar sweeping left and right.
Rgb scanBar(double p, const KeySlot&, double x, double) {
    const double c = 0.5 + 0.55 * std::sin(1.5 * p);
    const double d = (x - c) / 0.07;
    return times(hsv(0.5 + 0.08 * std::sin(0.3 * p), 0.8, 1), std::exp(-d * d));
}

// Waves of magenta and cyan moving right.
Rgb neonGradient(double p, const KeySlot&, double x, double) {
    const double a = 0.5 + 0.5 * std::sin(4 * x - 1.2 * p);
    return {a, 0.9 * (1 - a) + 0.15 * a, 0.75 * a + (1 - a)};
}

// A blue drop down each of 22 columns at its own speed, sharp below and
// trailing above.
Rgb raindrops(double p, const KeySlot&, double x, double y) {
    const int64_t col = toInt(22 * x);
    const double q = mod(5 * h(col, 2) + (0.45 + 0.4 * h(col, 1)) * p, 1.6);
    const double d = q - 0.2 - y;
    const double g = d < 0 ? std::exp(40 * d) : std::exp(-9 * d);
    return {0.25 * g, 0.55 * g, g};
}

// Green code streams with pale heads.
Rgb codeRain(double p, const KeySlot&, double x, double y) {
    const int64_t col = toInt(22 * x);
    const double q = mod(7 * h(col, 4) + (0.5 + 0.6 * h(col, 3)) * p, 1.8);
    const double d = q - 0.3 - y;
    if (d < 0) return {};
    if (d < 0.08) return {0.75, 1, 0.75};
    const double g = std::exp(-5 * d);
    return {0, g, 0.15 * g};
}

// Every key twinkles in its own colour and rhythm.
Rgb starSky(double p, const KeySlot& key, double, double) {
    const int64_t k = key.slot;
    const double s = std::sin((0.6 + 1.2 * h(k, 5)) * p + 40 * h(k, 6));
    return times(hsv(h(k, 7), 0.55, 1), std::pow(std::max(s, 0.0), 14));
}

// Each key swells once every P seconds, in a new pastel hue each time.
Rgb macaronStars(double p, const KeySlot& key, double, double) {
    const int64_t k = key.slot;
    const double period = 2.6 + 2.4 * h(k, 81);
    const double w = 9 * h(k, 82) + p / period;
    const double n = std::floor(w);
    const double swell = std::pow(std::max(std::sin(kPi * (w - n)), 0.0), 0.7);
    return times(hsv(h(31 * k + toInt(n), 83), 0.42, 1), 0.12 + 0.88 * swell);
}

// Curtains of light; the colours come from the developer override or the
// board's colour list, else a green-to-violet ramp.
Rgb aurora(double p, const KeySlot&, double x, double y) {
    const double m = 0.5 + 0.5 * std::sin(2.5 * x - 0.25 * p);
    const std::shared_ptr<const Stops> stops = auroraStops();
    const Rgb c = stops && stops->size() >= 2 ? lineGrad(*stops, m) : hsv(0.33 + 0.42 * m, 0.85, 1);
    const double wave = 0.5 + 0.5 * std::sin(5.5 * x + 0.6 * p + 2.2 * std::sin(0.4 * p + 3 * y));
    return times(c, 0.08 + 0.92 * std::pow(wave, 1.8));
}

Rgb plasma(double p, const KeySlot&, double x, double y) {
    const double v = std::sin(9 * x + p) + std::sin(7 * y - 1.3 * p) +
                     std::sin(6 * (x + y) + 0.7 * p) +
                     std::sin(12 * std::hypot(x - 0.5, y - 0.5) - 1.1 * p);
    return hsv(0.5 + v / 8 + 0.04 * p, 1, 1);
}

Rgb oceanWaves(double p, const KeySlot&, double x, double y) {
    const double w = 0.5 + 0.5 * std::sin(8 * x - 1.6 * p + 1.5 * std::sin(p + 4 * y));
    return hsv(0.52 + 0.1 * w, 0.9, 0.2 + 0.8 * w);
}

// Flames rising from the bottom row, white-hot where they are strongest.
Rgb boardFire(double p, const KeySlot&, double x, double y) {
    const double n = 0.5 + 0.25 * std::sin(11 * x + 5 * y - 4.1 * p) +
                     0.25 * std::sin(19 * x + 5.5 * p + 2 * std::sin(2.7 * p + 7 * x));
    // Keys lie on the canvas, so y is not below 0; the guard keeps a stray
    // key from turning the power into not-a-number (drawn as full white).
    const double heat = (0.45 + 0.75 * n) * std::pow(std::max(y, 0.0), 1.4);
    const double g = clamp01(1.6 * heat - 0.35);
    return {std::min(1.8 * heat, 1.0), g * g, clamp01(2.2 * heat - 1.5)};
}

// The board beats red twice every 1.15 s, brightest in the middle.
Rgb heartbeat(double p, const KeySlot&, double x, double y) {
    const double q = frac(p / 1.15);
    const double b = std::min(std::exp(-(q - 0.08) * (q - 0.08) / 0.0018) +
                                  0.65 * std::exp(-(q - 0.27) * (q - 0.27) / 0.0018),
                              1.0);
    return {(1 - 0.9 * std::hypot(x - 0.5, 0.4 * (y - 0.5))) * b, 0, 0.08 * b};
}

// A meteor with a long tail crossing each of six rows from left to right.
Rgb meteors(double p, const KeySlot&, double x, double y) {
    const int64_t row = toInt(6 * y);
    const double q = mod(9 * h(row, 9) + (0.35 + 0.3 * h(row, 8)) * p, 2.2);
    const double d = q - 0.3 - x;
    const double g = d < 0 ? std::exp(60 * d) : std::exp(-7 * d);
    return times(hsv(h(row, 10), 0.4, 1), g);
}

// --- ambient2 -----------------------------------------------------------------

Rgb rainbowRain(double p, const KeySlot&, double x, double y) {
    const int64_t col = toInt(22 * x);
    const double q = mod(6 * h(col, 12) + (0.5 + 0.5 * h(col, 11)) * p, 1.6);
    const double d = q - 0.2 - y;
    const double g = d < 0 ? std::exp(40 * d) : std::exp(-6 * d);
    return times(hsv(static_cast<double>(col) / 22 + 0.05 * p, 1, 1), g);
}

// Coloured rings spreading from the centre.
Rgb centrePulse(double p, const KeySlot&, double x, double y) {
    const double r = std::hypot(x - 0.5, 0.37 * (y - 0.5));
    const double w = 0.5 + 0.5 * std::sin(16 * r - 3 * p);
    return times(hsv(0.8 * r - 0.1 * p, 0.9, 1), w * w * w);
}

// The two colours of a 20 x 6 chessboard light by turns, 0.9 s each; the
// hue steps every 1.8 s.
Rgb chessFlash(double p, const KeySlot&, double x, double y) {
    const int64_t k = toInt(20 * x) + toInt(6 * y);
    const double s = std::sin(kPi * mod(p / 0.9, 2));
    const bool odd = k % 2 != 0;
    const double a = odd ? std::max(-s, 0.0) : std::max(s, 0.0);
    const double hue = 0.13 * std::floor(p / 1.8) + (odd ? 0.5 : 0.0);
    return times(hsv(hue, 0.9, 1), 0.9 * a);
}

// Every key flickers like a candle.
Rgb candles(double p, const KeySlot& key, double, double) {
    const int64_t k = key.slot;
    const double l = 0.55 + 0.25 * std::sin((7 + 5 * h(k, 13)) * p + 20 * h(k, 14)) +
                     0.2 * std::sin((17 + 9 * h(k, 15)) * p);
    return {l, 0.42 * l, 0.08 * l};
}

// Bands from purple through pink and orange to yellow drifting upwards.
Rgb sunset(double p, const KeySlot&, double x, double y) {
    static constexpr std::array<Rgb, 5> T = {{{0.35, 0.05, 0.55},
                                              {0.95, 0.15, 0.35},
                                              {1, 0.45, 0.1},
                                              {1, 0.75, 0.2},
                                              {0.35, 0.05, 0.55}}};
    const double q = 4 * frac(0.9 * y + 0.15 * x - 0.05 * p);
    const int64_t i = std::clamp<int64_t>(floorInt(q), 0, 4);
    const Rgb& a = T[static_cast<size_t>(i)];
    const Rgb& b = T[static_cast<size_t>(std::min<int64_t>(i, 3) + 1)];
    const double f = q - static_cast<double>(i);
    return {a.r + (b.r - a.r) * f, a.g + (b.g - a.g) * f, a.b + (b.b - a.b) * f};
}

// A wavy magenta/teal split with a cyan scan line running downwards.
Rgb cyberpunk(double p, const KeySlot&, double x, double y) {
    const double s = mod(0.35 * p, 1.3);
    const double d = (y - s + 0.15) / 0.07;
    const double g = std::exp(-d * d);
    const double w = x + 0.2 * std::sin(5 * y + p);
    const Rgb base = w < 0.5 ? Rgb{0.5, 0, 0.35} : Rgb{0, 0.3, 0.45};
    return {std::min(base.r + 0.3 * g, 1.0), std::min(base.g + g, 1.0), std::min(base.b + g, 1.0)};
}

// Eight fireflies wandering and blinking.
Fn fireflies() {
    struct Fly {
        double x0, fx, y0, fy, b0, fb;
    };
    std::array<Fly, 8> flies{};
    for (int64_t i = 0; i < 8; ++i) {
        flies[static_cast<size_t>(i)] = {9 * h(i, 17), 0.21 + 0.2 * h(i, 16),
                                         9 * h(i, 19), 0.33 + 0.2 * h(i, 18),
                                         9 * h(i, 21), 0.8 + h(i, 20)};
    }
    return [flies](double p, const KeySlot&, double x, double y) {
        double v = 0;
        for (const Fly& f : flies) {
            const double xs = 0.5 + 0.45 * std::sin(f.x0 + f.fx * p);
            const double ys = 0.5 + 0.45 * std::sin(f.y0 + f.fy * p);
            const double on = std::max(std::sin(f.b0 + f.fb * p), 0.0);
            const double dy = 0.37 * (y - ys);
            const double g =
                (0.4 + 0.6 * on * on) * std::exp(-((x - xs) * (x - xs) + dy * dy) / 0.0025);
            v = std::max(v, g);
        }
        return Rgb{0.75 * v, v, 0.1 * v};
    };
}

// A pattern mirrored in both directions.
Rgb kaleidoscope(double p, const KeySlot&, double x, double y) {
    const double u = 2 * std::abs(x - 0.5);
    const double w = 0.74 * std::abs(y - 0.5);
    const double s =
        std::sin(9 * u + p) + std::sin(11 * w - 1.2 * p) + std::sin(7 * (u + w) + 0.6 * p);
    return hsv(s / 6 + 0.05 * p, 1, 0.35 + 0.65 * (0.5 + 0.5 * std::sin(2 * s)));
}

// A green sweep with a fading trail over faint range rings.
Rgb radar(double p, const KeySlot&, double x, double y) {
    const double dx = x - 0.5;
    const double dy = 0.37 * (y - 0.5);
    const double a = frac(std::atan2(dy, dx) / kTwoPi - 0.35 * p);
    const double trail = std::exp(-7 * a);
    const double r = frac(6 * std::hypot(dx, dy)) - 0.5;
    const double ring = std::exp(-r * r / 0.004);
    return {0, std::min(0.12 * ring + trail, 1.0), std::min(0.35 * trail, 1.0)};
}

// 20 bars bouncing like a spectrum analyser, green at the bottom, red at the
// top.
Rgb fakeSpectrum(double p, const KeySlot&, double x, double y) {
    const int64_t col = toInt(20 * x);
    const double level = 0.25 + 0.3 * (0.5 + 0.5 * std::sin((7 + 5 * h(col, 24)) * p)) +
                         0.4 * (0.5 + 0.5 * std::sin(9 * h(col, 23) + (3 + 4 * h(col, 22)) * p));
    if (level > 1 - y) return hsv(0.33 * y, 1, 1);
    return {};
}

// Random keys flash in random colours and fade, each 0.4 s window on its own.
Rgb colourSparks(double p, const KeySlot& key, double, double) {
    const int64_t k = key.slot;
    const double v = 2.5 * p + 97 * h(k, 25);
    const int64_t n = floorInt(v);
    if (h(k, n) < 0.18) return times(hsv(h(k, n + 1), 1, 1), std::exp(-4 * frac(v)));
    return {};
}

// Ripples from two sources interfering.
Rgb interference(double p, const KeySlot&, double x, double y) {
    const double dy = 0.37 * (y - 0.5);
    const double s1 = std::sin(40 * std::hypot(x - 0.25, dy) - 3 * p);
    const double s2 = std::sin(40 * std::hypot(x - 0.75, dy) - 3 * p);
    const double q = (s1 + s2 + 2) / 4;
    const double w = q * q;
    return {0.2 * w, 0.6 * w, 0.15 + 0.85 * w};
}

// Five glowing blobs wandering through dark lava.
Rgb lava(double p, const KeySlot&, double x, double y) {
    struct Blob {
        double fx, px, fy, py;
    };
    static constexpr std::array<Blob, 5> blobs = {{
        {0.27684419337353766, 4.831077911386052, 0.27064196339823354, 1.5485659319787672},
        {0.20937452136058698, 8.620795336929335, 0.31434738873838153, 4.590374594691762},
        {0.2563953434714105, 6.992251552173927, 0.255556855840971, 3.8947176397532965},
        {0.2967222536557173, 3.574691748613187, 0.24689503024492765, 0.12722412639465747},
        {0.29656792256202735, 1.526503021485755, 0.31248373054258616, 0.04892071174665371},
    }};
    double f = 0;
    for (const Blob& b : blobs) {
        const double bx = 0.5 + 0.42 * std::sin(b.fx * p + b.px);
        const double by = 0.5 + 0.45 * std::sin(b.fy * p + b.py);
        const double dy = 0.37 * (y - by);
        f += 0.012 / ((x - bx) * (x - bx) + dy * dy + 0.002);
    }
    const double v = std::min(f / 5, 1.0);
    return {0.25 + 0.75 * v, 0.55 * v * v, 0.2 * std::pow(v, 5)};
}

// Icy blue waves with sparkling keys.
Rgb iceCrystal(double p, const KeySlot& key, double x, double y) {
    const int64_t k = key.slot;
    const double w = 0.5 + 0.5 * std::sin(4 * x + 3 * y - 0.5 * p);
    const double s =
        std::pow(std::max(std::sin((1 + 1.5 * h(k, 30)) * p + 30 * h(k, 31)), 0.0), 20);
    return {std::min(0.05 + 0.1 * w + s, 1.0), std::min(0.25 + 0.25 * w + s, 1.0),
            std::min(0.55 + 0.35 * w + s, 1.0)};
}

// Pink, violet and cyan breaths rolling across the board from left to right.
Rgb neonBreath(double p, const KeySlot&, double x, double) {
    static constexpr std::array<Rgb, 3> N = {{{1, 0.1, 0.6}, {0.55, 0.2, 1}, {0.1, 0.9, 1}}};
    const double u = p / 2.4 - 0.35 * x;
    int64_t i = floorInt(u) % 3;
    if (i < 0) i += 3;
    const double s = std::sin(kPi * frac(u));
    return times(N[static_cast<size_t>(i)], s * s);
}

// --- ambient3 -----------------------------------------------------------------

// Three spiral arms.
Rgb whirlpool(double p, const KeySlot&, double x, double y) {
    const double dx = x - 0.5;
    const double dy = 0.37 * (y - 0.5);
    const double r = std::hypot(dx, dy);
    const double w = std::pow(0.5 + 0.5 * std::sin(3 * std::atan2(dy, dx) + 30 * r - 2 * p), 4);
    return times(hsv(1.5 * r - 0.08 * p, 0.9, 1), 0.95 * w);
}

// Slanted coloured and white stripes.
Rgb candyStripes(double p, const KeySlot&, double x, double y) {
    const double s = 5 * (x + 0.4 * y) - 0.6 * p;
    if (frac(s) < 0.5) return hsv(0.15 * std::floor(s), 0.75, 1);
    return {0.95, 0.95, 0.95};
}

// A green-to-red ramp rolling row by row, in clip coordinates.
Rgb rowByRow(double u, double v, double p) {
    const double q = frac(0.13 * u + 0.7 * v + p);
    return {q, 1 - q, 0.31};
}

// Coloured dots drifting to the right, bobbing up and down.
Fn polkaDots() {
    struct Dot {
        double x0, fx, y0, fy;
        Rgb c;
    };
    std::array<Dot, 7> dots{};
    for (int64_t i = 0; i < 7; ++i) {
        dots[static_cast<size_t>(i)] = {h(i, 32), 0.05 + 0.06 * h(i, 33), 9 * h(i, 35),
                                        0.3 + 0.3 * h(i, 34), hsv(h(i, 36), 0.8, 1)};
    }
    return [dots](double p, const KeySlot&, double x, double y) {
        Rgb out;
        for (const Dot& d : dots) {
            const double cx = mod(d.x0 + d.fx * p, 1.2) - 0.1;
            const double cy = 0.5 + 0.4 * std::sin(d.y0 + d.fy * p);
            const double dy = 0.37 * (y - cy);
            const double g = std::exp(-((x - cx) * (x - cx) + dy * dy) / 0.0018);
            out = {std::max(out.r, d.c.r * g), std::max(out.g, d.c.g * g),
                   std::max(out.b, d.c.b * g)};
        }
        return out;
    };
}

// Pink petals drifting down and to the right.
Fn cherryBlossom() {
    struct Petal {
        double x0, y0, fy;
    };
    std::array<Petal, 10> petals{};
    for (int64_t i = 0; i < 10; ++i) {
        petals[static_cast<size_t>(i)] = {h(i, 37), h(i, 38), 0.12 + 0.08 * h(i, 39)};
    }
    return [petals](double p, const KeySlot&, double x, double y) {
        double v = 0;
        for (size_t i = 0; i < petals.size(); ++i) {
            const Petal& q = petals[i];
            const double px =
                mod(q.x0 + 0.07 * p + 0.03 * std::sin(static_cast<double>(i) + 0.8 * p), 1.2) - 0.1;
            const double py = mod(q.y0 + q.fy * p, 1.3) - 0.15;
            const double dy = 0.37 * (y - py);
            v = std::max(v, std::exp(-((x - px) * (x - px) + dy * dy) / 0.0012));
        }
        return Rgb{0.92 * v, 0.55 * v, 0.7 * v};
    };
}

// A dim stormy sky; in 60 % of the 2.3 s windows lightning strikes once,
// with a double flash, brightest around a random column.
Rgb thunderstorm(double p, const KeySlot&, double x, double) {
    const int64_t n = floorInt(p / 2.3);
    double flash = 0;
    if (h(n, 40) < 0.6) {
        const double tau = 2.3 * frac(p / 2.3);
        const double s0 = 1.6 * h(n, 41);
        if (tau > s0) {
            const double d = tau - s0;
            flash = d < 0.12 ? 1.0 : d < 0.2 ? 0.2 : d < 0.3 ? 0.85 : std::exp(-6 * (d - 0.3));
        }
    }
    const double bx = x - h(n, 42);
    const double bolt = std::exp(-bx * bx / 0.08);
    const double l = flash * (0.35 + 0.65 * bolt);
    const double c = 0.06 + 0.04 * std::sin(0.4 * p + 7 * x);
    return {0.8 * l + 0.4 * c, 0.85 * l + 0.5 * c, l + c};
}

Rgb rainbowBreathWave(double p, const KeySlot&, double x, double) {
    const double w = 0.5 + 0.5 * std::sin(6 * x - 2.2 * p);
    return times(hsv(0.06 * p + 0.3 * x, 1, 1), w * w);
}

// Two light runners chasing each other around the frame of edge keys.
Rgb neonFrame(double p, const KeySlot&, double x, double y) {
    if (!(y > 0.86 || x < 0.07 || x > 0.93 || y < 0.14)) return {};
    const double a = frac(std::atan2(0.37 * (y - 0.5), x - 0.5) / kTwoPi - 0.25 * p);
    const double b = std::exp(-5 * a) + std::exp(-5 * frac(a + 0.5));
    return times(hsv(0.85 - 0.35 * a, 1, 1), 0.08 + 0.92 * std::min(b, 1.0));
}

// A green monitor line with four spikes, written from left to right.
Rgb ecg(double p, const KeySlot&, double x, double y) {
    const double head = mod(0.35 * p, 1.3) - 0.1;
    const double a = head - x;
    if (a < 0) return {};
    const double f = frac(4 * x);
    const double w = f > 0.45 && f < 0.5 ? 0.45 : f >= 0.5 && f < 0.55 ? -0.35 : 0.0;
    const double y0 = 0.55 - w;
    const double g = std::exp(-4 * a);
    const bool onLine = std::abs(y - y0) < 0.13;
    const bool onStroke =
        f > 0.44 && f < 0.56 && y > std::min(0.55, y0) - 0.1 && y < std::max(0.55, y0) + 0.1;
    if (onLine || onStroke) return {0.3 * g, g, 0.3 * g};
    return {0, 0.03 * g, 0};
}

}  // namespace

const std::vector<ReactiveEffect>& ambient1() {
    static const std::vector<ReactiveEffect> list = {
        amb("扫描光带", scanBar),   amb("霓虹渐变", neonGradient), amb("雨滴", raindrops),
        amb("代码雨", codeRain),    amb("星空", starSky),          amb("马卡龙星光", macaronStars),
        amb("极光", aurora),        amb("等离子", plasma),         amb("海浪", oceanWaves),
        amb("全板火焰", boardFire), amb("心跳", heartbeat),        amb("流星", meteors),
    };
    return list;
}

const std::vector<ReactiveEffect>& ambient2() {
    static const std::vector<ReactiveEffect> list = {
        amb("彩虹雨", rainbowRain),
        amb("中心脉冲", centrePulse),
        duo("双色对流", {0.05, 0.45, 1}, {1, 0.35, 0.02}, 0),
        duo("双色对流·常亮", {0.05, 0.45, 1}, {1, 0.35, 0.02}, 0.65),
        duo("双色对流·粉青", {0, 0.9, 1}, {1, 0.1, 0.65}, 0.65),
        amb("棋盘闪烁", chessFlash),
        amb("烛光", candles),
        amb("日落", sunset),
        amb("赛博朋克", cyberpunk),
        amb("萤火虫", fireflies()),
        amb("万花筒", kaleidoscope),
        amb("雷达扫描", radar),
        amb("伪频谱", fakeSpectrum),
        amb("彩色闪点", colourSparks),
        amb("水面干涉", interference),
        amb("岩浆", lava),
        amb("冰晶", iceCrystal),
        amb("霓虹呼吸", neonBreath),
    };
    return list;
}

const std::vector<ReactiveEffect>& ambient3() {
    static const std::vector<ReactiveEffect> list = {
        amb("旋涡", whirlpool),
        amb("糖果条纹", candyStripes),
        gif("逐行·原版", 10.0 / 3.0, rowByRow),
        amb("波点", polkaDots()),
        amb("樱花", cherryBlossom()),
        amb("雷暴", thunderstorm),
        amb("彩虹呼吸波", rainbowBreathWave),
        amb("霓虹边框", neonFrame),
        amb("心电图", ecg),
    };
    return list;
}

}  // namespace ovik
