// "黑洞": a black hole in the middle of the board. Every press flashes its
// key, flies into the hole as a coloured spark on a tightening curve, and
// then circles on the event horizon, fading over a few seconds; two bright
// arms turn on the horizon ring. Nothing is kept between frames: each frame
// is worked out from the presses alone.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "effects/color_routines.h"
#include "effects/press_frame.h"

namespace ovik {

using namespace pressfx;

namespace {

constexpr double kTurn = 2 * std::numbers::pi;

// A press at the moment it goes down: its key lights in its colour.
struct Flash {
    int64_t slot;
    Rgb colour;
};

// A spark flying into the hole, and its trailing twin.
struct Flight {
    Rgb colour;
    double x1, y1, x2, y2;
};

// A spark circling on the horizon: where it stands, how wide its arc is and
// how bright.
struct Orbit {
    double angle;
    double inverseWidth;
    Rgb arc;  // colour times the arc's strength
    double arcU;
};

Frame holeFrame(double t, const Presses& presses, double speed, const KeySlots& keys) {
    const Rect& box = ReactiveEffect::keyBox();
    const double bx = box.midX(), by = box.midY(), h = box.h;
    const double tm = std::fmod(t, 10000.0);
    const double D = 0.38 / std::max(speed, 0.3);  // seconds of flight

    const double R = 0.42 * h;  // horizon radius
    const double hole = 0.62 * R;
    const double wR = 0.24 * R;
    const double spin = speed * 2.4;
    const double phase = tm * spin;

    // Everything that does not depend on the key, once per frame. The first
    // flash of every spark on the horizon has the ring's shape alone, so the
    // flashes are summed here.
    StackList<Flash, LivePresses::kCapacity> flashes;
    StackList<Flight, LivePresses::kCapacity> flights;
    StackList<Orbit, LivePresses::kCapacity> orbits;
    Rgb ringFlash;
    double ringFlashU = 0;
    for (const Press& p : presses) {
        const double age = t - p.t;
        if (!(age < 0.12 + D + 3.5)) continue;
        const Rgb colour = hsv(hash01(p.t, static_cast<double>(p.slot)), 0.95, 1);
        if (age < 0.12) {
            flashes.push({p.slot, colour});
            continue;
        }
        const double theta0 = std::atan2(p.y - by, p.x - bx);
        const double r0 = std::hypot(p.x - bx, p.y - by);
        const double arrival = p.t + 0.12 + D;
        if (t < arrival) {
            auto at = [&](double q, double& x, double& y) {
                const double r = (1 - q * q) * r0;
                const double a = theta0 + 1.3 * q * q;
                x = bx + r * std::cos(a);
                y = by + r * std::sin(a);
            };
            Flight f{colour, 0, 0, 0, 0};
            const double q = (age - 0.12) / D;
            at(q, f.x1, f.y1);
            at(std::max(q - 0.15, 0.0), f.x2, f.y2);
            flights.push(f);
            continue;
        }
        const double a = t - arrival;
        const double angle = theta0 + 1.3 + spin * a;
        const double width = 0.5 * a + 0.18;
        const double arc = std::exp(-a / 2.2) * 1.3;
        const double flash = std::exp(-7 * a) * 0.6;
        ringFlash = {ringFlash.r + flash * colour.r, ringFlash.g + flash * colour.g,
                     ringFlash.b + flash * colour.b};
        ringFlashU += flash;
        orbits.push({angle, 1 / width, scaled(colour, arc), arc});
    }

    return packWith(keys, [&](const KeySlot& key) {
        const double kx = key.rect.midX(), ky = key.rect.midY();
        const double dx = kx - bx, dy = ky - by;
        const double dist = std::hypot(dx, dy);
        if (dist < hole) return Rgb{};
        const double ux = dx / dist, uy = dy / dist;
        const double ringX = (dist - R) / wR;
        const double ring = std::exp(-ringX * ringX);
        const double glow = dist > R ? 0.12 * std::exp(-(dist - R) / 60) : 0.0;
        // Two bright arms turning with the swirl: cos 2(ang - phase) from the
        // key's direction without its angle.
        const double c = ux * std::cos(phase) + uy * std::sin(phase);
        const double s = uy * std::cos(phase) - ux * std::sin(phase);
        const double tone = (0.5 * (c * c - s * s) + 0.5) * 0.6 + 0.4;

        // Sparks on the horizon add up (older presses first, as they are
        // listed); sparks in flight and fresh presses then raise the light.
        Rgb acc = scaled(ringFlash, ring);
        double u = ringFlashU * ring;
        // Off the horizon (ring below 1e-6) the at most few dozen sparks
        // together add less than a hundredth of a byte.
        if (ring > 1e-6) {
            const double ang = std::atan2(dy, dx);
            for (const Orbit& o : orbits) {
                // The angle off the spark, the short way round.
                double delta = ang - o.angle;
                delta -= kTurn * std::nearbyint(delta / kTurn);
                const double v = std::exp(-delta * delta * o.inverseWidth) * ring;
                acc = {acc.r + v * o.arc.r, acc.g + v * o.arc.g, acc.b + v * o.arc.b};
                u += v * o.arcU;
            }
        }
        for (const Flight& f : flights) {
            const double d1 = (kx - f.x1) * (kx - f.x1) + (ky - f.y1) * (ky - f.y1);
            const double d2 = (kx - f.x2) * (kx - f.x2) + (ky - f.y2) * (ky - f.y2);
            const double m = std::max(std::exp(-d1 / 650), 0.45 * std::exp(-d2 / 500));
            foldMax(acc, scaled(f.colour, m));
            u = std::max(u, m);
        }
        for (const Flash& f : flashes) {
            if (f.slot != key.slot) continue;
            foldMax(acc, f.colour);
            u = std::max(u, 1.0);
        }
        const double m = std::min(u, 0.85);
        const double lift = (1 - m) * (ring * tone + glow);
        return Rgb{std::min(acc.r + lift, 1.0), std::min(acc.g + lift, 1.0),
                   std::min(acc.b + lift, 1.0)};
    });
}

}  // namespace

const ReactiveEffect& ReactiveEffect::eHole() {
    static const ReactiveEffect e =
        keyPress("黑洞", [](double t, const Presses& presses, const HeldSlots&, double speed,
                            const KeySlots& keys) { return holeFrame(t, presses, speed, keys); });
    return e;
}

}  // namespace ovik
