#pragma once

#include <memory>

#include "boards/board.h"

namespace ovik::catalog {

// The WIN 60 SE, built once on first use.
const std::shared_ptr<const Board>& aulaWin60se();

}  // namespace ovik::catalog
