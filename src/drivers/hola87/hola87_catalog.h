#pragma once

#include <memory>
#include <vector>

#include "boards/board.h"

namespace ovik::catalog {

// The HOLA87 in its two product ids; both share their settings.
const std::vector<std::shared_ptr<const Board>>& hola87();

}  // namespace ovik::catalog
