/*
 * Supplies the number and colour helpers of the trend scenes and the two ends of each frame.
 * frameStart turns the time into a loop phase, finds the layout and, for music, takes an audio
 * snapshot. The scene's builder then makes a point function from these, and paint evaluates it for
 * each key. Layouts are cached by key-list signature in a map shared between threads, and layLock
 * is held for every access to it.
 */
#include "effects/showcase/trend_frame.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <unordered_map>

#include "effects/meters.h"
#include "effects/music_ease.h"

namespace ovik::TrendFx {

namespace {

std::mutex layLock;                     // guards lays
std::unordered_map<int64_t, Lay> lays;  // layouts by key-list signature
constexpr std::size_t kMaxLays = 32;    // more than this empties the cache

// Each channel limited to 0..1, not-a-number 0.
Rgb clamp01(const Rgb& c) {
    return {clamp(c.r), clamp(c.g), clamp(c.b)};
}

}  // namespace

double clamp(double x, double lo, double hi) {
    // The form of the test matters: a comparison with not-a-number is false, so lo is chosen.
    // Written as x < lo ? lo : x, it would let not-a-number through.
    const double v = x >= lo ? x : lo;
    return std::min(v, hi);
}

double sm(double a, double b, double x) {
    // With a above b both differences change sign: sm(1, 0, 0.25) has c = 0.75 and returns about
    // 0.84.
    const double c = clamp((x - a) / (b - a));
    return c * c * (3 - 2 * c);
}

double ss(double x) {
    const double c = clamp(x);
    return c * c * c * (c * (6 * c - 15) + 10);
}

double fract(double x) {
    return x - std::floor(x);
}

double fm(double a, double b) {
    const double r = ExtraCore::fmodP(a, b);
    return r >= b ? 0 : r;
}

double g2(double a, double b) {
    return std::exp(-a / b);
}

Rgb add(const Rgb& a, const Rgb& b, double k) {
    return {a.r + k * b.r, a.g + k * b.g, a.b + k * b.b};
}

Rgb mx(const Rgb& a, const Rgb& b) {
    return ExtraCore::cmax(a, b);
}

Rgb sc(const Rgb& c, double k) {
    return ExtraCore::sc(c, k);
}

double s2l(double x) {
    return x <= 0.04045 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4);
}

double l2s(double x) {
    return x <= 0.0031308 ? 12.92 * x : 1.055 * std::pow(std::max(x, 0.0), 1 / 2.4) - 0.055;
}

Rgb ramp(std::span<const Rgb> stops, double x) {
    const std::size_t n = stops.size();
    const double c = clamp(x);
    const double p = c * static_cast<double>(n - 1);
    // At x = 1 with four stops p is 3, and the limit to n - 2 gives i = 2 and f = 1, the last
    // stop, without reading past the end. Fewer than two stops would wrap the unsigned n - 2.
    const std::size_t i = std::min(static_cast<std::size_t>(std::floor(p)), n - 2);
    const double f = p - static_cast<double>(i);
    const Rgb& a = stops[i];
    const Rgb& b = stops[i + 1];
    return {a.r + (b.r - a.r) * f, a.g + (b.g - a.g) * f, a.b + (b.b - a.b) * f};
}

Lab toLab(const Rgb& c) {
    const double r = s2l(c.r), g = s2l(c.g), b = s2l(c.b);
    // cbrt also takes negative values, which unlimited input can produce here, where pow would
    // give not-a-number.
    const double l = std::cbrt(0.4122214708 * r + 0.5363325363 * g + 0.0514459929 * b);
    const double m = std::cbrt(0.2119034982 * r + 0.6806995451 * g + 0.1073969566 * b);
    const double s = std::cbrt(0.0883024619 * r + 0.2817188376 * g + 0.6299787005 * b);
    return {0.2104542553 * l + 0.7936177850 * m - 0.0040720468 * s,
            1.9779984951 * l - 2.4285922050 * m + 0.4505937099 * s,
            0.0259040371 * l + 0.7827717662 * m - 0.8086757660 * s};
}

