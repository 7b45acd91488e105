#pragma once

#include <vector>

#include "effects/reactive_effect.h"

namespace ovik {

// The grid-game looks: the self-playing space shooter "小蜜蜂" and the
// falling-blocks game "俄罗斯方块", sampled onto the keys through the board's
// fit. Each rendering thread runs its own game of each kind, kept for the
// life of the thread, so two boards play two independent games and a look
// that comes back goes on with its game. Built once.
const std::vector<ReactiveEffect>& ambientFc();

}  // namespace ovik
