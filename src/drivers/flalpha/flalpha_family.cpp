#include "boards/board_shelf.h"
#include "drivers/flalpha/flalpha_catalog.h"

namespace ovik::catalog {

// The family's boards and lists of boards, each under the name the menu
// order places it by.
void flalphaFamily(BoardShelf& shelf) {
    shelf.list("flAlpha75", flAlpha75);
    shelf.board("readson-hw108", readsonHw108);
    shelf.list("rkK99", rkK99);
    shelf.board("rk-r87prov2", rkR87ProV2);
    shelf.list("vgnFlash68", vgnFlash68);
    shelf.board("hacker75m", hacker75m);
    shelf.board("agx60", agx60);
}

}  // namespace ovik::catalog
