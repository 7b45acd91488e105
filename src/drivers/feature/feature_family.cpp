#include "boards/board_shelf.h"
#include "drivers/feature/258a_catalog.h"

namespace ovik::catalog {

// The family's boards and lists of boards, each under the name the menu
// order places it by.
void featureFamily(BoardShelf& shelf) {
    shelf.board("aula-f75", aulaF75);
    shelf.board("aula-f99", aulaF99);
    shelf.board("f87pro", f87pro);
    shelf.board("leobog-hi98", leobogHi98);
    shelf.board("leobog-hi8", leobogHi8);
    shelf.board("leobog-hi75", leobogHi75);
    shelf.board("lingbao-k98", lingbaoK98);
    shelf.board("k99v2", k99v2);
    shelf.board("mchose-g98", mchoseG98);
    shelf.board("kx75", kx75);
    shelf.board("ausdom-h75", ausdomH75);
    shelf.board("mxrskey-scc100", mxrsScc100);
    shelf.board("sg75", sg75);
    shelf.list("k98", k98);
}

}  // namespace ovik::catalog
