#include "boards/board_shelf.h"
#include "drivers/logitech/logitech_catalog.h"

namespace ovik::catalog {

// The family's boards and lists of boards, each under the name the menu
// order places it by.
void logitechFamily(BoardShelf& shelf) {
    shelf.board("g813", g813);
    shelf.list("g610", g610);
}

}  // namespace ovik::catalog
