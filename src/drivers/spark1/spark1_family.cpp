#include "boards/board_shelf.h"
#include "drivers/spark1/spark1_catalog.h"
#include "drivers/spark1/spark1_link.h"

namespace ovik::catalog {

// The family's boards and lists of boards, each under the name the menu
// order places it by.
void spark1Family(BoardShelf& shelf) {
    shelf.board("aurora65sl", aurora65sl);
    // A write-back the last run cut short is finished at the start.
    Spark1::finishOwedAtLaunch();
}

}  // namespace ovik::catalog
