#pragma once

#include <memory>

#include "boards/board.h"

namespace ovik::catalog {

// The Centauri 80 ("奇点80"), MADE68 V2 and MADE68 Ultra, each built once on
// first use; the first two carry light strips.
const std::shared_ptr<const Board>& centauri80();
const std::shared_ptr<const Board>& made68v2();
const std::shared_ptr<const Board>& made68ultra();

}  // namespace ovik::catalog