Rgb fromLab(const Lab& lab) {
    const double l_ = lab.L + 0.3963377774 * lab.a + 0.2158037573 * lab.b;
    const double m_ = lab.L - 0.1055613458 * lab.a - 0.0638541728 * lab.b;
    const double s_ = lab.L - 0.0894841775 * lab.a - 1.2914855480 * lab.b;
    const double l = l_ * l_ * l_, m = m_ * m_ * m_, s = s_ * s_ * s_;
    const double r = 4.0767416621 * l - 3.3077115913 * m + 0.2309699292 * s;
    const double g = -1.2684380046 * l + 2.6097574011 * m - 0.3413193965 * s;
    const double b = -0.0041960863 * l - 0.7034186147 * m + 1.7076147010 * s;
    return {clamp(l2s(r)), clamp(l2s(g)), clamp(l2s(b))};
}

Rgb labMix3(std::span<const Lab> labs, double w0, double w1, double w2, double k) {
    const Lab& p = labs[0];
    const Lab& q = labs[1];
    const Lab& r = labs[2];
    // The small term keeps the division defined when all weights are 0.
    const double S = w0 + w1 + w2 + 1e-9;
    const double L = (w0 * p.L + w1 * q.L + w2 * r.L) / S;
    double a = (w0 * p.a + w1 * q.a + w2 * r.a) / S;
    double b = (w0 * p.b + w1 * q.b + w2 * r.b) / S;
    if (k > 0) {
        const double C =
            (w0 * std::hypot(p.a, p.b) + w1 * std::hypot(q.a, q.b) + w2 * std::hypot(r.a, r.b)) / S;
        // Scales a and b together, so the hue stays. If the mean has chroma 0.05 but C is 0.2, k =
        // 0.5 gives f of about 2.5 and a chroma near 0.125. The 1e-6 covers hues that cancel out
        // exactly.
        const double f = (C / (std::hypot(a, b) + 1e-6) - 1) * k + 1;
        a *= f;
        b *= f;
    }
    return fromLab({L, a, b});
}

int64_t sig(const KeySlots& keys) {
    // Unsigned arithmetic wraps where signed would overflow.
    auto step = [](uint64_t h, int64_t v) { return h * 31 + static_cast<uint64_t>(v); };
    uint64_t h = keys.size();
    for (const KeySlot& k : keys) {
        h = step(h, k.slot);
        h = step(h, static_cast<int64_t>(k.rect.x * 4));
        h = step(h, static_cast<int64_t>(k.rect.y * 4));
        h = step(h, static_cast<int64_t>(k.rect.h * 4));
    }
    return static_cast<int64_t>(h);
}

Lay lay(const KeySlots& keys) {
    const int64_t s = sig(keys);
    {
        std::lock_guard guard(layLock);
        // Returns a copy, because another thread may clear the map as soon as the lock is
        // released.
        if (auto it = lays.find(s); it != lays.end()) return it->second;
    }

    // Worked out with the lock released: two threads may both do it, and
    // then store equal values.
    double unit = 32.96;
    if (!keys.empty()) {
        std::vector<double> heights;
        heights.reserve(keys.size());
        for (const KeySlot& k : keys) heights.push_back(k.rect.h);
        std::sort(heights.begin(), heights.end());
        // The median keeps a few tall keys from setting the scale: heights 30, 32, 32 and 60 give
        // 32 and a unit of 32.96.
        unit = std::max(heights[heights.size() / 2] * 1.03, 1.0);
    }
    double x0 = 0, x1 = 1, y0 = 0, y1 = 1;
    if (!keys.empty()) {
        constexpr double inf = std::numeric_limits<double>::infinity();
        x0 = y0 = inf;
        x1 = y1 = -inf;
        for (const KeySlot& k : keys) {
            x0 = std::min(x0, k.rect.x / unit);
            x1 = std::max(x1, (k.rect.x + k.rect.w) / unit);
            y0 = std::min(y0, k.rect.y / unit);
            y1 = std::max(y1, (k.rect.y + k.rect.h) / unit);
        }
    }
    // Only the width and height are raised to at least 1, so dividing by them stays defined. The
    // edges keep their measured values.
    const TransFx::G g{x0,           x1, y0, y1, std::max(x1 - x0, 1.0), std::max(y1 - y0, 1.0),
                       (x0 + x1) / 2};
    const Lay made{g, unit, s};

    std::lock_guard guard(layLock);
    // Tested before the insert, so the map can reach 33 entries. Clearing costs only time, since a
    // layout can be worked out again from its keys.
    if (lays.size() > kMaxLays) lays.clear();
    lays[s] = made;
    return made;
}

