#pragma once

#include <functional>
#include <optional>
#include <set>
#include <string>

#include "boards/frame_link.h"
#include "boards/key_slot.h"
#include "boards/press.h"
#include "boards/transform.h"
#include "effects/effect_opt.h"
#include "effects/rgb.h"

namespace ovik {

// One effect the player can show: a display name that is also its identifier
// (presets, zones and shows find effects by it), three flags and its render
// functions. Values are immutable once in a catalogue and are shared freely;
// the render functions may run on several threads at once.
struct ReactiveEffect {
    // (effect time, presses, held slots, speed, the board's keys) -> 384-byte frame.
    using RenderFn = std::function<Frame(double t, const Presses& presses, const HeldSlots& held,
                                         double speed, const KeySlots& keys)>;
    // (effect time, speed, the board's keys, the board's transform) -> frame; for
    // effects that mirror and reverse themselves.
    using RenderTFn = std::function<Frame(double t, double speed, const KeySlots& keys,
                                          const Transform& transform)>;
    // One key's colour, each channel 0 to 1.
    using ColorFn = std::function<Rgb(const KeySlot& key)>;

    std::string name;
    bool ambient = false;  // does not react to key presses
    bool music = false;    // draws from the audio meter
    bool screen = false;   // draws from the screen meter
    RenderTFn renderT;     // empty when the effect has none; used instead of render
    RenderFn render;

    // Names of the overlays whose frames are already premultiplied: they let
    // the base show through in proportion to their own darkness.
    static const std::set<std::string>& premulNames();
    bool premul() const { return premulNames().count(name) > 0; }

    // A frame with each key in the colour the function gives it. The keys are
    // published as the thread's key geometry first. Channels are scaled to
    // 0..255 and truncated (not-a-number counts as full); a later key on the
    // same slot wins; keys whose slot lies outside the frame are skipped.
    static Frame pack(const KeySlots& keys, const ColorFn& color);

    // The share of the base look that an overlay pixel of brightness m (0..1)
    // hides.
    static double cover(bool premul, double m);

    // Combines two contributions on one key without washing them out: the
    // brightness of the brighter, the saturation of the more saturated, the
    // hue leaning towards the brighter.
    static Rgb mixKeep(const Rgb& a, const Rgb& b);

    // Hue in turns (wrapped), saturation and value (each limited to 0..1) to
    // RGB by the six-sector rule; hue 0 at full saturation and value is red.
    static Rgb hsv(double h, double s, double v);

    // The user-tunable options of effects, and the switch test renderers use:
    // true when the option's value is above 0.5.
    using EffectOpt = ovik::EffectOpt;
    using OptKind = ovik::OptKind;
    static bool optOn(const EffectOpt& o);

    // Where option values are read: the given prefix, else the prefix of the
    // board this thread renders for, else "lights.".
    static std::string optPrefix(const std::optional<std::string>& given = std::nullopt);
};

// Unclamped colour and number helpers shared by the showcase effect code.
namespace ExtraCore {

// Channel-wise maximum; b wins ties, a not-a-number channel of b never wins.
Rgb cmax(const Rgb& a, const Rgb& b);
// The colour scaled by k, unclamped.
Rgb sc(const Rgb& c, double k);
// x modulo m, not negative for a positive m (the remainder of fmod, plus m
// when it is below 0).
double fmodP(double x, double m);

}  // namespace ExtraCore

}  // namespace ovik
