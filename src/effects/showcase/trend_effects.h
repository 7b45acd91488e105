#pragma once

#include <vector>

#include "effects/reactive_effect.h"

namespace ovik {

// The trend looks as catalogue effects, in catalogue order: the flame eye and
// the radial spectrum (music), police lights, orbs, snow, watercolour, the
// three flames, bouncing balls, the tunnel, the synthwave sunset and the lofi
// field. Built once.
const std::vector<ReactiveEffect>& trendEffects();

}  // namespace ovik
