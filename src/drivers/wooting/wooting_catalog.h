#pragma once

#include <memory>
#include <vector>

#include "boards/board.h"

namespace ovik::catalog {

// The Wooting boards: three per model row, built once on first use.
const std::vector<std::shared_ptr<const Board>>& wooting();

}  // namespace ovik::catalog
