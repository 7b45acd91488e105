#include "boards/board_shelf.h"
#include "drivers/aw510k/aw510k_catalog.h"

namespace ovik::catalog {

// The family's boards and lists of boards, each under the name the menu
// order places it by.
void aw510kFamily(BoardShelf& shelf) {
    shelf.board("alienware-aw510k", aw510k);
}

}  // namespace ovik::catalog
