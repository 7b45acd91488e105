#include "boards/board_shelf.h"
#include "drivers/ex60/ex60_catalog.h"

namespace ovik::catalog {

// The family's boards and lists of boards, each under the name the menu
// order places it by.
void ex60Family(BoardShelf& shelf) {
    shelf.board("ex60", ex60);
}

}  // namespace ovik::catalog
