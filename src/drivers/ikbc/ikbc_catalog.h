#pragma once

#include <memory>

#include "boards/board.h"
#include "drivers/common/hid_helpers.h"

namespace ovik {

namespace Ikbc108 {

// The key map (slot = the keyboard's LED index), loaded once.
const HidHelpers::KeyMapWithLeds& map();

}  // namespace Ikbc108

namespace catalog {

// The ikbc 108S, built once on first use.
const std::shared_ptr<const Board>& ikbc108s();

}  // namespace catalog

}  // namespace ovik
