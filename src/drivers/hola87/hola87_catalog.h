#pragma once

#include <memory>
#include <vector>

#include "boards/board.h"
#include "drivers/common/hid_helpers.h"

namespace ovik {

namespace Hola87 {

// The key map (slot = the keyboard's LED index), loaded once.
const HidHelpers::KeyMapWithLeds& map();

}  // namespace Hola87

namespace catalog {

// The HOLA87 in its two product ids; both share their settings.
const std::vector<std::shared_ptr<const Board>>& hola87();

}  // namespace catalog

}  // namespace ovik
