#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>

#include "boards/key_slot.h"
#include "effects/reactive_effect.h"
#include "effects/rgb.h"

namespace ovik {

// The looping showcase effects: long animations that play scene after scene
// over the whole keyboard and start again. Everything here is what the scenes
// share: the layout box, the per-key record, polar samples, named colours,
// easing and noise helpers, and the builder that turns a per-key scene into an
// effect. Scenes are pure functions of the loop phase and one key; they draw
// their random values from hashes of slot, row, column or step numbers, merge
// layers by per-channel maximum and close their loop exactly at the period.
namespace TransFx {

// The layout box in key units (a key pitch is about 1): the extreme key edges,
// the size (never below 1 on either axis) and the horizontal centre.
struct G {
    double x0 = 0, x1 = 0, y0 = 0, y1 = 0;
    double W = 1, H = 1;
    double cx = 0;
    bool operator==(const G&) const = default;
};

// One key as a scene sees it.
struct K {
    double u = 0, v = 0;         // key centre in key units, mirrored as the board asks
    double i = 0;                // LED slot; seeds the key's random values
    double hx = 99, hy = 99;     // heart coordinates (y up); 99 when none or not asked for
    int64_t code = 0;            // HID usage (Escape may stand in for the grave key)
    std::optional<bool> member;  // in the heart figure; unset: decided by the code list
};

// A point seen from the box: across it (0..1 inside), offset from the centre
// (vertical offset stretched by 1.1), distance, direction as a turn (0 to the
// right, growing clockwise on the keyboard) and the box's corner radius.
struct P {
    double nx = 0, ny = 0;
    double dx = 0, dy = 0;
    double r = 0, a = 0;
    double R = 0;
};

inline constexpr Rgb CYAN{0.1, 0.85, 1};
inline constexpr Rgb BLUE{0.15, 0.3, 1};
inline constexpr Rgb PURP{0.6, 0.2, 1};
inline constexpr Rgb MAG{1, 0.15, 0.7};
inline constexpr Rgb ORNG{1, 0.45, 0.05};
inline constexpr Rgb YEL{1, 0.85, 0.2};
inline constexpr Rgb GRN{0.1, 1, 0.35};
inline constexpr Rgb WHT{1, 1, 1};
inline constexpr Rgb BLACK{0, 0, 0};

// Colour times a number, unclamped.
inline Rgb operator*(const Rgb& c, double k) {
    return {c.r * k, c.g * k, c.b * k};
}
inline Rgb operator*(double k, const Rgb& c) {
    return c * k;
}

// (phase in seconds 0 up to the period, key, box) -> unclamped colour.
using Scene = std::function<Rgb(double t, const K& k, const G& g)>;

// An ambient effect looping the scene every `period` seconds of effect time.
// With `heart` set the keys carry heart coordinates. The key-press render
// draws the same frame unmirrored and forwards, ignoring presses.
ReactiveEffect amb(std::string name, double period, bool heart, Scene f);

// The layout unit of a key list: the median key height times 1.03, at least 1;
// 32.96 for no keys.
double unitOf(const KeySlots& keys);
// The box of a key list in key units of the given unit.
G boxOf(const KeySlots& keys, double unit);

P pt(const G& g, double x, double y);

// min(max(x, lo), hi): with lo above hi the upper bound wins.
double clamp(double x, double lo, double hi = 1);
// Smoothstep from a to b.
double sm(double a, double b, double x);
// sm(0, 1, u).
double ease(double u);
// Remainder of a / b moved into [0, b) for a positive b.
double fm(double a, double b);
// A fixed pseudo-random number in [0, 1) for the pair.
double hash(double a, double b);
// The angular frequency nearest f that completes a whole number of cycles
// (at least one) in the period, so twinkles close their loop.
double loopHz(double f, double period);
// Hue in turns (wrapped), saturation, value -> RGB.
Rgb hsv(double h, double s, double v);
// a + (b - a) w per channel.
using ovik::mix;
// A cyclic gradient over the stops: x wraps at 1 and the last stop eases back
// into the first.
Rgb grad(double x, std::initializer_list<Rgb> stops);
Rgb grad(double x, const Rgb* stops, std::size_t n);
// Six looks in turn, each change taking 1.1 s and ending 0.55 s after a sixth
// of the period; the last change, back to c0, ends exactly at the period.
Rgb story(double t, double period, const Rgb& c0, const Rgb& c1, const Rgb& c2, const Rgb& c3,
          const Rgb& c4, const Rgb& c5);
// story() for scenes whose looks are costly: look(i) (i = 0..5) is worked
// out only when the moment shows it. Outside a change one look shows; during
// one, two. A look a later change has fully replaced is never asked for.
template <class Look>
Rgb storyOf(double t, double period, const Look& look) {
    const double F = period / 6;
    double w[5];
    int from = 0;  // the newest look that fully shows before the last change
    for (int j = 0; j < 5; ++j) {
        w[j] = ease((t - ((j + 1) * F - 0.55)) / 1.1);
        if (w[j] >= 1) from = j + 1;
    }
    const double back = ease((t - (period - 1.1)) / 1.1);
    if (back >= 1) return look(0);
    Rgb c = look(from);
    for (int j = from; j < 5; ++j) {
        if (w[j] > 0) c = mix(c, look(j + 1), w[j]);
    }
    return back > 0 ? mix(c, look(0), back) : c;
}
// The scale at which the point lies on the unit heart curve.
double heartRadius(double x, double y);
// k.member when set, else whether the key's code is one of the heart keys of a
// standard layout.
bool heartMember(const K& k);

}  // namespace TransFx

}  // namespace ovik
