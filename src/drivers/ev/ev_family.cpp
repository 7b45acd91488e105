#include "boards/board_shelf.h"
#include "drivers/ev/ev_catalog.h"

namespace ovik::catalog {

// The family's boards and lists of boards, each under the name the menu
// order places it by.
void evFamily(BoardShelf& shelf) {
    shelf.board("vgn98", vgn98);
    shelf.board("vgn98v2", vgn98v2);
    shelf.board("geekelite-lio87", lio87);
    shelf.board("atk-v75x", atkV75x);
    shelf.board("atk-z87", atkZ87);
    shelf.board("atk-z87v2", atkZ87v2);
    shelf.board("wobkey-rainy75", rainy75);
}

}  // namespace ovik::catalog
