#pragma once

#include <vector>

#include "effects/reactive_effect.h"

namespace ovik {

// The reference looks, drawn on the reference key grid (ref_core.h), in
// catalogue order: "四色流纹·原版" (the four-colour recording), "四色流纹·柔和",
// one "四色流纹·" stripe look per shared palette and per stripe colour set,
// "日落光带·原版" (the sunset recording), "日落光带·平滑" and one "火焰跳动·"
// flame per flame colour set. All ambient; built once on first use.
const std::vector<ReactiveEffect>& refEffects();

}  // namespace ovik
