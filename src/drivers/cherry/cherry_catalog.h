#pragma once

#include <memory>

#include "boards/board.h"

namespace ovik::catalog {

// The Cherry MX Board 2.0S, built once on first use.
const std::shared_ptr<const Board>& cherry20s();

}  // namespace ovik::catalog
