// Glows, bursts and particles: the neighbourhood of each pressed key lights
// without a travelling ring. Soft glows that shrink away, a spotlight on held
// keys, scattered pixels, fireworks, a rising flame and falling snowflakes.
// The randomness comes from keyHash of the slot and the press time, so a press
// draws the same pattern on every frame.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "effects/press_bodies.h"
#include "effects/press_frame.h"

namespace ovik {

using namespace pressfx;

namespace {

double sq(double v) {
    return v * v;
}

// A glow k e^(-d / reach) around one press, with the squared distance beyond
// which it is fainter than kFaint.
struct Glow {
    double x = 0, y = 0, k = 0, reach = 1, far2 = -1;
    Rgb shape;  // the hue, for the glows mixed by hue
};

Glow glowOf(const Press& p, double k, double reach) {
    const double q = faintLimit(k);
    return {p.x, p.y, k, reach, q < 0 ? -1.0 : sq(q * reach), hueShape(p.hue)};
}

using Glows = StackList<Glow, LivePresses::kCapacity>;

// The glows in their press hues at saturation 0.85, mixed by hue, each
// limited to strength 1.
Frame drawGlows(const KeySlots& keys, const Glows& glows) {
    return mixFrame(keys, 0.85, glows, [](const Glow& g, KeyMix& m) {
        const double d2 = sq(m.x - g.x) + sq(m.y - g.y);
        if (d2 <= g.far2)
            m.mix.add(std::min(1.0, g.k * std::exp(-std::sqrt(d2) / g.reach)), g.shape);
    });
}

}  // namespace

const ReactiveEffect& ReactiveEffect::e3() {
    static const ReactiveEffect e = keyPress(
        "扩散",
        [](double t, const Presses& presses, const HeldSlots&, double s, const KeySlots& keys) {
            const double reach = 75 * boardSpread(keys);
            Glows glows;
            for (const LivePress& l : LivePresses(presses, t, s, 1.2)) {
                glows.push(glowOf(*l.p, std::exp(-3 * l.age), reach));
            }
            return drawGlows(keys, glows);
        });
    return e;
}

const ReactiveEffect& ReactiveEffect::e9() {
    static const ReactiveEffect e = keyPress(
        "扩散(小)",
        [](double t, const Presses& presses, const HeldSlots&, double s, const KeySlots& keys) {
            // Brighter at the key (up to 1.4, limited to 1), and shorter.
            const double reach = 30 * boardSpread(keys);
            Glows glows;
            for (const LivePress& l : LivePresses(presses, t, s, 0.8)) {
                glows.push(glowOf(*l.p, 1.4 * std::exp(-4 * l.age), reach));
            }
            return drawGlows(keys, glows);
        });
    return e;
}

const ReactiveEffect& ReactiveEffect::e18() {
    static const ReactiveEffect e = keyPress(
        "聚光灯",
        [](double t, const Presses& presses, const HeldSlots&, double s, const KeySlots& keys) {
            // The spot's strength per press: full while held, then the
            // release decay; gone below 0.02.
            Glows spots;
            for (auto p = presses.rbegin(); p != presses.rend(); ++p) {
                const double m = releaseDecay(*p, t, s, 4);
                if (!(m < 0.02)) spots.push(glowOf(*p, m, 55));
            }
            return packWith(keys, [&](const KeySlot& key) {
                const double kx = key.rect.midX(), ky = key.rect.midY();
                double o = 0;
                for (const Glow& g : spots) {
                    const double d2 = sq(kx - g.x) + sq(ky - g.y);
                    if (d2 <= g.far2) o = std::max(o, g.k * std::exp(-std::sqrt(d2) / 55));
                }
                return Rgb{o, 0.92 * o, 0.75 * o};  // warm white
            });
        });
    return e;
}

const ReactiveEffect& ReactiveEffect::e19() {
    static const ReactiveEffect e = keyPress(
        "像素爆裂",
        [](double t, const Presses& presses, const HeldSlots&, double s, const KeySlots& keys) {
            const LivePresses live(presses, t, s, 0.9);
            return packWith(keys, [&](const KeySlot& key) {
                const double kx = key.rect.midX(), ky = key.rect.midY();
                Rgb colour;
                for (const LivePress& l : live) {
                    const double d2 = sq(kx - l.p->x) + sq(ky - l.p->y);
                    if (d2 >= 140 * 140) continue;
                    // About 40 % of the keys take part in a burst.
                    if (keyHash(key.slot, scaledTime(1000, l.p->t)) >= 0.4) continue;
                    // The burst reaches farther keys later.
                    const double delay = 0.25 * std::sqrt(d2) / 140;
                    if (delay > l.age) continue;
                    const double hue = keyHash(key.slot, scaledTime(997, l.p->t));
                    foldMax(colour, scaled(hsv(hue, 1, 1), std::exp(-4 * (l.age - delay))));
                }
                return colour;
            });
        });
    return e;
}

Frame fireworksFrame(double t, std::span<const Press> presses, double s, const KeySlots& keys) {
    struct Burst {
        Ring ring;
        uint32_t stamp;  // the press time in ms, to 32 bits
        double spark;    // a spark's strength before its flicker
        double age;
    };
    StackList<Burst, LivePresses::kCapacity> bursts;
    for (const LivePress& l : LivePresses(presses, t, s, 1.1)) {
        bursts.push({Ring::of(*l.p, 300 * l.age, std::max(0.0, 1 - l.age / 1.1), 600, 600),
                     static_cast<uint32_t>(scaledTime(1000, l.p->t)), std::exp(-2.5 * l.age),
                     l.age});
    }
    return packWith(keys, [&](const KeySlot& key) {
        const double kx = key.rect.midX(), ky = key.rect.midY();
        const uint32_t seed = static_cast<uint32_t>(key.slot) * 2654435761u;
        Rgb colour;
        for (const Burst& b : bursts) {
            const double d2 = b.ring.dist2(kx, ky);
            // A per-key, per-press number in steps of 0.001: which keys
            // sparkle, and when they flicker.
            const double rnd = static_cast<double>((b.stamp ^ seed) % 1000u) / 1000;
            const bool spark = d2 < 160 * 160 && rnd < 0.28;
            const bool ring = b.ring.reaches(d2);
            if (!spark && !ring) continue;
            double I = ring ? b.ring.at(std::sqrt(d2)) : 0;
            if (spark) I += b.spark * std::max(0.0, std::sin(6.28 * rnd + 25 * b.age));
            I = std::min(1.0, I);
            if (I <= 0) continue;
            foldMax(colour, scaled(hsv(b.ring.p->hue + 0.15 * rnd, 0.8, 1), I));
        }
        return colour;
    });
}

const ReactiveEffect& ReactiveEffect::e6() {
    static const ReactiveEffect e = keyPress(
        "火焰",
        [](double t, const Presses& presses, const HeldSlots&, double s, const KeySlots& keys) {
            // Below heat 0.02 a key is black, so weaker heat can be left out.
            constexpr double kCold = 3.912023005428146;  // ln 50
            const LivePresses live(presses, t, s, 1.6);
            return packWith(keys, [&](const KeySlot& key) {
                double heat = 0;
                for (const LivePress& l : live) {
                    // The heat source rises 110 units per age unit.
                    const double cy = l.p->y - 110 * l.age;
                    const double q =
                        (0.6 * sq(key.rect.midY() - cy) + sq(key.rect.midX() - l.p->x)) / 3200 +
                        1.6 * l.age;
                    if (q > kCold) continue;
                    heat = std::max(heat, std::exp(-q));
                }
                if (heat < 0.02) return Rgb{};
                // Dark red, then orange and yellow; the hottest centre nearly white.
                const double g = clamp01(1.6 * heat - 0.35);
                return Rgb{std::min(1.0, 1.8 * heat), g * g, clamp01(2.2 * heat - 1.4)};
            });
        });
    return e;
}

const ReactiveEffect& ReactiveEffect::e22() {
    static const ReactiveEffect e = keyPress(
        "飘雪",
        [](double t, const Presses& presses, const HeldSlots&, double s, const KeySlots& keys) {
            constexpr int kFlakes = 6;
            struct Flake {
                double x, y, fade, far2;
            };
            // Where each flake is this frame: it starts 40 units above the
            // key, up to 110 units to either side, falls at 90 to 150 units
            // per age unit and sways by 18.
            StackList<Flake, LivePresses::kCapacity * kFlakes> flakes;
            for (const LivePress& l : LivePresses(presses, t, s, 2.2)) {
                const Press& p = *l.p;
                const double fade = std::max(0.0, 1 - l.age / 2.2);
                const double q = faintLimit(fade);
                if (q < 0) continue;
                for (int j = 0; j < kFlakes; ++j) {
                    const double hx = keyHash(j, scaledTime(1000, p.t));
                    const double hy = keyHash(j, scaledTime(777, p.t));
                    flakes.push({p.x + 220 * (hx - 0.5) + 18 * std::sin(j + 3 * l.age),
                                 p.y - 40 + (90 + 60 * hy) * l.age, fade, 500 * q});
                }
            }
            return packWith(keys, [&](const KeySlot& key) {
                const double kx = key.rect.midX(), ky = key.rect.midY();
                double v = 0;
                for (const Flake& f : flakes) {
                    const double r2 = sq(kx - f.x) + sq(ky - f.y);
                    if (r2 <= f.far2) v = std::max(v, std::exp(-r2 / 500) * f.fade);
                }
                return Rgb{0.85 * v, 0.92 * v, v};  // icy white
            });
        });
    return e;
}

}  // namespace ovik
