/*
 * Computes simulated lighting frames without keeping any state between them. For each key,
 * render() gets a hue position and a level from the mode's formula, turns them into a colour,
 * scales it by brightness and stores three bytes at the key's slot. Modes that follow typing get
 * invented presses, derived from the time alone. Key centres are normalised to 0..1 on both axes,
 * so formulas that measure distance multiply x by the aspect to bring both axes to one scale.
 */
#include "app/f98_preview.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "boards/key_map.h"
#include "effects/color_routines.h"

namespace ovik::F98Sim {

namespace {

// Positions run parallel to the layout they were made from; render() indexes both with the same
// number, so the two must belong together.
struct Geometry {
    std::vector<Pos> pos;
    double aspect = 1;
};

Geometry geometryOf(const KeySlots& keys) {
    double x0 = 0, x1 = 1, y0 = 0, y1 = 1;
    if (!keys.empty()) {
        // Infinite starting bounds let the first key set all four; an empty layout keeps the unit
        // box instead.
        x0 = y0 = INFINITY;
        x1 = y1 = -INFINITY;
        for (const KeySlot& k : keys) {
            x0 = std::min(x0, k.rect.midX());
            x1 = std::max(x1, k.rect.midX());
            y0 = std::min(y0, k.rect.midY());
            y1 = std::max(y1, k.rect.midY());
        }
    }
    // A layout of one row or one column would divide by zero.
    const double w = x1 - x0 > 0 ? x1 - x0 : 1;
    const double h = y1 - y0 > 0 ? y1 - y0 : 1;
    Geometry g;
    // Centres spanning 15 by 5 units give 3.
    g.aspect = w / h;
    g.pos.reserve(keys.size());
    for (const KeySlot& k : keys)
        g.pos.push_back({(k.rect.midX() - x0) / w, (k.rect.midY() - y0) / h});
    return g;
}

const Geometry& f98Geometry() {
    static const Geometry g = geometryOf(keys());
    return g;
}

// Stays in 0..1 for negative input too: -0.25 gives 0.75, so hues still wrap when the direction is
// reversed.
double fract(double z) {
    return z - std::floor(z);
}

// A repeatable pseudo-random value in 0..1; the seed gives one index several different values.
double noise(double i, double seed) {
    return fract(std::sin(12.9898 * i + seed) * 43758.5453);
}

struct Press {
    double age = 0, ex = 0, ey = 0;
};

// Modes whose single-colour look rides on a wave of the hue position.
bool waved(int mode) {
    switch (mode) {
        case 8:
        case 9:
        case 10:
        case 11:
        case 12:
        case 16:
        case 18:
            return true;
        default:
            return false;
    }
}

// The simulated key presses of the modes that follow keys: one every 0.4 s,
// the last seven kept; none for the other modes.
std::vector<Press> pressesAt(int mode, double a, const KeySlots& keys, const Geometry& geo) {
    std::vector<Press> presses;
    if (mode == 2 || mode == 3 || mode == 13 || mode == 14 || mode == 15) {
        const int64_t count = keys.empty() ? 1 : int64_t(keys.size());
        // At 3.0 s, n is 7, so presses 1 to 7 are kept, aged 2.6 down to 0.2 s. The longest fade
        // by age in modeLook() lasts 1.2 s, so presses have faded before they are dropped.
        const int64_t n = int64_t(std::floor(a / 0.4));
        for (int64_t k = std::max<int64_t>(n - 6, 0); k <= n; ++k) {
            const int64_t key =
                int64_t(std::floor(double(count) * noise(double(k), 547.631))) % count;
            Press p;
            p.age = a - 0.4 * double(k);
            if (size_t(key) < geo.pos.size()) {
                p.ex = geo.pos[size_t(key)].x;
                p.ey = geo.pos[size_t(key)].y;
            }
            presses.push_back(p);
        }
    }
    return presses;
}

// Where a key stands and the moment it is drawn at.
struct Spot {
    double x = 0, y = 0;  // normalised key centre
    double d = 0;         // distance from the middle, 1 at the side edges
    double fi = 0;        // the key's index, seeding its noise
};
struct Moment {
    double T = 0;  // the mode's phase: time by speed, signed by direction
    double a = 0;  // seconds, never negative
    double A = 1;  // the layout's width over height
};
// One key's hue position U and level L in a mode.
struct Look {
    double U = 0, L = 0;
};

// U may be any real number and L may overshoot, because render() wraps the one and clamps the
// other. Terms in T follow the speed and direction settings; terms in a run at a fixed pace
// forwards.
Look modeLook(int mode, const Spot& s, const Moment& m, const std::vector<Press>& presses) {
    const double x = s.x, y = s.y, d = s.d, fi = s.fi;
    const double T = m.T, a = m.a, A = m.A;
    const auto h1 = [&] { return noise(fi, 234.699); };
    const auto h2 = [&] { return noise(fi, 78.233); };
    // A press carries the centre of its key, so the key itself is at distance 0 and the tolerance
    // only has to exclude its neighbours.
    const auto onKey = [&](const Press& p) {
        return std::abs((x - p.ex) * A) + std::abs(y - p.ey) < 0.01;
    };
    const auto dist = [&](const Press& p) { return std::hypot((x - p.ex) * A, y - p.ey); };
    const auto pressedLevel = [&] {
        // The strongest press wins where several hit one key; one 0.3 s old gives 0.75.
        double best = 0;
        for (const Press& p : presses) {
            if (onKey(p)) best = std::max(best, std::max(0.0, 1 - p.age / 1.2));
        }
        return best;
    };
    double U = 0, L = 0;
    switch (mode) {
        case 1:
            U = 0.8 * x;
            L = 1;
            break;
        case 2:
            U = 0.8 * x + 0.1 * a;
            L = pressedLevel();
            break;
        case 3:
            U = 0.8 * x;
            L = 1 - pressedLevel();
            break;
        case 4:
            U = h1();
            // Each key is lit for 0.15 of its cycle, and its own noise offset keeps the keys from
            // flashing together.
            L = fract(h2() + 0.8 * T) < 0.15 ? 1 : 0.05;
            break;
        case 5:
            U = h1() + 0.05 * T;
            L = std::pow(0.5 + 0.5 * std::sin(20 * h2() + 2 * T), 3);
            break;
        case 6:
            U = h1() + 0.15 * T;
            L = 1;
            break;
        case 7:
            U = 0.05 * T;
            L = 0.05 + 0.95 * std::pow(0.5 - 0.5 * std::cos(2 * T), 1.5);
            break;
        case 8:
            U = 0.12 * T;
            L = 1;
            break;
        case 9:
            // Subtracting T moves lines of equal hue towards larger d as T grows; a reversed
            // direction draws them inwards.
            U = 0.8 * d - 0.4 * T;
            L = 1;
            break;
        case 10:
            U = x - 0.35 * T;
            L = 1;
            break;
        case 11:
            U = 0.8 * y - 0.35 * T;
            L = 1;
            break;
        case 12:
            U = loopPos(x, y) + T / 2.95;
            L = 1;
            break;
        case 13:
            U = 0.5 * x + 0.1 * a;
            for (const Press& p : presses) {
                // A disc growing by 0.9 per second and dimming as it grows: at 0.45 s its level is
                // 0.5.
                if (dist(p) < 0.9 * p.age) L = std::max(L, std::max(0.0, 1 - p.age / 0.9));
            }
            break;
        case 14:
            U = 0.6 * y + 0.1 * a;
            for (const Press& p : presses) {
                const double dx = (x - p.ex) * A;
                // The spot runs only to the right along the pressed key's row; after 0.4 s it is
                // 1.0 away.
                if (std::abs(y - p.ey) < 0.05 && dx >= 0 && std::abs(dx - 2.5 * p.age) < 0.12)
                    L = 1;
            }
            break;
        case 15:
            U = d + 0.1 * a;
            for (const Press& p : presses) {
                const double e = dist(p) - 1.6 * p.age;
                // A soft ring around the press: after 0.5 s its radius is 0.8 and its peak level
                // 0.5.
                L = std::max(L, std::max(0.0, 1 - p.age) * std::exp(-e * e / 0.004));
            }
            break;
        case 16:
            U = 0.6 * x - 0.2 * T;
            L = 0.15 + 0.85 * std::pow(0.5 + 0.5 * std::sin(6.28 * (3 * x + y) - 3 * T), 2);
            break;
        case 17:
            U = 0.3 * d + 0.08 * T;
            L = 0.1 + 0.9 * std::pow(0.5 + 0.5 * std::sin(14 * d - 5 * T), 2);
            break;
        case 18:
            U = 0.7 * x + 0.35 * y - 0.35 * T;
            L = 1;
            break;
        case 19: {
            U = 0.6 * x;
            // A triangle wave sweeping the bar across and back: a fraction of 0 gives 0, 0.5 gives
            // 1 and 0.75 gives 0.5.
            const double s = 1 - std::abs(2 * fract(0.35 * T) - 1);
            L = std::exp(-(x - s) * (x - s) / 0.01);
            break;
        }
        default:
            U = 0;
            L = 0;
            break;
    }
    return {U, L};
}

Frame render(const F98Onboard& rec, double t, const KeySlots& keys, const Geometry& geo) {
    Frame out(kFrameBytes, 0);
    // A time that is not finite would spread through every formula and into the integer conversion
    // in pressesAt().
    if (!std::isfinite(t)) t = 0;
    const int mode = rec.mode;
    // Levels outside the panel's range are held to it: brightness scales output.
    const int bright = std::clamp(rec.bright, F98Onboard::levelMin, F98Onboard::levelMax);
    const int speed = std::clamp(rec.speed, F98Onboard::levelMin, F98Onboard::levelMax);
    // Speed 4 advances the phase by 1.23 per second.
    const double T = t * (0.35 + 0.22 * speed) * (rec.dir != 0 ? -1 : 1);
    const double a = std::abs(t);
    // Level 6 gives 1 and level 1 gives 0.375, so the dimmest setting still shows.
    const double B = 0.25 + 0.75 * bright / 6.0;
    const double A = geo.aspect;

    const std::vector<Press> presses = pressesAt(mode, a, keys, geo);

    Hsv base{};
    if (!rec.colorful) base = toHsv(Rgb{rec.r / 255.0, rec.g / 255.0, rec.b / 255.0});

    for (size_t i = 0; i < keys.size(); ++i) {
        const double x = geo.pos[i].x, y = geo.pos[i].y;
        const Spot spot{x, y, std::hypot((x - 0.5) * A, y - 0.5) / (0.5 * A), double(i)};
        const auto [U, L] = modeLook(mode, spot, Moment{T, a, A}, presses);

        Rgb c;
        if (rec.colorful) {
            c = hsv(fract(U), 1, std::clamp(L, 0.0, 1.0));
        } else {
            // With a fixed hue, U would not be seen, so waved modes turn it into brightness: full
            // at whole numbers, 0.15 halfway between.
            const double w =
                waved(mode)
                    ? 0.15 + 0.85 * std::pow(0.5 + 0.5 * std::cos(2 * std::numbers::pi * U), 1.5)
                    : 1;
            c = hsv(base.h, base.s, std::clamp(L * w * base.v, 0.0, 1.0));
        }
        const int64_t slot = keys[i].slot;
        // The slot becomes a byte offset, so keys without a place in the frame are skipped; slot
        // 10 fills bytes 30 to 32.
        if (slot < 0 || slot >= int64_t(kFrameSlots)) continue;
        const double ch[3] = {c.r, c.g, c.b};
        for (int k = 0; k < 3; ++k) {
            const double v = std::clamp(ch[k] * B * 255, 0.0, 255.0);
            out[size_t(slot) * 3 + size_t(k)] = uint8_t(std::isfinite(v) ? v : 0);
        }
    }
    return out;
}

}  // namespace

const KeySlots& keys() {
    return KeyMap::f98();
}

const std::vector<Pos>& pos() {
    return f98Geometry().pos;
}

double aspect() {
    return f98Geometry().aspect;
}

Frame frame(const F98Onboard& rec, double t) {
    return render(rec, t, keys(), f98Geometry());
}

Frame frame(const F98Onboard& rec, double t, const KeySlots& layout) {
    return render(rec, t, layout, geometryOf(layout));
}

}  // namespace ovik::F98Sim
