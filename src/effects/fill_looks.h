#pragma once

#include <vector>

#include "effects/reactive_effect.h"

namespace ovik {

// The three colour-wheel families over the palettes: "旋转·" (a wheel turning
// around the centre stored for "旋转"), "螺旋·" (the wheel twisted into a
// spiral around the centre stored for "螺旋") and "环绕·" (colours flowing
// round the rectangular loops). Both lists are built once on first use (safe
// from any thread) and never changed.

// The hand-made members of the families, 24 looks, some in colours of their
// own rather than their palette's.
const std::vector<ReactiveEffect>& ambientSpin();

// The rest of the families: for every palette in palette order, its "环绕·",
// "旋转·" and "螺旋·" look in the palette's colours, each left out when
// ambientSpin already has that name.
const std::vector<ReactiveEffect>& ambientFill();

}  // namespace ovik
