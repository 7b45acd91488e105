#include "effects/gif_looks.h"

#include <array>
#include <cmath>
#include <memory>
#include <numbers>
#include <utility>

#include "effects/ambient_list.h"
#include "effects/color_routines.h"

namespace ovik {

namespace {

constexpr double kTwoPi = 2 * std::numbers::pi;

double frac(double a) {
    return a - std::floor(a);
}

// floor(a) modulo n, in 0..n-1; 0 for a value that is not finite or too
// large to convert.
size_t floorMod(double a, int64_t n) {
    const double f = std::floor(a);
    if (!(f > -9.2e18 && f < 9.2e18)) return 0;
    const int64_t r = static_cast<int64_t>(f) % n;
    return static_cast<size_t>(r < 0 ? r + n : r);
}

// A built-in "#RRGGBB"; black if it ever failed to read.
Rgb hex(const char* text) {
    return parseHex(text).value_or(Rgb{});
}

using Four = std::array<Rgb, 4>;

const Four& pinColours() {
    static const Four c = {hex("#FF2BD6"), hex("#00E5FF"), hex("#FFD400"), hex("#7C3CFF")};
    return c;
}

const Four& stripeColours() {
    static const Four c = {hex("#FF3CAC"), hex("#FFB000"), hex("#00E5C8"), hex("#3C64FF")};
    return c;
}

const Stops& nebulaStops() {
    static const Stops s = hsvStops({"#2B0A8C", "#B2158F", "#FF5E3A", "#1FA3FF", "#7A00FF"});
    return s;
}

// Violet and cyan-green rings running outward from the middle, two per period.
Rgb neonPulse(double u, double v, double p) {
    const double c =
        0.5 + 0.5 * std::sin((2 * p - 0.9 * std::hypot((u - 0.5) * 2.7, v - 0.5)) * kTwoPi);
    return mix({0.35, 0.0, 0.9}, {0.0, 0.95, 1.0}, c);
}

// Slanted cyan and pink bands sliding by one pair per period.
GifFn marquee() {
    return [a = hex("#00E5FF"), b = hex("#FF2BD6")](double u, double v, double p) {
        const double f = frac(2.2 * u + 0.35 * v - p);
        const double w = 0.5 - std::abs(f - 0.5);
        return mix(a, b, 0.5 + 0.5 * std::tanh(20 * (w - 0.25)));
    };
}

// Eight sectors turning once per period, each blending into the next over its
// last 15 %.
GifFn pinwheel() {
    return [pin = pinColours()](double u, double v, double p) {
        const double a = frac(p + std::atan2(v - 0.5, (u - 0.5) * 1.6) / kTwoPi);
        const double s = 8 * a;
        const size_t i = floorMod(s, 4);
        const double t = std::max(0.0, (frac(s) - 0.85) / 0.15);
        return mix(pin[i], pin[(i + 1) % 4], t);
    };
}

// A hue wheel turning once per period.
Rgb pinwheelLoop(double u, double v, double p) {
    const double h = frac(p + std::atan2((v - 0.5) * 64, (u - 0.5) * 224) / kTwoPi);
    return hsv(h, 208.0 / 255.0, 1.0);
}

// Drifting clouds through the nebula colours.
GifFn nebula() {
    return [stops = nebulaStops()](double u, double v, double p) {
        const double A = std::cos(4.2 * u - 2.1 * v + 2 * kTwoPi * p);
        const double B = std::sin(3 * (1.7 * u + 1.3 * v) - kTwoPi * p);
        const double C = std::sin(3.1 * u + kTwoPi * p);
        const double D = std::cos(2.3 * v - kTwoPi * p);
        return hgrad(stops, (C * D + 0.7 * B + 0.5 * A + 2.2) / 4.4 * 0.999);
    };
}

// Deep blue water with pale cyan glints where two ripple fields agree.
GifFn caustics() {
    return [deep = hex("#001E5C"), blue = hex("#0044AA"), glint = hex("#9AF7FF")](
               double u, double v, double p) {
        const double A = std::cos(4 * u - kTwoPi * p);
        const double B = std::sin(5 * v + kTwoPi * p);
        const double s1 = std::sin(1.2 * A + 7 * v - kTwoPi * p);
        const double s2 = std::sin(1.5 * B + 9 * u + kTwoPi * p);
        const Rgb base = mix(deep, blue, 0.5 + 0.25 * s2);
        return mix(base, glint, std::pow(std::max(0.0, s1 * s2), 1.5));
    };
}

// Four coloured diagonal stripes, two sets across the board, sliding one set
// per period; each stripe shows its own colour in the middle and runs from
// its neighbours' colours at the edges.
GifFn stripes() {
    return [c = stripeColours()](double u, double v, double p) {
        const double f = 4 * frac(2 * u + 0.4 * v - p);
        const size_t i = floorMod(f, 4);
        const double t = f - std::floor(f);
        const Rgb edge = mix(c[(i + 3) % 4], c[(i + 1) % 4], t);
        const double r = 0.5 + 0.5 * std::tanh((0.5 - std::abs(t - 0.5) - 0.28) * 24);
        return mix(edge, c[i], r);
    };
}

}  // namespace

ReactiveEffect gif(std::string name, double period, GifFn g) {
    return amb(std::move(name),
               [g = std::move(g), period](double phase, const KeySlot&, double x, double y) {
                   const Point k = inKeyBox(x, y);
                   return g(k.x, k.y, phase / period);
               });
}

const std::vector<ReactiveEffect>& ambientGif() {
    static const std::vector<ReactiveEffect> list = {
        gif("霓虹脉冲", 3.0, neonPulse), gif("跑马灯", 3.0, marquee()),
        gif("风车", 3.6, pinwheel()),    gif("风车循环", 3.6, pinwheelLoop),
        gif("星云", 7.2, nebula()),      gif("水面光斑", 4.5, caustics()),
        gif("四色斜纹", 3.0, stripes()),
    };
    return list;
}

}  // namespace ovik
