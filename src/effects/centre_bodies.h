#pragma once

#include "boards/frame_link.h"
#include "boards/key_slot.h"
#include "boards/press.h"
#include "effects/rgb.h"

namespace ovik {

class GalagaSim;

// The drawing halves of two whole-board key-press effects, for their render
// functions and for tests that drive them with inputs of their own.

// "按键心跳": keys inside the heart in `colour` at 0.28 + 0.72 * beat; with
// the ripple on and `age` (of the youngest press, age units) below 1.1, a
// paler heart-shaped ring outside it; other keys dark.
Frame heartBeatFrame(bool ripple, double beat, double age, const Rgb& colour, const KeySlots& keys);

// "小蜜蜂(互动)": feeds the presses newer than the game's lastPress and the
// held arrows and space bar to the game, advances it to t and samples its
// picture onto the keys.
Frame galagaPlayFrame(GalagaSim& game, double t, const Presses& presses, const HeldSlots& held,
                      const KeySlots& keys);

}  // namespace ovik
