/*
 * Turns per-key scenes into effects and supplies the maths they share. For each frame the function
 * built by amb() fetches the board's cached layout, wraps the time into the loop, fills one record
 * per key with its mirrored position and heart data, calls the scene and clamps the colour for
 * packing. The other helpers keep no changing state, so a scene's result depends on its arguments
 * alone.
 */
#include "effects/showcase/trans_frame.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <numbers>
#include <set>
#include <utility>
#include <vector>

#include "boards/key_fit.h"
#include "effects/ambient_list.h"
#include "effects/color_routines.h"
#include "effects/heart_looks.h"
#include "effects/render_routines.h"

namespace ovik::TransFx {

namespace {

constexpr double kTau = 2 * std::numbers::pi;

// What a frame needs to know about the board beyond each key: derived from the
// key list alone, so it is kept per thread until the list changes (a player
// thread renders one board, and this keeps the per-frame work free of
// allocations).
struct Layout {
    KeySlots keys;
    double unit = 32.96;
    G box;
    KeyFit::Heart heart;
    bool escapeAsGrave = false;  // Escape stands in for a missing grave-accent key
};

const Layout& layoutOf(const KeySlots& keys) {
    thread_local Layout cached;
    thread_local bool valid = false;
    // The flag makes the first call fill the cache even for an empty list, which would equal the
    // default one. The returned reference holds one layout per thread: a later call with another
    // key list overwrites it.
    if (valid && cached.keys == keys) return cached;
    cached.keys = keys;
    cached.unit = unitOf(keys);
    cached.box = boxOf(keys, cached.unit);
    cached.heart = KeyFit::heartShape(keys);
    const auto has = [&keys](int64_t code) {
        return std::any_of(keys.begin(), keys.end(),
                           [code](const KeySlot& k) { return k.code == code; });
    };
    cached.escapeAsGrave = !has(53) && has(41);
    valid = true;
    return cached;
}

// Everything the per-key colour function reads during one frame.
struct FrameIn {
    const Scene* scene;
    const Layout* lay;
    double phase;
    bool heart;
    bool flipH, flipV;
};

}  // namespace

double unitOf(const KeySlots& keys) {
    if (keys.empty()) return 32.96;
    std::vector<double> h;
    h.reserve(keys.size());
    for (const KeySlot& k : keys) h.push_back(k.rect.h);
    std::sort(h.begin(), h.end());
    // The median keeps a few tall keys from changing the unit: heights 32, 32 and 64 give 32 *
    // 1.03 = 32.96. An even count takes the upper of the two middle heights. The floor of 1 keeps
    // divisions by the unit valid.
    return std::max(h[h.size() / 2] * 1.03, 1.0);
}

G boxOf(const KeySlots& keys, double unit) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    double x0 = inf, x1 = -inf, y0 = inf, y1 = -inf;
    for (const KeySlot& k : keys) {
        x0 = std::min(x0, k.rect.x / unit);
        x1 = std::max(x1, (k.rect.x + k.rect.w) / unit);
        y0 = std::min(y0, k.rect.y / unit);
        y1 = std::max(y1, (k.rect.y + k.rect.h) / unit);
    }
    // W and H are at least 1 because pt() divides by them. For no keys the edges stay infinite and
    // cx is not a number.
    return G{x0, x1, y0, y1, std::max(x1 - x0, 1.0), std::max(y1 - y0, 1.0), (x0 + x1) / 2};
}

ReactiveEffect amb(std::string name, double period, bool heart, Scene f) {
    auto scene = std::make_shared<const Scene>(std::move(f));
    ReactiveEffect e;
    e.name = std::move(name);
    e.ambient = true;
    e.renderT = [scene, period, heart](double t, double speed, const KeySlots& keys,
                                       const Transform& transform) {
        const Layout& lay = layoutOf(keys);
        // The record lives on this call's stack and the per-key function holds a reference to it,
        // so that function must not be kept after the frame. Wrapping turns a phase of -1 in a 12
        // s loop into 11.
        const FrameIn in{scene.get(),
                         &lay,
                         fm(ambientPhase(t, speed, transform.reverse), period),
                         heart,
                         transform.flipH,
                         transform.flipV};
        return ReactiveEffect::pack(keys, [&in](const KeySlot& key) {
            const G& g = in.lay->box;
            K k;
            k.u = key.rect.midX() / in.lay->unit;
            k.v = key.rect.midY() / in.lay->unit;
            // Mirroring reflects about the middle of the box: between edges 0 and 20, a key at 3
            // moves to 17.
            if (in.flipH) k.u = g.x0 + g.x1 - k.u;
            if (in.flipV) k.v = g.y0 + g.y1 - k.v;
            k.i = static_cast<double>(key.slot);
            if (in.heart) {
                if (const auto h = heartXY(key)) {
                    k.hx = in.flipH ? -h->x : h->x;
                    k.hy = in.flipV ? 0.2 - h->y : h->y;
                }
                // The tip stays the tip however the board is mirrored.
                if (in.lay->heart.tip && *in.lay->heart.tip == key.slot) {
                    k.hx = 0;
                    k.hy = -0.9;
                }
            }
            k.code = (in.lay->escapeAsGrave && key.code == 41) ? 53 : key.code;
            // Set for each key here, so heartMember() falls back on its code list just for records
            // built without this field.
            k.member = in.lay->heart.ledSlots.count(key.slot) > 0;
            const Rgb c = (*in.scene)(in.phase, k, g);
            return Rgb{clamp(c.r, 0), clamp(c.g, 0), clamp(c.b, 0)};
        });
    };
    e.render = [renderT = e.renderT](double t, const Presses&, const HeldSlots&, double speed,
                                     const KeySlots& keys) {
        return renderT(t, speed, keys, Transform{});
    };
    return e;
}

