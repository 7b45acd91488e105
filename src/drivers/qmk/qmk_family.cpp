#include "boards/board_shelf.h"
#include "drivers/qmk/qmk_catalog.h"

namespace ovik::catalog {

// The family's boards and lists of boards, each under the name the menu
// order places it by.
void qmkFamily(BoardShelf& shelf) {
    shelf.board("halo96", halo96);
    shelf.board("nut108", nut108);
    shelf.board("nut65", nut65);
}

}  // namespace ovik::catalog
