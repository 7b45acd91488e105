// Row and column sweeps: a press answers along its key's row or column only.
// A key belongs to the row or column when its centre lies within a fixed band
// around the press centre; no other key is touched. Every effect here keeps
// the larger value per channel where presses meet.
#include <algorithm>
#include <cmath>

#include "effects/press_frame.h"

namespace ovik {

using namespace pressfx;

namespace {

double sq(double v) {
    return v * v;
}

}  // namespace

const ReactiveEffect& ReactiveEffect::e4() {
    static const ReactiveEffect e = keyPress(
        "十字",
        [](double t, const Presses& presses, const HeldSlots&, double s, const KeySlots& keys) {
            const LivePresses live(presses, t, s, 0.9);
            return packWith(keys, [&](const KeySlot& key) {
                // The bands follow the key's own size, so wide keys still line up.
                const double hw = std::max(key.rect.w / 2, 20.0);
                const double hh = std::max(key.rect.h / 2, 18.0);
                Rgb colour;
                for (const LivePress& l : live) {
                    const double dx = std::abs(key.rect.midX() - l.p->x);
                    const double dy = std::abs(key.rect.midY() - l.p->y);
                    const bool column = dx < hw;
                    if (!column && !(dy < hh)) continue;
                    // The distance along the arm that holds the key.
                    const double along = column ? dy : dx;
                    const double I = std::max(0.15, 1 - along / 700) * std::exp(-4 * l.age);
                    foldMax(colour, scaled(hsv(l.p->hue, 0.8, 1), I));
                }
                return colour;
            });
        });
    return e;
}

const ReactiveEffect& ReactiveEffect::e5() {
    static const ReactiveEffect e = keyPress("射线", [](double t, const Presses& presses,
                                                        const HeldSlots&, double s,
                                                        const KeySlots& keys) {
        const LivePresses live(presses, t, s, 1.3);
        return packWith(keys, [&](const KeySlot& key) {
            Rgb colour;
            for (const LivePress& l : live) {
                if (std::abs(key.rect.midY() - l.p->y) >= 18) continue;
                const double dx = std::abs(key.rect.midX() - l.p->x);
                // A bump that leaves the key both ways; the key itself flares.
                const double beam = std::exp(-sq(dx - 650 * l.age) / 2500) * std::exp(-2.2 * l.age);
                const double flash = dx < 20 ? std::exp(-5 * l.age) : 0;
                foldMax(colour, scaled(hsv(l.p->hue, 0.7, 1), std::min(1.0, beam + flash)));
            }
            return colour;
        });
    });
    return e;
}

const ReactiveEffect& ReactiveEffect::e13() {
    static const ReactiveEffect e = keyPress(
        "下落",
        [](double t, const Presses& presses, const HeldSlots&, double s, const KeySlots& keys) {
            const LivePresses live(presses, t, s, 1.2);
            return packWith(keys, [&](const KeySlot& key) {
                Rgb colour;
                for (const LivePress& l : live) {
                    if (std::abs(key.rect.midX() - l.p->x) >= 22) continue;
                    const double dy = key.rect.midY() - l.p->y;
                    if (dy < -5) continue;          // keys above the press stay dark
                    const double y0 = 380 * l.age;  // how far the drop has fallen
                    const double head = std::exp(-sq(dy - y0) / 500);
                    const double tail =
                        (dy > y0 - 90 && dy < y0) ? 0.35 * std::exp(-(y0 - dy) / 40) : 0;
                    const double I = std::min(1.0, (head + tail) * std::exp(-1.5 * l.age));
                    // Pale blues and cyans whatever the press hue.
                    foldMax(colour, scaled(hsv(0.55 + 0.1 * l.p->hue, 0.6, 1), I));
                }
                return colour;
            });
        });
    return e;
}

const ReactiveEffect& ReactiveEffect::e16() {
    static const ReactiveEffect e = keyPress(
        "光柱",
        [](double t, const Presses& presses, const HeldSlots&, double s, const KeySlots& keys) {
            const LivePresses live(presses, t, s, 1.0);
            return packWith(keys, [&](const KeySlot& key) {
                Rgb colour;
                for (const LivePress& l : live) {
                    if (std::abs(key.rect.midX() - l.p->x) >= 22) continue;
                    const double dy = std::abs(key.rect.midY() - l.p->y);
                    const double I = (1 - dy / 480) * std::exp(-3 * l.age);
                    foldMax(colour, scaled(hsv(l.p->hue, 0.6, 1), I));
                }
                return colour;
            });
        });
    return e;
}

const ReactiveEffect& ReactiveEffect::e20() {
    static const ReactiveEffect e = keyPress(
        "彗星横扫",
        [](double t, const Presses& presses, const HeldSlots&, double s, const KeySlots& keys) {
            const LivePresses live(presses, t, s, 1.3);
            return packWith(keys, [&](const KeySlot& key) {
                Rgb colour;
                for (const LivePress& l : live) {
                    if (std::abs(key.rect.midY() - l.p->y) >= 18) continue;
                    // u < 0: the key lies ahead of the head (a sharp front);
                    // otherwise behind it, in the long tail.
                    const double u = l.p->x + 620 * l.age - key.rect.midX();
                    const double g = u < 0 ? std::exp(u / 12) : std::exp(-u / 90);
                    const double fade = std::min(1.0, 3 * (1.3 - l.age));
                    foldMax(colour, scaled(hsv(l.p->hue, 0.7, 1), fade * g));
                }
                return colour;
            });
        });
    return e;
}

const ReactiveEffect& ReactiveEffect::e21() {
    static const ReactiveEffect e = keyPress(
        "闪电",
        [](double t, const Presses& presses, const HeldSlots&, double s, const KeySlots& keys) {
            const LivePresses live(presses, t, s, 0.8);
            return packWith(keys, [&](const KeySlot& key) {
                const double midX = key.rect.midX(), midY = key.rect.midY();
                double v = 0;
                for (const LivePress& l : live) {
                    const Press& p = *l.p;
                    if (midY > p.y + 10) continue;  // nothing below the key
                    // Each 40-unit band of rows bends the bolt by its own
                    // amount, more the higher the band.
                    const int64_t row = scaledTime(1, midY / 40);
                    const double j = keyHash(row, scaledTime(1000, p.t));
                    const auto steps = static_cast<double>(scaledTime(1, (p.y - midY) / 40) + 1);
                    const double boltX = p.x + (j - 0.5) * 70 * steps * 0.6;
                    if (std::abs(midX - boltX) >= 24) continue;
                    // A strobe for the first 0.3, then a quick fade.
                    const double a = l.age;
                    const double w =
                        a < 0.3 ? (std::sin(70 * a) > -0.2 ? 1.0 : 0.25) : std::exp(-7 * (a - 0.3));
                    v = std::max(v, w);
                }
                return Rgb{0.75 * v, 0.85 * v, v};  // blue-white
            });
        });
    return e;
}

}  // namespace ovik
