#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <memory>
#include <new>
#include <span>
#include <type_traits>
#include <utility>

#include "boards/key_fit.h"
#include "effects/color_routines.h"
#include "effects/frame_rules.h"
#include "effects/reactive_effect.h"

namespace ovik {

// What the key-press renderers share besides frame_rules.h: the way a per-key
// colour function becomes a frame, the presses a frame still draws (gathered
// once per frame on the stack), rings that know where they can show, and the
// hue-keeping mix folded fast. Nothing here allocates.
namespace pressfx {

inline Rgb scaled(const Rgb& c, double k) {
    return {c.r * k, c.g * k, c.b * k};
}

// The widening factor of the board of these keys: the spread of the key fit
// that pack publishes for them.
inline double boardSpread(const KeySlots& keys) {
    return KeyFit::of(keys).spread;
}

// Distance from the key centre to the press centre, in key-map units.
inline double distance(const KeySlot& key, const Press& p) {
    const double dx = key.rect.midX() - p.x, dy = key.rect.midY() - p.y;
    return std::sqrt(dx * dx + dy * dy);
}

// The frame of a colour function called as colour(key). The function is
// handed to pack by reference, so nothing is copied or allocated for it.
template <typename F>
Frame packWith(const KeySlots& keys, const F& colour) {
    return ReactiveEffect::pack(keys, [&colour](const KeySlot& key) { return colour(key); });
}

// A key-press catalogue entry: the three flags clear, no transform renderer.
inline ReactiveEffect keyPress(const char* name, ReactiveEffect::RenderFn render) {
    ReactiveEffect e;
    e.name = name;
    e.render = std::move(render);
    return e;
}

// A press still inside its effect's window, with its age in age units.
struct LivePress {
    const Press* p = nullptr;
    double age = 0;
};

// The presses of a frame whose age is at most the window, in list order.
// Presses past the window cost nothing per key this way. The list holds at
// most kCapacity presses; with more inside the window (far faster than anyone
// types: the windows are at most 2.4 s), the last of the list, the newest,
// are kept.
class LivePresses {
  public:
    static constexpr size_t kCapacity = 128;

    LivePresses(std::span<const Press> presses, double t, double s, double window) {
        size_t inside = 0;
        for (const Press& p : presses) {
            if (withinWindow(pressAge(p, t, s), window)) ++inside;
        }
        size_t skip = inside > kCapacity ? inside - kCapacity : 0;
        for (const Press& p : presses) {
            const double age = pressAge(p, t, s);
            if (!withinWindow(age, window)) continue;
            if (skip > 0) {
                --skip;
                continue;
            }
            items_[count_++] = LivePress{&p, age};
        }
    }

    const LivePress* begin() const { return items_.data(); }
    const LivePress* end() const { return items_.data() + count_; }
    size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }

  private:
    std::array<LivePress, kCapacity> items_{};
    size_t count_ = 0;
};

// A short list on the stack for what a frame prepares once per press (flake
// positions, fades) before its keys are coloured. Items past the capacity are
// dropped; callers size it from LivePresses::kCapacity.
template <typename T, size_t N>
class StackList {
    static_assert(std::is_trivially_destructible_v<T>);

  public:
    StackList() = default;
    StackList(const StackList& other) : count_(other.count_) {
        std::uninitialized_copy(other.begin(), other.end(), data());
    }
    StackList& operator=(const StackList&) = delete;

    void push(const T& item) {
        if (count_ < N) new (data() + count_++) T(item);
    }
    const T* begin() const { return data(); }
    const T* end() const { return data() + count_; }
    size_t size() const { return count_; }
    const T& operator[](size_t i) const { return data()[i]; }

  private:
    // Raw room: a frame sets up only the items it pushes.
    T* data() { return std::launder(reinterpret_cast<T*>(room_)); }
    const T* data() const { return std::launder(reinterpret_cast<const T*>(room_)); }

    alignas(T) std::byte room_[N * sizeof(T)];
    size_t count_ = 0;
};

// Light weaker than this is left out: a quarter of a byte step. Leaving out
// such a term changes no byte of a key it would light alone, and where it
// meets brighter light its share of a mixed hue (fourth powers of brightness)
// is far below a step. It spares the exp and the mix on most keys.
inline constexpr double kFaint = 1.0 / 1024;

// The largest exponent q at which k e^(-q) still reaches kFaint; negative
// when k itself is fainter.
inline double faintLimit(double k) {
    return k > kFaint ? std::log(k / kFaint) : -1.0;
}

// A Gaussian ring of one press this frame: k e^(-(d - R)^2 / W) at distance
// d, W = wIn inside the ring (d < R) and wOut elsewhere. It keeps the band of
// squared distances within which it reaches kFaint, so that keys outside are
// passed over without a square root or an exp.
struct Ring {
    double x = 0, y = 0;  // the press centre
    double R = 0, k = 0, wIn = 1, wOut = 1;
    double lo2 = 0, hi2 = -1;  // the band; empty until made
    const Press* p = nullptr;

