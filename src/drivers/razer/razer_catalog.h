#pragma once

#include <memory>

#include "boards/board.h"

namespace ovik::catalog {

// The Razer V3 Pro TKL, built once on first use.
const std::shared_ptr<const Board>& razerV3ProTkl();

}  // namespace ovik::catalog
