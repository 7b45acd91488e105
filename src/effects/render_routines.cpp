/*
 * Works out colours, distances and easings for one key or one position at a time, from the time,
 * the coordinates and the current options. Nothing carries over between calls except two caches
 * filled on first use: the key centres behind k99Pos, which nailong looks up, and the verdicts
 * dimBase keeps per effect name. Board-dependent routines fetch the current geometry on each call,
 * so they must run where that geometry is the wanted one. heartK reduces a key to heart
 * coordinates and leaves the scale to heartR. dimBase alone renders whole frames, and does so
 * outside its lock.
 */
#include "effects/render_routines.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <numbers>

#include "boards/centers.h"
#include "boards/key_fit.h"
#include "boards/key_map.h"
#include "boards/mus_geo.h"
#include "effects/color_routines.h"
#include "effects/frame_rules.h"
#include "effects/heart_looks.h"
#include "effects/option_store.h"
#include "effects/option_table.h"
#include "effects/reactive_effect.h"

namespace ovik {

namespace {

constexpr double kTwoPi = 2 * std::numbers::pi;

Rgb scaled(const Rgb& c, double k) {
    return {c.r * k, c.g * k, c.b * k};
}

// floor(v) as an integer; values that are not finite or too large to matter
// count as 0, so no conversion overflows.
int64_t floorInt(double v) {
    const double f = std::floor(v);
    // Written as a negated range test so that NaN, which fails every comparison, also returns 0.
    // The bounds sit just inside the int64_t range.
    if (!(f > -9.2e18 && f < 9.2e18)) return 0;
    return static_cast<int64_t>(f);
}

}  // namespace

const std::unordered_map<int64_t, Point>& k99Pos() {
    static const std::unordered_map<int64_t, Point> table = [] {
        std::unordered_map<int64_t, Point> m;
        for (const KeySlot& k : KeyMap::k99()) {
            // Slots without a usage would all collide on key 0, so they stay out and a lookup of 0
            // misses. try_emplace leaves an earlier entry untouched.
            if (k.code != 0) m.try_emplace(k.code, Point{k.rect.midX(), k.rect.midY()});
        }
        return m;
    }();
    return table;
}

Rgb rowWipe(double x, double y, double t, int64_t kind) {
    const double row = std::round(y * 5);
    const double ph = mod1(t);

    double m;
    switch (kind) {
        case 2:
        case 4:
        case 5:
            // Row 5 runs from phase 0.35 to 0.90, so even the last row is done before the pass
            // ends.
            m = (ph - 0.07 * row) / 0.55;  // rows start 0.07 apart
            break;
        case 3:
        case 6:
        case 7:
            m = ph / 0.85;  // all rows together
            break;
        default:
            // Row r starts at phase r / 6; row 5 runs from 0.833 to 0.985.
            m = 6.6 * ph - 1.1 * row;  // one row after another
            break;
    }

    const bool serpentine = kind == 1 || kind == 3 || kind == 6 || kind == 7;
    // Mirroring x here, before the hue is worked out, also turns the gradient of kind 7 round with
    // the front.
    if (serpentine && row > 0 && std::fmod(row, 2.0) == 1.0) x = 1 - x;

    // Outside 0..1 the progress stays unclamped, so the front keeps moving off the keys and its
    // glow fades instead of resting at the edge.
    const double e = (m >= 0 && m <= 1) ? smooth(m) : m;
    const double d = 1.3 * e - 0.15 - x;  // positive once the front has passed

    double u = 0.025, v = 0;
    if (kind == 4 || kind == 6) {
        u = 0.17;
    } else if (kind == 5 || kind == 7) {
        u = 0.06;
        v = 0.55 * x;
    }
    // The pass number. Keys ahead of the front use c - 1, the hue the previous pass left there, so
    // the hue does not jump when t crosses an integer.
    const double c = std::floor(t);
    const double hue = u * row + v;

    Rgb colour;
    if (d >= 0) {
        // The new colour with a white flash that fades behind the front.
        const Rgb fresh = hsv(0.29 * c + hue, 1, 1);
        const double flash = 0.55 * std::exp(-9 * d);
        auto ch = [&](double n) { return 0.88 * n + (1 - 0.88 * n) * flash; };
        colour = {ch(fresh.r), ch(fresh.g), ch(fresh.b)};
    } else {
        // The old colour dips from 0.85 to 0.45 right before the front, which sets off the white
        // edge.
        colour = scaled(hsv(0.29 * (c - 1) + hue, 1, 1), 0.85 - 0.4 * std::exp(-40 * d * d));
    }
    foldWhite(colour, 0.95 * std::exp(-500 * d * d));
    return colour;
}

Rgb ecgHeartAt(double t, std::optional<double> pulse) {
    const Rgb base = optColor(oEcgHeart());
    if (optOn(oEcgHeartBr())) {
        const double br = 0.5 - 0.5 * std::cos(kTwoPi * optNum(oEcgHeartHz()) * t);
        // The pulse can only lift the breathing level, never lower it.
        const double w = std::max(br, pulse.value_or(0));
        Rgb col = base;
        if (optOn(oEcgHeartSh())) {
            const Rgb c2 = optColor(oEcgHeart2());
            col = {base.r + w * (c2.r - base.r), base.g + w * (c2.g - base.g),
                   base.b + w * (c2.b - base.b)};
        }
        return scaled(col, 0.3 + 0.7 * w);
    }
    if (pulse) return scaled(base, 0.55 + 0.45 * *pulse);
    return base;
}

Rgb nailong(double t, const KeySlot& key, double x, double y, bool look) {
    Point p;
    const auto& pos = k99Pos();
    if (const auto it = pos.find(key.code); it != pos.end()) {
        p = it->second;
    } else {
        const KeyFit& fit = KeyFit::current();
        // Keys missing from the K99 map are placed by the board's linear fit, in the same 655 by
        // 240 units.
        p = {fit.ax * 655 * x + fit.bx, fit.ay * 240 * y + fit.by};
    }
    const double fx = p.x / 655, fy = p.y / 240;
    const double ph = ExtraCore::fmodP(t, 6);

    double r = 0.28, q = 0.16, dx = 0, dy = 0;
    if (look) {
        r = 0.33;
        q = 0.18;
        // Each ramp starts one move of the pupils: left at 1.0, across to the right at 2.3, back
        // to the middle and up at 3.8, down at 4.8. All offsets cancel by 5.1, so the loop closes
        // without a jump.
        const double C = clamp01((ph - 2.3) / 0.4);
        const double D = clamp01((ph - 1.0) / 0.3);
        const double U0 = clamp01((ph - 4.8) / 0.3);
        const double U1 = clamp01((ph - 3.8) / 0.3);
        dx = 2.7 * (0.09 * smooth(C) - 0.045 * smooth(D) - 0.045 * smooth(U1));
        dy = 0.07 * (smooth(U0) - smooth(U1));
    }

    // The blink squashes the eyes vertically around 5.5 s into the loop.
    const double b = 1 - std::abs(ph - 5.5) / 0.12;
    // The blink lasts from 5.38 to 5.62; the floor of 0.02 keeps the divisions by sq finite when
    // the eyes are shut.
    const double sq = b >= 0 ? std::max(1 - b, 0.02) : 1.0;

    const double ly = (fy - 0.5145833333333333) / sq;
    Rgb colour{1, 0.62, 0};
    for (const double centre : {0.20687022900763358, 0.5473282442748092}) {
        const double lx = (fx - centre) * 2.7291666666666665;  // 655 / 240: round eyes
        // Coverage of the eye, falling from 1 to 0 over a rim 0.05 wide centred on radius r.
        const double a = clamp01((r - std::hypot(lx, ly)) / 0.05 + 0.5);
        if (a <= 0) continue;
        const double pp = (q - std::hypot(lx - dx, ly - dy / sq)) / 0.05 + 0.5;
        const double w = pp >= 0 ? 1 - std::min(pp, 1.0) : 1.0;
        const Rgb eye{0, w, 0.05 * w};
        colour = {colour.r * (1 - a) + eye.r * a, colour.g * (1 - a) + eye.g * a,
                  colour.b * (1 - a) + eye.b * a};
    }
    return colour;
}

Rgb neonRing(double s) {
    if (!std::isfinite(s)) s = 0;
    const double w = ExtraCore::fmodP(s, 6);
    const double fl = std::floor(w);
    // The remainder keeps the index valid even if rounding makes w exactly 6.
    const size_t i = static_cast<size_t>(fl) % 6;
    const size_t j = (i + 1) % 6;
    const double f = smooth(w - fl);
    const Rgb& a = NEON_RING[i];
    const Rgb& b = NEON_RING[j];
    return {a.r + (b.r - a.r) * f, a.g + (b.g - a.g) * f, a.b + (b.b - a.b) * f};
}

bool peakNear(double a, double b) {
    const int64_t n = MusGeo::current().rows;
    const int64_t ia = std::min(floorInt(a * static_cast<double>(n)), n - 1);
    const int64_t ib = std::min(floorInt(b * static_cast<double>(n)), n - 1);
    // Comes down to ia <= ib + 1. With 6 rows, b = 0.4 is row 2, so a = 0.5 (row 3) passes and a =
    // 0.7 (row 4) fails; every lower a passes too.
    return (n - 1 - ia) >= (n - 1 - ib) - 1;
}

Point musCenter(const std::string& name) {
    const MusGeo& geo = MusGeo::current();
    const Point c = Centers::get(name, std::nullopt, &geo);
    return geo.fromK99(c.x, c.y);
}

int64_t keyKind(const KeySlot& key) {
    const int64_t c = key.code;
    if ((c >= 4 && c <= 29) || (c >= 45 && c <= 56)) return 0;
    if (c >= 30 && c <= 39) return 1;
    if (c == 41 || (c >= 58 && c <= 69)) return 2;
    if (c >= 79 && c <= 82) return 4;
    if (c >= 73 && c <= 78) return 5;
    if (c >= 83 && c <= 99) return 6;
    if (c == 0 || c == 44) return 7;
    // Enter, Tab, Backspace, Caps Lock and the modifiers end up here.
    return 3;
}

double sineStep(double a, double b) {
    // The clamp must come before pow, since a negative base with the exponent 1.6 gives NaN.
    if (std::cos(kTwoPi * b) > 0) return std::pow(clamp01((a - 0.02) / 0.9), 1.6);
    return smooth(clamp01((a - 0.35) / 0.3));
}

FlowBand flowBand(double t, double x, double y) {
    const double pos = 0.1 * t - 0.31 * x + 0.1 * y;
    double w = 0;
    if (optNum(oFlowMode()) == 1) {
        // Wavy, slowly changing stripe edges, each key slightly apart.
        w = 0.028 * std::sin(0.7 * t + 4 * x + 9 * y) +
            0.016 * std::sin(-0.5 * t + 13 * x - 6 * y) + 0.016 * (hash01(x, y) - 0.5);
    }
    // Two stripes per unit of pos: without wobble, pos 0.1 and 0.6 are dark centres and 0.35 is
    // fully light. The wobble moves only the band; the returned pos leaves it out.
    const double f = mod1(2 * (w + pos - 0.1));
    const double k = clamp01(std::min(f, 1 - f) / 0.32);
    return {pos, smooth(k)};
}

double heartR(double x, double y) {
    double lo = 0, hi = 12;
    // Bisection: 16 halvings narrow 0..12 to about 0.0002. mid never reaches 0, so the divisions
    // hold; the origin yields nearly 0, and points beyond scale 12 yield nearly 12.
    for (int i = 0; i < 16; ++i) {
        const double mid = (lo + hi) / 2;
        const double X = x / mid, Y = y / mid;
        const double s = X * X + Y * Y - 1;
        const double v = s * s * s - X * X * Y * Y * Y;
        if (v <= 0) {
            hi = mid;  // inside the heart at this scale
        } else {
            lo = mid;
        }
    }
    return (lo + hi) / 2;
}

double heartK(const KeySlot& key) {
    const std::optional<Point> h = heartXY(key);
    return h ? heartR(h->x, h->y) : 9;  // a left-out key counts as far outside
}

int64_t SoftBandMeter::level() {
    // The store hands only valid choice indices; anything else reads as the
    // default, "2".
    return levelOf(optNum(oSoftLevel()));
}

int64_t SoftBandMeter::levelOf(double value) {
    if (std::isnan(value)) return 2;
    // Clamping before the cast keeps infinities and huge values convertible: 1.9 gives 1, -3 gives
    // 0, 7 gives 2. NaN would pass through clamp, hence the test above.
    return static_cast<int64_t>(std::clamp(std::trunc(value), 0.0, 2.0));
}

bool ReactiveEffect::dimBase(const ReactiveEffect& effect) {
    if (effect.music) return true;

    static std::mutex dimLock;  // guards dimCache
    static std::map<std::string, bool, std::less<>> dimCache;
    {
        // The lock ends with this block, so a slow render does not hold up other threads. Entries
        // are never dropped, so effects sharing a name share a verdict, and later option changes
        // do not alter it.
        std::lock_guard lock(dimLock);
        if (const auto it = dimCache.find(effect.name); it != dimCache.end()) return it->second;
    }

    // Judged once per name from 24 frames without presses on the K99 map; the
    // renders run without the lock, so two threads may both judge and the
    // later answer stays (they agree).
    const KeySlots& keys = KeyMap::k99();
    size_t samples = 0, dark = 0;
    if (effect.render) {
        static const Presses noPresses;
        static const HeldSlots noneHeld;
        for (int k = 0; k < 24; ++k) {
            const Frame frame = effect.render(1000 + 0.5 * k, noPresses, noneHeld, 1, keys);
            for (const KeySlot& key : keys) {
                if (key.slot < 0) continue;
                const size_t at = static_cast<size_t>(key.slot) * 3;
                // Skips slots beyond the end of a short frame; they count neither as samples nor
                // as dark.
                if (at + 2 >= frame.size()) continue;
                ++samples;
                if (std::max({frame[at], frame[at + 1], frame[at + 2]}) <= 19) ++dark;
            }
        }
    }
    // More than 5 % dark: dark / samples > 1 / 20, in integers.
    const bool answer = samples > 0 && dark * 20 > samples;

    std::lock_guard lock(dimLock);
    dimCache.insert_or_assign(effect.name, answer);
    return answer;
}

}  // namespace ovik
