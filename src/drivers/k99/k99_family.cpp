#include "boards/board_shelf.h"
#include "drivers/k99/ace_g87_catalog.h"
#include "drivers/k99/k99_catalog.h"
#include "drivers/k99/mchose_rx_link.h"

namespace ovik::catalog {

// The family's boards and lists of boards, each under the name the menu
// order places it by.
void k99Family(BoardShelf& shelf) {
    shelf.board("k99", k99);
    shelf.board("k99wired", k99wired);
    shelf.board("mix87", mix87);
    shelf.board("mix87v1", mix87v1);
    shelf.board("ace75", ace75);
    shelf.board("ace75k16", ace75k16);
    shelf.board("g87v1", g87v1);
    shelf.board("g87v2", g87v2);
    shelf.board("g87v2rx", g87v2rx);
    shelf.board("g87v2k1", g87v2k1);
    shelf.board("gk102", gk102);
    shelf.list("ace68", ace68);
    shelf.receiver(Mchose::receiverQuery);
}

}  // namespace ovik::catalog
