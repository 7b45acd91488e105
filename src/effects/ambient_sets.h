#pragma once

#include <vector>

#include "effects/reactive_effect.h"

namespace ovik {

// The three hand-made sets of procedural looks that open the ambient
// catalogue: rain, stars, fire, plasma, fireflies, radar, candles, lightning
// and the like. Every look is a pure function of time and key position; each
// list is built once, in display order.

// "扫描光带" ... "流星": 12 looks.
const std::vector<ReactiveEffect>& ambient1();
// "彩虹雨" ... "霓虹呼吸": 18 looks, the three two-colour convections among them.
const std::vector<ReactiveEffect>& ambient2();
// "旋涡" ... "心电图": 9 looks.
const std::vector<ReactiveEffect>& ambient3();

}  // namespace ovik
