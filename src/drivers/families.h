#pragma once

#include "boards/board_shelf.h"

namespace ovik {

// Every keyboard family's boards, as each family folder registers them from
// its own <family>/<family>_family.cpp. Filled on first use; any thread.
const BoardShelf& familyBoards();

}  // namespace ovik
