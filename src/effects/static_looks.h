#pragma once

#include <vector>

#include "effects/reactive_effect.h"

namespace ovik {

// Still and near-still ambient looks: a single colour, whites, keycap colour
// schemes by key kind (keyKind in render_routines.h), a random pastel per key,
// two slowly turning spiral waves, and three still looks repeated over every
// palette of palettes(). Built once, never changed.

// "纯色", "正弦波", "多色正弦波", "纯白", "暖白", "复古键帽", "电竞高亮",
// "分区配色", "马卡龙", in that order. The single-colour ones read their
// custom colour on every frame, so a new colour shows at once.
const std::vector<ReactiveEffect>& ambientStatic();

// "渐变·" + palette for every palette in order, then "光晕·" + palette, then
// "拼色·" + palette: 54 looks.
const std::vector<ReactiveEffect>& ambientStaticFam();

}  // namespace ovik