std::size_t layCount() {
    std::lock_guard guard(layLock);
    return lays.size();
}

Aud::Aud(const Music& music)
    : m(music),
      bass(music.bass),
      mid((music.band(1.0 / 3) + music.band(0.4) + music.band(7.0 / 15) + music.band(8.0 / 15)) *
          0.25),
      high(music.treble),
      kick(music.pulse(20.0 / 3)) {}

// Reads fixed positions without checking the length. m stays empty, which is how b() knows to read
// raw_.
Aud::Aud(std::span<const double> raw)
    : bass(raw[16]), mid(raw[17]), high(raw[18]), kick(raw[19]), raw_(raw.begin(), raw.end()) {}

double Aud::b(int i) const {
    if (m) return m->col(static_cast<double>(i) / 15);
    return raw_[static_cast<std::size_t>(i)];
}

FrameStart frameStart(double t, double speed, const KeySlots& keys, const Transform& transform,
                      double period, bool music) {
    FrameStart s;
    const double tm = std::fmod(t, 100000);
    if (music) {
        s.ph = fm(tm, period);
    } else {
        const double u = tm * speed;
        // Reverse negates the time and fm brings it back into range: 3 s into an 8 s loop becomes
        // phase 5.
        s.ph = fm(transform.reverse ? -u : u, period);
    }
    s.lay = lay(keys);
    // The audio calls take the full t, not the wrapped tm used for the phase.
    if (music) s.aud.emplace(MusicEase::apply(AudioMeter::shared().read(t), t));
    return s;
}

Frame paint(const KeySlots& keys, const Lay& layout, const Transform& transform, bool ss,
            PointRef f) {
    struct Ctx {
        const Lay& layout;
        const Transform& tr;
        bool ss;
        PointRef f;
    } ctx{layout, transform, ss, f};
    // One pointer captured: the key function fits std::function's own buffer.
    return ReactiveEffect::pack(keys, [c = &ctx](const KeySlot& key) -> Rgb {
        const TransFx::G& g = c->layout.g;
        const double unit = c->layout.unit;
        double x = key.rect.midX() / unit;
        double y = key.rect.midY() / unit;
        // Mirrors about the middle of the box: with edges 2 and 12, x = 3 becomes 11.
        if (c->tr.flipH) x = (g.x0 + g.x1) - x;
        if (c->tr.flipV) y = (g.y0 + g.y1) - y;
        if (!c->ss) return clamp01(c->f(x, y, key.slot));
        const double hw = key.rect.w / unit * 0.25;
        const double hh = key.rect.h / unit * 0.25;
        Rgb sum;
        for (int i = -1; i <= 1; ++i) {
            for (int j = -1; j <= 1; ++j) {
                // Each sample is limited before it is added, so one overbright point cannot
                // outweigh the other eight in the mean.
                const Rgb s = clamp01(c->f(x + i * hw, y + j * hh, key.slot));
                sum.r += s.r;
                sum.g += s.g;
                sum.b += s.b;
            }
        }
        return {sum.r / 9, sum.g / 9, sum.b / 9};
    });
}

}  // namespace ovik::TrendFx
