#pragma once

#include <memory>

#include "boards/board.h"

namespace ovik::catalog {

// The Corsair K70 RGB MK.2 and K100 RGB, each built once on first use.
const std::shared_ptr<const Board>& corsairK70mk2();
const std::shared_ptr<const Board>& corsairK100();

}  // namespace ovik::catalog
