#pragma once

#include <memory>
#include <vector>

#include "boards/board.h"

namespace ovik::catalog {

// One board per enabled Keychron model, in the model table's order.
const std::vector<std::shared_ptr<const Board>>& keychron();

}  // namespace ovik::catalog