    static Ring of(const Press& p, double R, double k, double wIn, double wOut) {
        Ring r{p.x, p.y, R, k, wIn, wOut, 0, -1, &p};
        const double q = faintLimit(k);
        if (q < 0) return r;
        const double lo = R - std::sqrt(q * wIn), hi = R + std::sqrt(q * wOut);
        if (hi < 0) return r;
        r.lo2 = lo > 0 ? lo * lo : 0;
        r.hi2 = hi * hi;
        return r;
    }
    // The squared distance from a key centre, and whether the ring reaches it.
    double dist2(double kx, double ky) const { return (kx - x) * (kx - x) + (ky - y) * (ky - y); }
    bool reaches(double d2) const { return d2 >= lo2 && d2 <= hi2; }
    double at(double d) const {
        const double e = d - R;
        return k * std::exp(-e * e / (d < R ? wIn : wOut));
    }
};

// ReactiveEffect::mixKeep folded over contributions that all share one
// saturation S, as the colours of any one of these effects do. Then every
// step's result has saturation S too, and mixKeep reduces to blending hue
// shapes (the colour at full saturation and value: largest channel 1,
// smallest 0) with the fourth-power weights of brightness and stretching the
// blend back to 0..1; the brightness is the larger of the two. The same
// arithmetic as mixKeep (up to rounding) at a third of its cost, which is what
// lets the ring effects fold every press on every key in time. A
// contribution 32 times darker than the colour so far is passed over: its
// share of the blended hue would be below 1e-6.
class HueMix {
  public:
    HueMix() = default;
    explicit HueMix(double saturation) : s_(saturation) {}

    // Whether a contribution of brightness k would change the colour (so
    // callers can skip working out its hue).
    bool counts(double k) const { return k > 1e-9 && k * 32 >= v_; }

    // Folds in a contribution of brightness k (its largest channel) whose hue
    // shape is `shape`.
    void add(double k, const Rgb& shape) {
        if (!counts(k)) return;
        if (v_ <= 1e-9) {  // nothing yet: the contribution is the colour
            v_ = k;
            h_ = shape;
            return;
        }
        // The blend a^4 h + b^4 shape, left unscaled: stretching it back to
        // 0..1 takes out the scale, and the grey test carries it on both sides.
        const double a2 = v_ * v_, b2 = k * k;
        const double a4 = a2 * a2, b4 = b2 * b2;
        const Rgb n{a4 * h_.r + b4 * shape.r, a4 * h_.g + b4 * shape.g, a4 * h_.b + b4 * shape.b};
        const double hi = std::max({n.r, n.g, n.b}), lo = std::min({n.r, n.g, n.b});
        // mixKeep's test that the blend of the two colours is not grey.
        if (s_ * (hi - lo) >= 1e-6 * ((1 - s_) * (a4 + b4) + s_ * hi)) {
            const double stretch = 1 / (hi - lo);
            h_ = {(n.r - lo) * stretch, (n.g - lo) * stretch, (n.b - lo) * stretch};
        } else if (k > v_) {
            h_ = shape;  // a grey blend keeps the brighter colour (the first on a tie)
        }
        v_ = std::max(v_, k);
    }

    Rgb colour() const {
        return {v_ * (1 - s_ * (1 - h_.r)), v_ * (1 - s_ * (1 - h_.g)), v_ * (1 - s_ * (1 - h_.b))};
    }

  private:
    double s_ = 0;
    double v_ = 0;
    Rgb h_;
};

// The hue shape of a hue: its colour at full saturation and value by the
// six-sector rule, as hsv gives it (a hue that is not finite counts as 0),
// written without branches: hues differ from key to key, and a switch over
// the sector would be mispredicted half the time.
inline Rgb hueShape(double hue) {
    if (!std::isfinite(hue)) hue = 0;
    // floor without a library call for the hues effects make (a few turns).
    double whole =
        std::abs(hue) < 1e15 ? static_cast<double>(static_cast<int64_t>(hue)) : std::floor(hue);
    if (whole > hue) whole -= 1;
    const double h6 = (hue - whole) * 6;
    // max(v, 0) written as (v + |v|) / 2, which is exact: compilers turn
    // std::max(v, 0.0) into a jump, and which channels clamp at 0 changes
    // from key to key.
    auto unit = [](double v) { return std::min(0.5 * (v + std::abs(v)), 1.0); };
    return {unit(std::abs(h6 - 3) - 1), unit(2 - std::abs(h6 - 2)), unit(2 - std::abs(h6 - 4))};
}

// A colour as hue shape, saturation and brightness.
struct ShapedColour {
    Rgb shape;
    double saturation = 0, brightness = 0;
};
inline ShapedColour shapeOf(const Rgb& c) {
    const double hi = std::max({c.r, c.g, c.b}), lo = std::min({c.r, c.g, c.b});
    if (!(hi > lo)) return {Rgb{1, 1, 1}, 0, std::max(hi, 0.0)};
    return {Rgb{(c.r - lo) / (hi - lo), (c.g - lo) / (hi - lo), (c.b - lo) / (hi - lo)},
            (hi - lo) / hi, hi};
}

// One key while a frame is mixed: its centre and its mix so far.
struct KeyMix {
    double x = 0, y = 0;
    int64_t slot = 0;
    HueMix mix;
};

// A frame of keys mixed by hue: for each key, visit(item, keyMix) with every
// item (ring, glow) of the frame in order.
template <typename Items, typename Visit>
Frame mixFrame(const KeySlots& keys, double saturation, const Items& items, const Visit& visit) {
    return packWith(keys, [&](const KeySlot& key) {
        KeyMix m{key.rect.midX(), key.rect.midY(), key.slot, HueMix(saturation)};
        for (const auto& item : items) visit(item, m);
        return m.mix.colour();
    });
}

}  // namespace pressfx
}  // namespace ovik