P pt(const G& g, double x, double y) {
    P p;
    p.nx = (x - g.x0) / g.W;
    p.ny = (y - g.y0) / g.H;
    p.dx = x - g.cx;
    p.dy = 1.1 * (y - (g.y0 + g.y1) / 2);
    p.r = std::hypot(p.dx, p.dy);
    // The +1 lifts the negative half of atan2 before wrapping. As y grows downwards, a point
    // straight below the centre gets 0.25 and one straight above gets 0.75.
    p.a = fm(std::atan2(p.dy, p.dx) / kTau + 1, 1);
    p.R = std::hypot(g.W / 2, 0.55 * g.H);
    return p;
}

double clamp(double x, double lo, double hi) {
    return std::min(std::max(x, lo), hi);
}

// a and b must differ, since their difference is the divisor. sm(1.8, 2.4, 2.1) is halfway and
// gives 0.5.
double sm(double a, double b, double x) {
    const double c = clamp((x - a) / (b - a), 0, 1);
    return c * c * (3 - 2 * c);
}

double ease(double u) {
    return sm(0, 1, u);
}

double fm(double a, double b) {
    return ExtraCore::fmodP(a, b);
}

// Callers pass a different second number for each property, such as hash(i, 1) and hash(i, 2), to
// get unrelated values for one key. Time has to be floored into steps first, or the result
// flickers with each frame.
double hash(double a, double b) {
    const double x = std::sin(127.1 * a + 311.7 * b) * 43758.5453;
    return x - std::floor(x);
}

// For f = 1.3 and a period of 11, 2.28 cycles round to 2, which gives about 1.14.
double loopHz(double f, double period) {
    return std::max(std::round(f * period / kTau), 1.0) * kTau / period;
}

Rgb hsv(double h, double s, double v) {
    return ovik::hsv(fm(h, 1), s, v);
}

Rgb grad(double x, const Rgb* stops, std::size_t n) {
    // With four stops, x = 0.9 gives p = 3.6: the last stop blends into the first by ease(0.6) =
    // 0.648. n must not be 0.
    const double p = fm(x, 1) * static_cast<double>(n);
    const auto k = static_cast<std::size_t>(p);
    return mix(stops[k % n], stops[(k + 1) % n], ease(p - static_cast<double>(k)));
}

Rgb grad(double x, std::initializer_list<Rgb> stops) {
    return grad(x, stops.begin(), stops.size());
}

Rgb story(double t, double period, const Rgb& c0, const Rgb& c1, const Rgb& c2, const Rgb& c3,
          const Rgb& c4, const Rgb& c5) {
    // With a period of 12, F is 2, the first change runs from 1.45 to 2.55 and the return to c0
    // from 10.9 to 12. Periods of at least 9.9 s keep the changes from overlapping.
    const double F = period / 6;
    const Rgb* next[] = {&c1, &c2, &c3, &c4, &c5};
    Rgb c = c0;
    for (int j = 0; j < 5; ++j) {
        c = mix(c, *next[j], ease((t - ((j + 1) * F - 0.55)) / 1.1));
    }
    return mix(c, c0, ease((t - (period - 1.1)) / 1.1));
}

double heartRadius(double x, double y) {
    return heartR(x, y);
}

bool heartMember(const K& k) {
    if (k.member) return *k.member;
    static const std::set<int64_t> codes{12, 13, 14, 15, 16, 18, 19, 24, 37, 38,
                                         45, 46, 47, 48, 51, 52, 54, 55, 56, 230};
    return codes.count(k.code) > 0;
}

}  // namespace ovik::TransFx
