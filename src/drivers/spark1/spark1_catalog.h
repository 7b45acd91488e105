#pragma once

#include <memory>

#include "boards/board.h"

namespace ovik::catalog {

// The Aurora 65 NearLink edition, built once on first use.
const std::shared_ptr<const Board>& aurora65sl();

}  // namespace ovik::catalog
