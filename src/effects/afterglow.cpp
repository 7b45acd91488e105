// Per-key afterglow effects: only pressed keys light; a key glows while held
// and fades after it is let go, over an optional base layer. None keeps state
// between frames, so the same inputs always give the same frame.
#include <algorithm>
#include <cmath>
#include <span>

#include "effects/color_routines.h"
#include "effects/frame_rules.h"
#include "effects/reactive_effect.h"

namespace ovik {

namespace {

// What a colour function needs besides the key. The colour functions capture
// this one reference only, so handing them to pack allocates nothing.
struct Inputs {
    std::span<const Press> presses;
    double t = 0;
    double s = 1;
    double phase = 0;  // the base layer's hue offset, where there is one
    Rgb base;          // the whole board's colour, where there is one
};

Rgb scaled(const Rgb& c, double k) {
    return {c.r * k, c.g * k, c.b * k};
}

// "余辉(彩虹)": each key in the hues of its own presses; the brightest press
// wins per channel. A key's colour depends on its slot alone, so the presses
// are folded once, slot by slot in press order, and every key reads its
// slot's colour: one pass over the presses instead of one per key. Slots
// outside the frame are never drawn, so their presses are left out.
Frame rainbowGlow(const KeySlots& keys, const Inputs& in) {
    ReactiveEffect::SlotColours bySlot;
    for (const Press& p : in.presses) {
        if (p.slot < 0 || p.slot >= static_cast<int64_t>(kFrameSlots)) continue;
        foldMax(bySlot[static_cast<size_t>(p.slot)],
                scaled(hsv(p.hue, 1, 1), releaseDecay(p, in.t, in.s, 2.2)));
    }
    return ReactiveEffect::pack(keys, bySlot);
}

// "余辉(白色 + 彩虹底)": pressed keys flash white over a dim rainbow that
// slides towards larger x.
Rgb whiteOverRainbow(const Inputs& in, const KeySlot& key) {
    Rgb colour = scaled(hsv(0.7 * key.rect.midX() / 655 - in.phase, 1, 1), 0.22);
    for (const Press& p : in.presses) {
        if (p.slot == key.slot) foldWhite(colour, releaseDecay(p, in.t, in.s, 3));
    }
    return colour;
}

// "星光 + 余辉": every slot twinkles on one of five rhythms with its own
// phase; the eighth power turns the sine into short flashes.
Rgb starlight(const Inputs& in, const KeySlot& key) {
    const int64_t n = key.slot;
    const double rate = static_cast<double>(n % 5) * 0.3 + 0.7;
    const double f =
        std::pow(std::max(0.0, std::sin(rate * in.t * in.s + 1.7 * static_cast<double>(n))), 8);
    Rgb colour{0.5 * f, 0.5 * f, 0.6 * f};
    for (const Press& p : in.presses) {
        if (p.slot == key.slot) foldWhite(colour, releaseDecay(p, in.t, in.s, 2.5));
    }
    return colour;
}

// "轨迹": the more presses came after a key's press, the dimmer it is; the
// glow fades from the press time, held or not.
Rgb trail(const Inputs& in, const KeySlot& key) {
    Rgb colour;
    const size_t n = in.presses.size();
    for (size_t j = 0; j < n; ++j) {
        const Press& p = in.presses[j];
        if (p.slot != key.slot) continue;
        const double later = static_cast<double>(n - 1 - j);
        const double w = std::max(0.0, 1 - later / 10) * std::exp(-0.35 * in.s * (in.t - p.t));
        foldMax(colour, scaled(hsv(p.hue, 1, 1), w));
    }
    return colour;
}

// "反向余辉": a rainbow from which pressed keys are cut out; they climb back
// with the release decay.
Rgb reverseGlow(const Inputs& in, const KeySlot& key) {
    double m = 0;
    for (const Press& p : in.presses) {
        if (p.slot == key.slot) m = std::max(m, releaseDecay(p, in.t, in.s, 2));
    }
    return scaled(hsv(0.6 * key.rect.midX() / 655 - in.phase, 0.9, 1), 0.55 * (1 - m));
}

// "打字速度": the whole board in the typing-rate colour, pressed keys
// flashing white on top.
Rgb typingSpeed(const Inputs& in, const KeySlot& key) {
    Rgb colour = in.base;
    for (const Press& p : in.presses) {
        if (p.slot == key.slot) foldWhite(colour, releaseDecay(p, in.t, in.s, 4));
    }
    return colour;
}

template <Rgb (*Colour)(const Inputs&, const KeySlot&)>
Frame draw(const KeySlots& keys, const Inputs& in) {
    return ReactiveEffect::pack(keys, [&in](const KeySlot& key) { return Colour(in, key); });
}

ReactiveEffect keyPress(const char* name, ReactiveEffect::RenderFn render) {
    ReactiveEffect e;
    e.name = name;
    e.render = std::move(render);
    return e;
}

}  // namespace

const ReactiveEffect& ReactiveEffect::e0() {
    static const ReactiveEffect e = keyPress(
        "余辉(彩虹)",
        [](double t, const Presses& presses, const HeldSlots&, double s, const KeySlots& keys) {
            return rainbowGlow(keys, Inputs{presses, t, s, 0, {}});
        });
    return e;
}

const ReactiveEffect& ReactiveEffect::e1() {
    static const ReactiveEffect e = keyPress(
        "余辉(白色 + 彩虹底)",
        [](double t, const Presses& presses, const HeldSlots&, double s, const KeySlots& keys) {
            return draw<whiteOverRainbow>(keys, Inputs{presses, t, s, 0.15 * t * s, {}});
        });
    return e;
}

const ReactiveEffect& ReactiveEffect::e7() {
    static const ReactiveEffect e = keyPress(
        "星光 + 余辉",
        [](double t, const Presses& presses, const HeldSlots&, double s, const KeySlots& keys) {
            return draw<starlight>(keys, Inputs{presses, t, s, 0, {}});
        });
    return e;
}

const ReactiveEffect& ReactiveEffect::e10() {
    static const ReactiveEffect e = keyPress(
        "轨迹",
        [](double t, const Presses& presses, const HeldSlots&, double s, const KeySlots& keys) {
            // Only the last ten presses leave a trail.
            std::span<const Press> recent(presses);
            if (recent.size() > 10) recent = recent.last(10);
            return draw<trail>(keys, Inputs{recent, t, s, 0, {}});
        });
    return e;
}

const ReactiveEffect& ReactiveEffect::e11() {
    static const ReactiveEffect e = keyPress(
        "反向余辉",
        [](double t, const Presses& presses, const HeldSlots&, double s, const KeySlots& keys) {
            return draw<reverseGlow>(keys, Inputs{presses, t, s, 0.05 * t * s, {}});
        });
    return e;
}

const ReactiveEffect& ReactiveEffect::e14() {
    static const ReactiveEffect e = keyPress(
        "打字速度",
        [](double t, const Presses& presses, const HeldSlots&, double s, const KeySlots& keys) {
            // The typing rate over the last 1.5 s of the press clock (speed
            // not applied): 8 presses a second or more is full heat.
            const auto count = std::count_if(presses.begin(), presses.end(),
                                             [t](const Press& p) { return t - p.t < 1.5; });
            const double b = std::min(1.0, static_cast<double>(count) / 1.5 * 0.125);
            const Rgb base = hsv(0.62 - 0.62 * b, 1, 0.25 + 0.75 * b);
            return draw<typingSpeed>(keys, Inputs{presses, t, s, 0, base});
        });
    return e;
}

}  // namespace ovik
