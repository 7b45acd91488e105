#pragma once

#include <vector>

#include "effects/reactive_effect.h"

namespace ovik {

// The extra showcase looks, in catalogue order: the game of life, the
// hourglass, the hyperspace jump, the metaballs, the scrolling text and the
// music puddles. The two simulations keep one object per rendering thread,
// so each board runs its own; the scrolling text reads its options for the
// board the thread renders for. Built once.
const std::vector<ReactiveEffect>& extraEffects();

}  // namespace ovik
