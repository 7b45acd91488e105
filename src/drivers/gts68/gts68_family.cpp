#include "boards/board_shelf.h"
#include "drivers/gts68/gts68_catalog.h"

namespace ovik::catalog {

// The family's boards and lists of boards, each under the name the menu
// order places it by.
void gts68Family(BoardShelf& shelf) {
    shelf.list("gts68", gts68);
}

}  // namespace ovik::catalog
