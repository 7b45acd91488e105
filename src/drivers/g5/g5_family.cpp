#include "boards/board_shelf.h"
#include "drivers/g5/g5_catalog.h"

namespace ovik::catalog {

// The family's boards and lists of boards, each under the name the menu
// order places it by.
void g5Family(BoardShelf& shelf) {
    shelf.board("ilovbee-b75", b75);
    shelf.board("lingbao-k98pro", lingbaoK98Pro);
    shelf.board("mchose-z75", mchoseZ75);
    shelf.board("rk-t75", rkT75);
    shelf.board("vgn-v98pro-v3", vgnV98v3);
    shelf.board("vgn-v98pro-v3b", vgnV98v3b);
    shelf.board("mchose-g98pro", mchoseG98Pro);
    shelf.board("rk-r87pro-rf", rkR87ProRF);
}

}  // namespace ovik::catalog
