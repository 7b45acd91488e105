#include "boards/board_shelf.h"
#include "drivers/mad60q/mad60q_catalog.h"

namespace ovik::catalog {

// The family's boards and lists of boards, each under the name the menu
// order places it by.
void mad60qFamily(BoardShelf& shelf) {
    shelf.board("mad60q", mad60q);
    shelf.board("titan68", titan68);
    shelf.board("mad75dual", mad75dual);
    shelf.list("mad60v2", mad60v2);
    shelf.list("mad68v2", mad68v2);
}

}  // namespace ovik::catalog
