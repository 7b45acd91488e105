#pragma once

#include <memory>
#include <vector>

#include "boards/board.h"

namespace ovik::catalog {

// The SMART875 VIA boards, one per product id; they share their settings.
const std::vector<std::shared_ptr<const Board>>& smart875via();

}  // namespace ovik::catalog
