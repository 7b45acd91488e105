#pragma once

#include <vector>

#include "effects/reactive_effect.h"

namespace ovik {

// "Marzel同款": spectrum hills drawn from the 14-band analysis of MarzelCore,
// under a gradient band that drifts slowly across the board. Each column of
// keys is lit from the bottom up to the level the analysis gives at its
// horizontal place, with a soft edge at the hill's top. A music effect: the
// speed slider does not apply.
const std::vector<ReactiveEffect>& marzelEffects();

namespace MarzelLook {

// How much of a key at height `up` (0 bottom row, 1 top row) a hill of
// level `level` (0..1) lights: 1 well under the top, 0 above it, a soft
// edge of a quarter row height either side of it.
double lit(double level, double up);
// The colour of the drifting band at horizontal place x (0..1) and time t.
Rgb band(double x, double t);

}  // namespace MarzelLook

}  // namespace ovik
