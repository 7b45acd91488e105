#pragma once

#include <memory>
#include <span>
#include <vector>

#include "boards/board.h"
#include "boards/board_shelf.h"

namespace ovik {

// The board catalogue in its fixed order: the order of the application's
// lights controllers, the status menu, the state file and every other list
// of boards. The entries that ask the devices which keyboards are there ask
// them here: never on the GUI thread.
std::vector<std::shared_ptr<const Board>> lightBoards();

// The catalogue as the application starts it: the boards made from tables,
// and the entries only the devices can tell, each with its place among
// them. Asks no device.
BoardShelf::Layout startingBoards();
// The boards of one such entry, asking the devices: never on the GUI thread.
std::vector<std::shared_ptr<const Board>> askedBoards(const BoardShelf::Place& place);

// The places of that order, each a board or a list of boards the families
// register (drivers/families.h).
std::span<const BoardShelf::Place> menuOrder();

}  // namespace ovik
