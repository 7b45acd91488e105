#pragma once

#include <memory>

#include "boards/board.h"

namespace ovik::catalog {

// The Alienware AW510K, built once on first use.
const std::shared_ptr<const Board>& aw510k();

}  // namespace ovik::catalog
