#pragma once

#include <memory>

#include "boards/board.h"
#include "drivers/common/hid_helpers.h"

namespace ovik {

namespace Cherry20 {

// The key map (slot = the keyboard's LED index), loaded once.
const HidHelpers::KeyMapWithLeds& map();

}  // namespace Cherry20

namespace catalog {

// The Cherry MX Board 2.0S, built once on first use.
const std::shared_ptr<const Board>& cherry20s();

}  // namespace catalog

}  // namespace ovik
