#pragma once

#include <memory>
#include <vector>

#include "boards/board.h"

namespace ovik::catalog {

// The MAD 60 HE boards, one per product id, then the ATK RS7 (first
// version); built once on first use.
const std::vector<std::shared_ptr<const Board>>& mad60he();

}  // namespace ovik::catalog
