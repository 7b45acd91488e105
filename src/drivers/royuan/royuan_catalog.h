#pragma once

#include <memory>

#include "boards/board.h"

namespace ovik::catalog {

// The Royuan single-colour keyboards, built once on first use.
const std::shared_ptr<const Board>& royuan();

}  // namespace ovik::catalog
