#include "boards/board_shelf.h"
#include "drivers/ikbc/ikbc_catalog.h"

namespace ovik::catalog {

// The family's boards and lists of boards, each under the name the menu
// order places it by.
void ikbcFamily(BoardShelf& shelf) {
    shelf.board("ikbc-108s", ikbc108s);
}

}  // namespace ovik::catalog
