#include "effects/key_glow.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "effects/color_routines.h"
#include "effects/frame_rules.h"
#include "effects/option_store.h"
#include "effects/option_table.h"
#include "effects/press_frame.h"

namespace ovik {

namespace {

using pressfx::packWith;

// Limited to 0..1; not-a-number counts as 0.
double unitClamp(double v) {
    return std::isnan(v) ? 0.0 : std::clamp(v, 0.0, 1.0);
}

Frame black() {
    return Frame(kFrameBytes, 0);
}

// The horizontal extent of the keys' rectangles.
struct Span {
    double minX = 0, maxX = 0;
    explicit Span(const KeySlots& keys) {
        minX = keys.front().rect.x;
        maxX = keys.front().rect.x + keys.front().rect.w;
        for (const KeySlot& k : keys) {
            minX = std::min(minX, k.rect.x);
            maxX = std::max(maxX, k.rect.x + k.rect.w);
        }
    }
    // A board narrower than one unit counts as one unit wide.
    double width() const { return std::max(maxX - minX, 1.0); }
};

// A live press of the glow, with the radius its front has reached and what
// about it is the same for every key.
struct GlowEntry {
    double x = 0, y = 0, r = 0, age = 0;
    int64_t slot = 0;
    // Squared distance a little past the front: keys beyond it are not
    // reached yet (negative when nothing is reached).
    double reach2 = 0;
    // Still within the hold: fully lit wherever the front has passed.
    bool holding = false;
    // The most this press can light any key: its life for the farthest
    // keys, which are held longest.
    double lifeMax = 0;
    // The near-press flash still shows, with this strength at the press.
    bool nearing = false;
    double nearK = 0;
    // The whitening of the pressed key itself.
    double flash = 0;
};

// A live press of the rainbow band.
struct BandEntry {
    double x = 0, y = 0, age = 0;
    int64_t slot = 0;
};

// The whitening of the pressed key itself, fading over pressT.
double pressFlash(double age) {
    return age < KeyGlow::pressT ? KeyGlow::pressWhite * (1 - age / KeyGlow::pressT) : 0.0;
}

Frame glowFrame(double t, const Presses& presses, double speed, const KeySlots& keys) {
    using namespace KeyGlow;
    const Rgb C = optColor(oKeyGlowColor());
    const double H = std::clamp(optNum(oKeyGlowHold()), 0.0, 2.5);
    if (presses.empty() || keys.empty()) return black();

    const double W = Span(keys).width();
    const double soft = softEdge * W;
    const double m = 0.11 * W;  // reach of the near-press flash
    const double maxAge = keyGlowMaxAge(H);

    // Rebuilt every frame in storage kept by the thread.
    thread_local std::vector<GlowEntry> entries;
    entries.clear();
    for (const Press& p : presses) {
        const double age = t - p.t;
        if (!(age >= 0 && age < maxAge)) continue;
        GlowEntry e;
        e.x = p.x;
        e.y = p.y;
        // The front starts at 0.7 soft edges and crosses the board in spreadT.
        e.r = W * age * speed / spreadT + 0.7 * soft;
        e.age = age;
        e.slot = p.slot;
        // Keys at the front or beyond are not covered at all; the slack keeps
        // the skip on the safe side of rounding. A front that is not a
        // positive number covers nothing either, and is never skipped here.
        e.reach2 = e.r > 0 && std::isfinite(e.r) ? e.r * e.r * (1 + 1e-9) : HUGE_VAL;
        // The life only starts to fall after the hold, for any key.
        e.holding = age < H;
        e.lifeMax = keyGlowLife(age, 1.0, H);
        e.nearing = age < 0.4;
        e.nearK = 1 - age / 0.4;
        e.flash = pressFlash(age);
        entries.push_back(e);
    }
    if (entries.empty()) return black();
    const double nearSpread = 2 * m * m;
    // The order only decides how early a key's level is settled so that later
    // presses can be passed over: first the presses still holding, widest
    // front first, then the others, those fading least first.
    std::sort(entries.begin(), entries.end(), [](const GlowEntry& a, const GlowEntry& b) {
        if (a.holding != b.holding) return a.holding;
        return a.holding ? a.age > b.age : a.age < b.age;
    });

    return packWith(keys, [&](const KeySlot& key) {
        const double kx = key.rect.midX(), ky = key.rect.midY();
        double level = 0, near = 0, white = 0;
        for (const GlowEntry& e : entries) {
            if (e.slot == key.slot) white = std::max(white, e.flash);
            // Life and cover are at most 1, and a key's life is at most the
            // press's lifeMax (the margin covers rounding in the cosine): a
            // level of 1, or one above lifeMax, this press cannot raise.
            const bool raises = level < 1 && !(e.lifeMax + 1e-9 < level);
            if (!raises && !e.nearing) continue;
            const double dx = kx - e.x, dy = ky - e.y;
            if (dx * dx + dy * dy > e.reach2) continue;
            const double d = std::hypot(dx, dy);
            const double u = (e.r - d) / soft;
            // Not reached: no cover, so neither level nor flash.
            if (!(u > 0)) continue;
            const double cover = smooth(std::min(u, 1.0));
            // The life is at most 1, so a cover no higher than the level
            // cannot raise it either.
            if (raises && cover > level) {
                const double life = e.holding ? 1.0 : keyGlowLife(e.age, d / W, H);
                level = std::max(level, life * cover);
            }
            if (e.nearing) near = std::max(near, e.nearK * std::exp(-d * d / nearSpread) * cover);
        }
        if (level <= 0.002) return Rgb{};
        const double bright = std::min(level * (base + nearBoost * near), 1.0);
        const double mix = std::min(std::max(white, nearWhite * near), 1.0);
        auto ch = [&](double c) { return (c + (1 - c) * mix) * bright; };
        return Rgb{ch(C.r), ch(C.g), ch(C.b)};
    });
}

Frame bandFrame(double t, const Presses& presses, double speed, const KeySlots& keys) {
    if (presses.empty() || keys.empty()) return black();
    const Span span(keys);
    const double W = span.width();
    const double L = std::clamp(optNum(oKgRainbowHold()), 0.2, 3.5);  // the band's length, s
    const std::shared_ptr<const Stops> stops = optStops(oKgRainbowColors());
    const double v = 0.95 * W * speed;  // units per second
    const double maxAge = 2.2 / speed + L;
    const double soft = 0.07 * W;

    thread_local std::vector<BandEntry> entries;
    entries.clear();
    for (const Press& p : presses) {
        const double age = t - p.t;
        if (age >= 0 && age < maxAge) entries.push_back({p.x, p.y, age, p.slot});
    }
    if (entries.empty()) return black();

    return packWith(keys, [&](const KeySlot& key) {
        const double kx = key.rect.midX(), ky = key.rect.midY();
        double level = 0, white = 0;
        for (const BandEntry& e : entries) {
            // Vertical distance weighs a little more, so the band runs wide.
            const double d = std::abs(kx - e.x) + 1.15 * std::abs(ky - e.y);
            const double lead = smooth(unitClamp((e.age * v - d) / soft + 0.5));
            const double trail = smooth(unitClamp(((e.age - L) * v - d) / soft + 0.5));
            level = std::max(level, lead * (1 - trail));
            if (e.slot == key.slot) white = std::max(white, pressFlash(e.age));
        }
        if (level <= 0.002) return Rgb{};
        const double x = (kx - span.minX) / W;
        // The stored colours from left to right; by default a rainbow across
        // the board that drifts slowly.
        const Rgb c = stops ? lineGrad(*stops, x) : hsv(0.02 * t + 0.55 - 0.72 * x, 1, 1);
        auto ch = [&](double a) { return (a + (1 - a) * white) * 0.88 * level; };
        return Rgb{ch(c.r), ch(c.g), ch(c.b)};
    });
}

}  // namespace

double keyGlowLife(double age, double position, double hold) {
    const double T = hold + KeyGlow::retreat * unitClamp(position);
    if (age < T) return 1;
    const double u = (age - T) / KeyGlow::fade;
    if (u >= 1) return 0;
    return 0.5 + 0.5 * std::cos(std::numbers::pi * u);
}

double keyGlowMaxAge(double hold) {
    return hold + KeyGlow::retreat + KeyGlow::fade;
}

ReactiveEffect keyGlowFx(const std::string& name, bool rainbow) {
    (void)rainbow;
    ReactiveEffect e;
    e.name = name;
    e.render = [](double t, const Presses& presses, const HeldSlots&, double speed,
                  const KeySlots& keys) { return glowFrame(t, presses, speed, keys); };
    return e;
}

const ReactiveEffect& ReactiveEffect::eKeyGlow() {
    static const ReactiveEffect e = keyGlowFx("打字唤醒", false);
    return e;
}

const ReactiveEffect& ReactiveEffect::eKeyGlowRainbow() {
    static const ReactiveEffect e = [] {
        ReactiveEffect fx;
        fx.name = "彩虹唤醒";
        fx.render = [](double t, const Presses& presses, const HeldSlots&, double speed,
                       const KeySlots& keys) { return bandFrame(t, presses, speed, keys); };
        return fx;
    }();
    return e;
}

}  // namespace ovik
