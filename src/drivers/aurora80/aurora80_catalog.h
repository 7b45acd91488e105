#pragma once

#include <memory>

#include "boards/board.h"

namespace ovik::catalog {

// The Aurora 80 ("极光80") and the PMO P75, each built once on first use.
const std::shared_ptr<const Board>& aurora80();
const std::shared_ptr<const Board>& pmoP75();

}  // namespace ovik::catalog
