#include "boards/board_shelf.h"
#include "drivers/ipi/ipi_catalog.h"

namespace ovik::catalog {

// The family's boards and lists of boards, each under the name the menu
// order places it by.
void ipiFamily(BoardShelf& shelf) {
    shelf.board("k98pro", k98pro);
    shelf.board("aurora65", aurora65);
    shelf.board("hero68he", hero68he);
    shelf.board("hero84he", hero84he);
    shelf.board("aurora75pp", aurora75pp);
}

}  // namespace ovik::catalog
