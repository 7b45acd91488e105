#pragma once

#include <memory>
#include <vector>

#include "boards/board.h"

namespace ovik::catalog {

// The Logitech G813 (per-key RGB), built once on first use.
const std::shared_ptr<const Board>& g813();
// The G610 in its two product ids ("g610", "g610r"), in this order; both
// single-colour and sharing one settings prefix.
const std::vector<std::shared_ptr<const Board>>& g610();

}  // namespace ovik::catalog
