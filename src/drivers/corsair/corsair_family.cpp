#include "boards/board_shelf.h"
#include "drivers/corsair/corsair_catalog.h"

namespace ovik::catalog {

// The family's boards and lists of boards, each under the name the menu
// order places it by.
void corsairFamily(BoardShelf& shelf) {
    shelf.board("corsair-k70mk2", corsairK70mk2);
    shelf.board("corsair-k100", corsairK100);
}

}  // namespace ovik::catalog
