#pragma once

#include <memory>
#include <span>
#include <vector>

#include "boards/board.h"
#include "boards/board_shelf.h"

namespace ovik {

// The board catalogue in its fixed order: the order of the application's
// lights controllers, the status menu, the state file and every other list
// of boards.
std::vector<std::shared_ptr<const Board>> lightBoards();

// The places of that order, each a board or a list of boards the families
// register (drivers/families.h).
std::span<const BoardShelf::Place> menuOrder();

}  // namespace ovik
