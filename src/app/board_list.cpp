#include "app/board_list.h"

namespace ovik {

std::vector<std::shared_ptr<const Board>> lightBoards() {
    std::vector<std::shared_ptr<const Board>> boards;
    // The catalogue entries join here, in catalogue order, as their driver
    // families land; until then the application runs with no lights
    // controllers (the battery monitor and the menu work without them).
    return boards;
}

}  // namespace ovik
