#include "boards/board_shelf.h"
#include "drivers/aurora80/aurora80_catalog.h"

namespace ovik::catalog {

// The family's boards and lists of boards, each under the name the menu
// order places it by.
void aurora80Family(BoardShelf& shelf) {
    shelf.board("aurora80", aurora80);
    shelf.board("pmo-p75", pmoP75);
}

}  // namespace ovik::catalog
