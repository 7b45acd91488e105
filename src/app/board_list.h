#pragma once

#include <memory>
#include <vector>

#include "boards/board.h"

namespace ovik {

// The board catalogue in its fixed order: the order of the application's
// lights controllers, the status menu, the state file and every other list
// of boards.
std::vector<std::shared_ptr<const Board>> lightBoards();

}  // namespace ovik
