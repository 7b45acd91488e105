#include "effects/showcase/extra_looks.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <numbers>

namespace ovik::ExtraCore {

namespace {

double sm01(double u) {
    return sm(0, 1, u);
}

void add(Rgb& sum, const Rgb& c, double k) {
    sum.r += c.r * k;
    sum.g += c.g * k;
    sum.b += c.b * k;
}

}  // namespace

const std::array<Rgb, 5>& blobCols() {
    static const std::array<Rgb, 5> cols = {
        Rgb{1, 0.18, 0.58}, Rgb{0, 0.9, 1}, Rgb{1, 0.69, 0}, Rgb{0.54, 0.24, 1}, Rgb{0.24, 1, 0.48},
    };
    return cols;
}

Rgb meta(double t, double x, double y) {
    const double px = x * A, py = y;
    double s = 0;
    Rgb mix;
    for (int i = 0; i < 5; ++i) {
        const double cx = A * (0.5 + 0.4 * std::sin(t * (0.23 + 0.07 * i) + 1.7 * i));
        const double cy = 0.5 + 0.42 * std::sin(t * (0.31 + 0.05 * i) + 2.9 * i);
        const double dx = px - cx, dy = py - cy;
        const double f = 0.0484 / (dx * dx + dy * dy + 0.004);
        s += f;
        add(mix, blobCols()[static_cast<size_t>(i)], f);
    }
    const Rgb c = sc(mix, 1 / std::max(s, 0.000001));
    // A solid body with a faint halo, and white heat where blobs pile up.
    const double m = std::max(sm01((s - 0.7) / 0.55), 0.22 * sm01((s - 0.22) / 0.48));
    const double w = 0.25 * sm01((s - 2.5) / 3.5);
    return clip({c.r * m + w, c.g * m + w, c.b * m + w});
}

namespace {

// One star of the hyperspace jump at one moment: its ray, the head and tail
// of its streak along the ray, how far its flight has faded in and its hue.
struct Star {
    double cosT = 0, sinT = 0;
    double head = 0, tail = 0, len = 0;  // len: head - tail, at least 0.001
    double fadeIn = 0;
    double hue = 0;
};

// Everything about the jump at time t that does not depend on the key.
struct Jump {
    uint64_t tBits = 0;
    bool set = false;
    double pulse = 0;  // strength of the core
    int n = 0;         // stars in flight (all 40 unless time overflows)
    std::array<Star, 40> stars{};
};

// The jump at time t. Every key of a frame asks for the same t, so the
// stars are worked out once per frame and thread rather than once per key.
const Jump& jumpAt(double t) {
    thread_local Jump jump;
    const uint64_t bits = std::bit_cast<uint64_t>(t);
    if (jump.set && jump.tBits == bits) return jump;
    jump.tBits = bits;
    jump.set = true;
    jump.pulse = 0.14 + 0.05 * std::sin(2.1 * t);
    jump.n = 0;
    for (int64_t i = 0; i < 40; ++i) {
        const double period = 1.5 + 1.4 * hash(i, 1);
        const double u = 7 * hash(i, 2) + t / period;
        if (!std::isfinite(u)) break;
        const double kf = std::floor(u);
        const double a = u - kf;
        // Every flight goes out along a new ray.
        const auto k = static_cast<int64_t>(kf);
        const double th = 2 * std::numbers::pi * hash(k + 977 * i, 3);
        Star& s = jump.stars[static_cast<size_t>(i)];
        s.cosT = std::cos(th);
        s.sinT = std::sin(th);
        s.head = 1.6 * std::pow(a, 1.6) + 0.05;
        s.tail = std::max(s.head - (0.6 * std::pow(a, 1.3) + 0.04), 0.02);
        s.len = std::max(s.head - s.tail, 0.001);
        s.fadeIn = sm01(a / 0.15);
        s.hue = 0.55 + 0.15 * hash(i, 4);
        jump.n = static_cast<int>(i) + 1;
    }
    return jump;
}

// Past this squared distance ahead of or behind its head a star's glow is
// below exp(-6.3) < 0.002, the least brightness that is drawn.
constexpr double kLeadOut = 0.006 * 6.3;

}  // namespace

Rgb hyper(double t, double x, double y) {
    const Jump& jump = jumpAt(t);
    const double dx = (x - 0.5) * A, dy = y - 0.5;
    const double r = std::hypot(dx, dy);
    const double g = jump.pulse * std::exp(-r * r / 0.02);
    Rgb sum{0.25 * g, 0.45 * g, g};
    for (int i = 0; i < jump.n; ++i) {
        const Star& s = jump.stars[static_cast<size_t>(i)];
        const double along = dx * s.cosT + dy * s.sinT;
        const double perp = std::abs(dy * s.cosT - dx * s.sinT);
        if (!(along > 0 && perp < 0.2)) continue;
        double q = 0, streak = 0;
        const double lead = along - s.head;
        if (s.tail <= along && along <= s.head) {
            q = (along - s.tail) / s.len;
            streak = std::pow(q, 1.4);
        } else if (lead * lead > kLeadOut) {
            continue;
        }
        const double b = s.fadeIn * std::exp(-perp * perp / 0.0081) *
                         std::max(streak, std::exp(-lead * lead / 0.006));
        if (b > 0.002) add(sum, hue(s.hue, 0.08 + 0.6 * (1 - q), 1), b);
    }
    return clip(sum);
}

Rgb puddles(std::span<const MusicBeat> beats, double treble, double level, double t, double x,
            double y, double spread) {
    Rgb sum{0.01 * level, 0.015 * level, 0.04 * level};
    for (const MusicBeat& beat : beats) {
        if (!(beat.age < 1.6)) continue;
        const int count = beat.hit > 0.85 ? 3 : 2;
        const double amp = 0.6 + 0.6 * beat.hit;
        for (int j = 0; j < count; ++j) {
            // The puddles of one beat land 0.07 s apart.
            const double age = beat.age - 0.07 * j;
            if (age < 0) continue;
            const int64_t s = 7 * beat.n + j;
            const double cx = 0.06 + 0.88 * hash(s, 1), cy = 0.1 + 0.8 * hash(s, 2);
            const double d = std::hypot(3.2 * (x - cx), y - cy);
            const double rad =
                (0.16 + 0.14 * hash(s, 4)) * amp * spread * (1 - std::exp(-14 * age));
            if (!(d < 0.15 * spread + rad)) continue;
            const double q = std::clamp((d - 0.55 * rad) / (rad + 0.02 - 0.55 * rad), 0.0, 1.0);
            const double disc = 1 - q * q * (3 - 2 * q);
            const double e = (d - rad) / (0.05 * spread);
            const double rim = 0.5 * std::exp(-e * e);
            const double v = (disc + rim) * std::exp(-1.4 * age) * 1.25;
            add(sum, hue(hash(s, 3), 0.9, 1), v);
        }
    }
    if (1.4 * treble > 0.02) {
        // Rain: seven drops a second, each at its own hashed place and time.
        const double gain = std::min(1.4 * treble, 1.0);
        const auto kf = std::floor(7 * t);
        if (std::isfinite(kf)) {
            const auto k = static_cast<int64_t>(kf);
            for (int64_t m = k - 3; m <= k; ++m) {
                const double age = t - static_cast<double>(m) / 7 - 0.1 * hash(m, 5);
                if (!(age >= 0 && age < 0.45)) continue;
                const double cx = 0.04 + 0.92 * hash(m, 6), cy = 0.08 + 0.84 * hash(m, 7);
                const double d = std::hypot(3.2 * (x - cx), y - cy);
                const double q = std::clamp((d - 0.03 * spread) / (0.05 * spread), 0.0, 1.0);
                const double v = (1 - q * q * (3 - 2 * q)) * std::exp(-6 * age) * gain * 0.55;
                if (v > 0.002) add(sum, hue(hash(m, 8), 0.6, 1), v);
            }
        }
    }
    return clip(sum);
}

}  // namespace ovik::ExtraCore
