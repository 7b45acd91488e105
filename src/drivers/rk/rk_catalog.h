#pragma once

#include <memory>

#include "boards/board.h"

namespace ovik::catalog {

// The RK R98 on its cable at 30 frames a second. Built once, on first use.
const std::shared_ptr<const Board>& rkR98();

}  // namespace ovik::catalog
