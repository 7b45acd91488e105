#pragma once

#include <vector>

#include "effects/reactive_effect.h"

namespace ovik {

// Ambient looks modelled on the on-board lighting modes that many keyboards
// ship with (a yo-yo, a snake, colour wipes, fireworks ...), drawn from the
// key positions so they run on every board. 25 looks in catalogue order,
// built once.
const std::vector<ReactiveEffect>& ambientBrands();

}  // namespace ovik
