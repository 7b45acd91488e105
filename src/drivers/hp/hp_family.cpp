#include "boards/board_shelf.h"
#include "drivers/hp/hp_catalog.h"

namespace ovik::catalog {

// The family's boards and lists of boards, each under the name the menu
// order places it by.
void hpFamily(BoardShelf& shelf) {
    shelf.board("hp-gt06", hpGt06);
    shelf.board("hp-gt06-24g", hpGt06Rx);
}

}  // namespace ovik::catalog
