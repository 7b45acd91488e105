#pragma once

#include <memory>

#include "boards/board.h"

namespace ovik::catalog {

// The EX60, built once on first use.
const std::shared_ptr<const Board>& ex60();

}  // namespace ovik::catalog
