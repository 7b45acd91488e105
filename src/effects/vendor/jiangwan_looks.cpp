#include "effects/vendor/jiangwan_looks.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "effects/ambient_list.h"
#include "effects/color_routines.h"
#include "effects/frame_rules.h"

namespace ovik {

namespace JiangwanCore {

namespace {

constexpr double kTwoPi = 6.283185307179586;

// u limited to 0..1 and eased: u * u * (3 - 2u).
double smooth(double u) {
    u = std::clamp(u, 0.0, 1.0);
    return u * u * (3 - 2 * u);
}

double clamp01(double v) {
    return std::clamp(v, 0.0, 1.0);
}

// floor(v) as an integer for the hash seeds. Look times are bounded (the
// player wraps them at 100000 s before the speed), but a value that does not
// fit, or is not a number, must not reach the conversion.
int64_t wholeFloor(double v) {
    const double f = std::floor(v);
    if (!(f > -9.0e18 && f < 9.0e18)) return 0;
    return static_cast<int64_t>(f);
}

}  // namespace

double hash(int64_t a, int64_t b) {
    return keyHash(a, b);
}

Rgb hue(double h, double v, double s) {
    return hsv(h, s, v);
}

double sm(double a, double b, double x) {
    return smooth((x - a) / (b - a));
}

Rgb clip(const Rgb& c) {
    return {clamp01(c.r), clamp01(c.g), clamp01(c.b)};
}

Rgb add(const Rgb& a, double k, const Rgb& b) {
    return {a.r + k * b.r, a.g + k * b.g, a.b + k * b.b};
}

Rgb tide(double t, double x, double y) {
    const double X = x * A;
    const double surface = 1 - (0.5 + 0.44 * std::sin(0.8 * t)) + 0.07 * std::sin(3.1 * X + 2 * t) +
                           0.035 * std::sin(6.7 * X - 3.3 * t);
    const double d = y - surface;  // positive below the water line
    if (d <= -0.06) return {};
    const double depth = smooth((d + 0.06) / 0.09);
    const double h =
        0.53 + 0.09 * std::sin(1.3 * X - 0.6 * t) + (d >= 0 ? 0.12 * std::min(1.6 * d, 1.0) : 0);
    const Rgb c = hue(h, 0.35 + 0.65 * depth, 0.9);
    const double foam = 0.75 * std::exp(-(d / 0.05) * (d / 0.05));
    return clip({c.r + 0.9 * foam, c.g + 0.97 * foam, c.b + foam});
}

Rgb panes(double t, double x, double y) {
    const double r = std::trunc(3 * y);
    // Keys below the board's lower third (y = 1 included) stay in the last band.
    const int64_t row = std::isfinite(r) ? static_cast<int64_t>(std::clamp(r, -9.0e18, 2.0)) : 0;
    const double dir = row % 2 != 0 ? -1 : 1;
    const double p = x * A / 0.62 + dir * 0.55 * t + 0.37 * static_cast<double>(row);
    const double k = std::floor(p);
    const double f = p - k;
    const double lit = smooth(f / 0.08) * smooth((1 - f) / 0.08);
    return hue(0.19 * k + 0.33 * static_cast<double>(row), 0.25 + 0.75 * lit, 1);
}

Rgb sine(double t, double x, double y) {
    const double amp = 0.3 + 0.1 * std::sin(0.37 * t);
    const double phi = kTwoPi * (0.36 * x * A - 0.45 * t);
    const double curve = 0.5 + amp * std::sin(phi);
    // Distance to the curve itself, not to its height above the key: steep
    // parts of the wave would otherwise draw thin.
    const double slope = kTwoPi * amp * A * 0.36 * std::cos(phi);
    const double d = std::abs(y - curve) / std::sqrt(1 + slope * slope);
    return hue(0.8 * x - 0.12 * t, std::exp(-(d / 0.11) * (d / 0.11)), 1);
}

Rgb mosaic(double t, int64_t slot) {
    const double period = 1.8 + 1.4 * hash(slot, 51);
    const double p = 9 * hash(slot, 52) + t / period;
    const int64_t k = wholeFloor(p);
    const double f = p - std::floor(p);
    const double from = hash(slot, 7 * k + 3);
    const double to = hash(slot, 7 * k + 10);
    // The shorter way round the colour circle.
    double delta = to - from;
    if (delta > 0.5) delta -= 1;
    if (delta < -0.5) delta += 1;
    return hue(from + delta * sm(0.7, 1, f), 0.92, 0.95);
}

namespace {

// One flower open at a given moment: everything about it that is the same
// for every key, worked out once per frame instead of once per key.
struct Flower {
    double age = 0;
    double cx = 0, cy = 0;
    double grow = 0;
    double radius = 0;
    double turn = 0;
    double fade = 0;
    double coreWidth = 0;
    // Squared reach, in canvas heights, a little past the widest petal tip
    // (1.25 radius): keys farther away get nothing from this flower.
    double reach2 = 0;
    Rgb c;
};

// The flowers open at one moment, newest first (the order they are summed in).
struct Bloom {
    int count = 0;
    Flower f[9];
};

Bloom bloomAt(double t) {
    Bloom b;
    const int64_t n = wholeFloor(t / 0.35);
    for (int64_t j = 0; j <= 8; ++j) {
        const int64_t i = n - j;
        const double age = t - 0.35 * static_cast<double>(i);
        if (!(age >= 0 && age < 2.8)) continue;
        Flower& f = b.f[b.count];
        f.age = age;
        f.cx = 0.04 + 0.92 * hash(i, 61);
        f.cy = 0.08 + 0.84 * hash(i, 62);
        f.grow = smooth(age / 0.9);
        f.radius = 0.36 * f.grow;
        // The petal radius never exceeds the radius; the slack keeps the
        // skip on the safe side of rounding.
        const double widest = f.radius * 1.000001;
        if (!(widest > 0.01)) continue;  // too small to draw anywhere yet
        const double reach = 1.25 * widest;
        f.reach2 = reach * reach;
        f.turn = 6.283 * hash(i, 63) + 0.5 * age;
        f.fade = sm(1.54, 2.8, age);
        f.coreWidth = 0.07 + 0.04 * f.grow;
        f.c = hue(hash(i, 64), 1, 0.95);
        ++b.count;
    }
    return b;
}

Rgb flowersIn(const Bloom& b, double x, double y) {
    Rgb sum;
    for (int k = 0; k < b.count; ++k) {
        const Flower& f = b.f[k];
        const double dx = (x - f.cx) * A, dy = y - f.cy;
        // Written so that a key position that is not a number is not skipped.
        if (dx * dx + dy * dy > f.reach2) continue;
        const double dist = std::hypot(dx, dy);
        const double theta = std::atan2(dy, dx);
        const double rp = f.radius * (0.72 + 0.28 * std::cos(5 * (theta - f.turn)));
        if (!(rp > 0.01 && dist < 1.25 * rp)) continue;
        const double petal = sm(1.15 * rp, 0.8 * rp, dist);
        const double coreR = dist / f.coreWidth;
        const double core = std::exp(-coreR * coreR);
        const double P = petal * (1 - f.fade) * (1 - 0.6 * core);
        const double W = 0.85 * core * (1 - f.fade);
        // Coloured petals round a warm white centre.
        sum.r += f.c.r * P + W;
        sum.g += f.c.g * P + 0.92 * W;
        sum.b += f.c.b * P + 0.6 * W;
    }
    return clip(sum);
}

// flowers() for the effect: the open flowers are worked out on the first key
// of a frame and reused for the others (a frame renders all its keys at one
// time on one thread).
Rgb flowersOfFrame(double t, double x, double y) {
    thread_local uint64_t lastT = 0;
    thread_local bool have = false;
    thread_local Bloom bloom;
    const uint64_t bits = std::bit_cast<uint64_t>(t);
    if (!have || bits != lastT) {
        bloom = bloomAt(t);
        lastT = bits;
        have = true;
    }
    return flowersIn(bloom, x, y);
}

}  // namespace

Rgb flowers(double t, double x, double y) {
    return flowersIn(bloomAt(t), x, y);
}

Rgb phantom(double t, double x, double y) {
    Rgb out;
    for (int k = 4; k >= -1; --k) {
        const double lag = 0.16 * (k + 1);
        const double tau = t - lag;
        const double cx = 0.5 + 0.42 * std::sin(0.9 * tau);
        const double cy = 0.5 + 0.36 * std::sin(1.53 * tau + 0.8);
        const double d = std::max(std::abs(x - cx) * A, std::abs(y - cy));
        const double cover = sm(0.23, 0.16, d);
        if (!(cover > 0)) continue;
        const Rgb c = k == -1 ? Rgb{1, 1, 1} : hue(0.1 * t + lag, 1, 1);
        const double w = k == -1 ? 1.0 : 0.85 * std::pow(0.68, k);
        // The brightest image wins per channel, so trails never push the
        // white head past white.
        out.r = std::max(out.r, c.r * cover * w);
        out.g = std::max(out.g, c.g * cover * w);
        out.b = std::max(out.b, c.b * cover * w);
    }
    return out;
}

}  // namespace JiangwanCore

const std::vector<ReactiveEffect>& jiangwanEffects() {
    static const std::vector<ReactiveEffect> list = [] {
        using Look = Rgb (*)(double, double, double);
        auto at = [](Look look) {
            return [look](double t, const KeySlot&, double x, double y) { return look(t, x, y); };
        };
        return std::vector<ReactiveEffect>{
            amb("潮起潮落", at(&JiangwanCore::tide)),
            amb("移动窗格", at(&JiangwanCore::panes)),
            amb("正弦曲线", at(&JiangwanCore::sine)),
            amb("斑斓镶嵌", [](double t, const KeySlot& key, double,
                               double) { return JiangwanCore::mosaic(t, key.slot); }),
            amb("百花争艳", at(&JiangwanCore::flowersOfFrame)),
            amb("移形换影", at(&JiangwanCore::phantom)),
        };
    }();
    return list;
}

}  // namespace ovik
