#pragma once

#include <memory>
#include <vector>

#include "boards/board.h"

namespace ovik::catalog {

// One board per row of the Eweadn model table, in table order; built once,
// on first use.
const std::vector<std::shared_ptr<const Board>>& eweadn();

}  // namespace ovik::catalog
