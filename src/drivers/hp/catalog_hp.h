#pragma once

#include <memory>

#include "boards/board.h"

namespace ovik::catalog {

// The HP GT06 on its cable, built once on first use.
const std::shared_ptr<const Board>& hpGt06();

}  // namespace ovik::catalog
