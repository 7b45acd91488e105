#pragma once

#include <string>
#include <vector>

#include "boards/board_shelf.h"

namespace ovik {

// Every keyboard family's boards, as each family folder registers them from
// its own <family>/<family>_family.cpp. Filled on first use; any thread.
const BoardShelf& familyBoards();

// One family's own registration: its folder's name and the shelf it filled
// alone, so a check can tell which family a board or list belongs to.
struct FamilyShelf {
    std::string folder;
    BoardShelf shelf;
};
// Every family's registration apart, in the order the build lists the
// folders. Made anew at each call (boards are still made only when asked).
std::vector<FamilyShelf> familyShelves();

}  // namespace ovik
