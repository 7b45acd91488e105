// Ripples and rings: five rings that grow out of every pressed key and fade,
// and two halos of fixed size. Every press lights every key its ring passes
// near, so the rings of several presses meet on the keys between them; the
// coloured ones keep their own hues there through mixKeep. A ring is a
// Gaussian bump e^(-(d - R)^2 / W) around radius R; a wider W inside the ring
// gives a soft trailing edge behind a sharp front.
#include <algorithm>
#include <array>
#include <cmath>
#include <span>

#include "effects/custom_colors.h"
#include "effects/option_store.h"
#include "effects/option_table.h"
#include "effects/press_frame.h"

namespace ovik {

using namespace pressfx;

namespace {

using Rings = StackList<Ring, LivePresses::kCapacity>;

// The rings of "涟漪" and "单色涟漪": radius 420 per age unit, a trailing
// edge four times as wide as the front, fading out by age 1.4.
Rings ripples(const Presses& presses, double t, double s, double sp) {
    Rings rings;
    const double w = 900 * sp * sp;
    for (const LivePress& l : LivePresses(presses, t, s, 1.4)) {
        rings.push(Ring::of(*l.p, 420 * l.age, std::max(0.0, 1 - l.age / 1.4), 4 * w, w));
    }
    return rings;
}

// The presses the halos draw: with "lights.halo.lastOnly" on only the newest
// (the largest press time, the earlier of equals), else all of them. A view
// into the list, so filtering copies nothing.
std::span<const Press> haloView(const Presses& presses) {
    if (presses.empty() || !ReactiveEffect::optOn(oHaloLast())) return presses;
    size_t newest = 0;
    for (size_t i = 1; i < presses.size(); ++i) {
        if (presses[i].t > presses[newest].t) newest = i;
    }
    return std::span<const Press>(presses).subspan(newest, 1);
}

// A halo: a ring of radius 38 and width 12 (both scaled by the board's
// spread) that lights at once and fades with e^(-3 age), its strength limited
// to 1. The hue is the press's, or one per key and press.
Frame haloFrame(double t, std::span<const Press> presses, double s, const KeySlots& keys,
                bool randomHue) {
    const double sp = boardSpread(keys);
    const double w = 144 * sp * sp;
    Rings rings;
    for (const LivePress& l : LivePresses(presses, t, s, 1.2)) {
        rings.push(Ring::of(*l.p, 38 * sp, 1.3 * std::exp(-3 * l.age), w, w));
    }
    return mixFrame(keys, 0.9, rings, [&](const Ring& r, KeyMix& m) {
        const double d2 = r.dist2(m.x, m.y);
        if (!r.reaches(d2)) return;
        const double k = std::min(1.0, r.at(std::sqrt(d2)));
        if (!m.mix.counts(k)) return;
        // The random hue is fixed per key and press: a ring of confetti that
        // changes with every press.
        const double hue = randomHue ? keyHash(m.slot, scaledTime(1000, r.p->t)) : r.p->hue;
        m.mix.add(k, hueShape(hue));
    });
}

ReactiveEffect::RenderFn haloRender(bool randomHue) {
    if (randomHue) {
        return [](double t, const Presses& presses, const HeldSlots&, double s,
                  const KeySlots& keys) { return haloFrame(t, haloView(presses), s, keys, true); };
    }
    return [](double t, const Presses& presses, const HeldSlots&, double s, const KeySlots& keys) {
        return haloFrame(t, haloView(presses), s, keys, false);
    };
}

}  // namespace

const ReactiveEffect& ReactiveEffect::e2() {
    static const ReactiveEffect e = keyPress(
        "涟漪",
        [](double t, const Presses& presses, const HeldSlots&, double s, const KeySlots& keys) {
            const Rings rings = ripples(presses, t, s, boardSpread(keys));
            return mixFrame(keys, 0.9, rings, [](const Ring& r, KeyMix& m) {
                const double d2 = r.dist2(m.x, m.y);
                if (r.reaches(d2)) m.mix.add(r.at(std::sqrt(d2)), hueShape(r.p->hue));
            });
        });
    return e;
}

const ReactiveEffect& ReactiveEffect::e2m() {
    static const ReactiveEffect e = keyPress(
        "单色涟漪",
        [](double t, const Presses& presses, const HeldSlots&, double s, const KeySlots& keys) {
            // Read every frame, so a colour picked in the panel shows at once.
            const Rgb tint = customColor("单色涟漪");
            const Rings rings = ripples(presses, t, s, boardSpread(keys));
            return packWith(keys, [&](const KeySlot& key) {
                const double kx = key.rect.midX(), ky = key.rect.midY();
                double k = 0;  // one colour: the channel maximum is the strongest ring
                for (const Ring& r : rings) {
                    const double d2 = r.dist2(kx, ky);
                    if (r.reaches(d2)) k = std::max(k, r.at(std::sqrt(d2)));
                }
                return scaled(tint, k);
            });
        });
    return e;
}

const ReactiveEffect& ReactiveEffect::e8() {
    static const ReactiveEffect e = keyPress(
        "彩虹涟漪 + 流动底",
        [](double t, const Presses& presses, const HeldSlots&, double s, const KeySlots& keys) {
            const double phase = 0.08 * t * s;
            const double sp = boardSpread(keys);
            const double w = 700 * sp * sp;
            Rings rings;
            for (const LivePress& l : LivePresses(presses, t, s, 1.2)) {
                rings.push(Ring::of(*l.p, 400 * l.age, std::max(0.0, 1 - l.age / 1.2), w, w));
            }
            return packWith(keys, [&](const KeySlot& key) {
                const double kx = key.rect.midX(), ky = key.rect.midY();
                // A dim rainbow running diagonally; the ripples are white.
                Rgb colour = scaled(hsv(0.5 * kx / 655 + 0.2 * ky / 240 - phase, 1, 1), 0.18);
                for (const Ring& r : rings) {
                    const double d2 = r.dist2(kx, ky);
                    if (r.reaches(d2)) foldWhite(colour, r.at(std::sqrt(d2)));
                }
                return colour;
            });
        });
    return e;
}

const ReactiveEffect& ReactiveEffect::e12() {
    static const ReactiveEffect e = keyPress(
        "彩虹冲击波",
        [](double t, const Presses& presses, const HeldSlots&, double s, const KeySlots& keys) {
            const double sp = boardSpread(keys);
            const double w = 3000 * sp * sp;
            Rings rings;
            for (const LivePress& l : LivePresses(presses, t, s, 2.0)) {
                rings.push(Ring::of(*l.p, 480 * l.age, std::max(0.0, 1 - 0.5 * l.age), w, w));
            }
            return mixFrame(keys, 1, rings, [](const Ring& r, KeyMix& m) {
                const double d2 = r.dist2(m.x, m.y);
                if (!r.reaches(d2)) return;
                const double d = std::sqrt(d2);
                const double k = r.at(d);
                // One full turn of hue per 260 units: each wave is a rainbow.
                if (m.mix.counts(k)) m.mix.add(k, hueShape(r.p->hue + d / 260));
            });
        });
    return e;
}

const ReactiveEffect& ReactiveEffect::e17() {
    static const ReactiveEffect e = keyPress(
        "双环",
        [](double t, const Presses& presses, const HeldSlots&, double s, const KeySlots& keys) {
            const double sp = boardSpread(keys);
            const double w = 1100 * sp * sp;
            // Per press the leading ring and, 90 units behind it, a second
            // one at 0.7 of its strength; each with a trailing edge 2.5
            // times as wide.
            struct Pair {
                Ring first, second;
            };
            StackList<Pair, LivePresses::kCapacity> pairs;
            for (const LivePress& l : LivePresses(presses, t, s, 1.5)) {
                const double fade = std::max(0.0, 1 - l.age / 1.5);
                const double R1 = 380 * l.age;
                pairs.push({Ring::of(*l.p, R1, fade, 2.5 * w, w),
                            Ring::of(*l.p, R1 - 90 * sp, 0.7 * fade, 2.5 * w, w)});
            }
            return mixFrame(keys, 0.9, pairs, [](const Pair& pr, KeyMix& m) {
                const double d2 = pr.first.dist2(m.x, m.y);
                const bool one = pr.first.reaches(d2), two = pr.second.reaches(d2);
                if (!one && !two) return;
                const double d = std::sqrt(d2);
                const double k =
                    std::min(1.0, (one ? pr.first.at(d) : 0.0) + (two ? pr.second.at(d) : 0.0));
                if (m.mix.counts(k)) m.mix.add(k, hueShape(pr.first.p->hue + d / 1500));
            });
        });
    return e;
}

const ReactiveEffect& ReactiveEffect::eHalo() {
    static const ReactiveEffect e = keyPress("光环", haloRender(false));
    return e;
}

const ReactiveEffect& ReactiveEffect::eHaloR() {
    static const ReactiveEffect e = keyPress("光环(随机色)", haloRender(true));
    return e;
}

}  // namespace ovik
