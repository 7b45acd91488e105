#pragma once

#include "boards/board.h"

namespace ovik {

// The switch of the lights pages' mouse card: whether the mouse's logo LED
// follows the keyboards. Setting it stores it and logs the change.
Board::Switch mouseFollowSwitch();

}  // namespace ovik
