#pragma once

#include <memory>

#include "boards/board.h"
#include "boards/key_slot.h"

namespace ovik {

namespace KzziI98 {

// The key map (slot = the keyboard's LED index), loaded once.
const KeySlots& keys();

}  // namespace KzziI98

namespace catalog {

// The KZZI i98, built once on first use.
const std::shared_ptr<const Board>& kzziI98();

}  // namespace catalog

}  // namespace ovik
