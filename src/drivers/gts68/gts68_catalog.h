#pragma once

#include <memory>
#include <vector>

#include "boards/board.h"

namespace ovik::catalog {

// The GTS68 and GTS68 PRO, built once on first use.
const std::vector<std::shared_ptr<const Board>>& gts68();

}  // namespace ovik::catalog
