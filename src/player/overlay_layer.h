#pragma once

#include <string>

#include "boards/frame_link.h"
#include "boards/key_slot.h"
#include "boards/press.h"
#include "effects/reactive_effect.h"
#include "player/key_ramp.h"
#include "player/ov_solo_gate.h"
#include "player/overlay.h"

namespace ovik {

struct Board;

// The key overlay as a player thread draws it: rendered and styled, then
// laid over the base through the solo gate, with what it keeps from frame to
// frame (its key ramp, the gate, whether the overlay last styled picks its
// own colour). Player thread only; nothing here locks.
class OverlayLayer {
  public:
    // Renders `ov` at effect time `t` and styles it by `f` (copied under the
    // player's locks) and the shared saturation.
    Frame render(const ReactiveEffect& ov, double t, const Presses& presses, const HeldSlots& held,
                 const shaping::OverlayFields& f, const Board& board);
    // Lays `ov` over `frame`, then the solo gate at `now`.
    void layOver(Frame& frame, const Frame& ov, bool premul, bool frozen, bool exclusive,
                 double now);

  private:
    KeyRamp ramp_;
    OvSoloGate gate_;
    std::string colorName_;   // the overlay last styled with a colour, by its name
    bool ownsColor_ = false;  // whether it picks its own colour
};

}  // namespace ovik
