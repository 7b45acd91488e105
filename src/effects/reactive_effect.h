#pragma once

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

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
    // Whether the effect picks its own colour (it has a colour option).
    static bool ownsColor(std::optional<std::string_view> name);

    // The box of the K99 key centres (KeyMap::keyBox()): the frame in which
    // K99 positions run from 0 to 1.
    static const Rect& keyBox();

    // Whether the effect leaves enough keys dark to lie over a music
    // background: true at once for a music effect, else judged once per name
    // from 24 test renders on the K99 map. Those renders run on the calling
    // thread the first time it meets a name, so they leave the K99's key fit
    // published there until that thread's next frame.
    static bool dimBase(const ReactiveEffect& effect);

    // The key-press catalogue in catalogue order, built once.
    static const std::vector<ReactiveEffect>& all();
    // Every effect that does not answer key presses, in catalogue order,
    // built once.
    static const std::vector<ReactiveEffect>& ambientAll();

    // Per-key afterglow effects: a pressed key glows while held and fades
    // after release.
    static const ReactiveEffect& e0();   // "余辉(彩虹)"
    static const ReactiveEffect& e1();   // "余辉(白色 + 彩虹底)"
    static const ReactiveEffect& e7();   // "星光 + 余辉"
    static const ReactiveEffect& e10();  // "轨迹"
    static const ReactiveEffect& e11();  // "反向余辉"
    static const ReactiveEffect& e14();  // "打字速度"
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
