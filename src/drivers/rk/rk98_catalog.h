#pragma once

#include <memory>
#include <vector>

#include "boards/board.h"

namespace ovik::catalog {

// One board per RK98 product id: "rk98" (00C1), "rk98-0173" and
// "rk98-01af", sharing the settings prefix "lights.rk98.". Built once.
const std::vector<std::shared_ptr<const Board>>& rk98();

}  // namespace ovik::catalog
