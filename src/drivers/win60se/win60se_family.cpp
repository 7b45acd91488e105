#include "boards/board_shelf.h"
#include "drivers/win60se/win60se_catalog.h"

namespace ovik::catalog {

// The family's boards and lists of boards, each under the name the menu
// order places it by.
void win60seFamily(BoardShelf& shelf) {
    shelf.board("aula-win60se", aulaWin60se);
}

}  // namespace ovik::catalog
