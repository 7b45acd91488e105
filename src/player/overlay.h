#pragma once

#include <optional>

#include "boards/frame_link.h"
#include "boards/key_slot.h"
#include "boards/press.h"
#include "effects/reactive_effect.h"
#include "player/frame_shaping.h"
#include "player/key_ramp.h"
#include "player/ov_solo_gate.h"

// The overlay: a key-press effect a player draws over its ambient effect or
// GIF clip (or alone on black). Styling the overlay frame, laying it over the
// base and running the solo gate are separate steps so the player can keep a
// frozen overlay frame between them.
namespace ovik::shaping {

// Player fields the overlay reads, copied under the look's lock
// (PlayerLook::overlayFields), all but `baseNoRamp`, which is the player's.
struct OverlayFields {
    double speed = 1.0;                 // OverlayStyle::speed
    std::optional<Rgb> color;           // OverlayStyle::color, fractions 0..1
    bool follow = true;                 // OverlayStyle::follow: take the base look
    double gain = 1.0;                  // OverlayStyle::gain, used when not following
    double sat = 1.0;                   // OverlayStyle::sat, used when not following
    double bright = 1.0;                // LookState: the target, not the faded value
    std::optional<double> satOverride;  // LookState::satOverride
    RampFields ramp;                    // the player's key ramp settings
    // noRamp() of the player's base key effect (`reactive`); the overlay's own
    // name does not matter, so a base that never ramps keeps its overlay
    // unramped too.
    bool baseNoRamp = false;
};

// Recolours every pixel to `color` (fractions 0..1) at the pixel's own
// strongest channel; products are cut to their integer part.
void recolourOverlay(Frame& frame, const Rgb& color);

// Every byte times `gain`, limited to 255 and cut to its integer part.
void applyOverlayGain(Frame& frame, double gain);

// Styles a rendered overlay frame in place: the single colour (unless the
// overlay has a colour option of its own, `ownsColor`), the look (the base's
// brightness and saturation when following, else its own gain and saturation;
// no saturation on single-colour boards) and the key ramp on `ovRamp` at
// effect time `t`. `globalSat` is the shared saturation setting.
void styleOverlay(Frame& frame, const OverlayFields& f, bool ownsColor, double globalSat, bool mono,
                  KeyRamp& ovRamp, double t);

// Renders the overlay with its `render` (never `renderT`) at effect time `t`
// and the overlay speed, then styles it.
Frame overlayFrame(const ReactiveEffect& overlay, double t, const Presses& presses,
                   const HeldSlots& held, const KeySlots& keys, const OverlayFields& f,
                   bool ownsColor, double globalSat, bool mono, KeyRamp& ovRamp);

// Lays the overlay over the base in place. An ordinary overlay hides the base
// wherever it is about 17 % lit and blends below that; a premultiplied one
// (ReactiveEffect::premul) lets the base through in proportion to its own
// darkness. Results are cut to their integer part. Base pixels the overlay
// does not reach are left as they are.
void compositeOverlay(Frame& base, const Frame& overlay, bool premul);

// The solo gate step: with `exclusive` (OverlayStyle::exclusive) off the gate resets
// and the base stays; while `frozen` the gate keeps its mix; otherwise it
// steps to `now` with whether the overlay is lit. Then the overlay is laid
// over the base by the gate's mix.
void applySolo(Frame& base, const Frame& overlay, bool frozen, bool exclusive, OvSoloGate& gate,
               double now);

}  // namespace ovik::shaping
