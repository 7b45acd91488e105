#pragma once

#include <memory>

#include "boards/board.h"

namespace ovik::catalog {

// The KZZI i98, built once on first use.
const std::shared_ptr<const Board>& kzziI98();

}  // namespace ovik::catalog
