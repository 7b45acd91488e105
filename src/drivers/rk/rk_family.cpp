#include "boards/board_shelf.h"
#include "drivers/rk/rk98_catalog.h"
#include "drivers/rk/rk_catalog.h"

namespace ovik::catalog {

// The family's boards and lists of boards, each under the name the menu
// order places it by.
void rkFamily(BoardShelf& shelf) {
    shelf.list("rk98", rk98);
    shelf.board("rk-r98", rkR98);
}

}  // namespace ovik::catalog
