#include "boards/board_shelf.h"
#include "drivers/mad60he/mad60he_catalog.h"
#include "drivers/mad60he/mad60he_link.h"

namespace ovik::catalog {

// The family's boards and lists of boards, each under the name the menu
// order places it by.
void mad60heFamily(BoardShelf& shelf) {
    shelf.list("mad60he", mad60he);
    // A write-back the last run cut short is finished at the start.
    Mad60He::finishOwedAtLaunch();
}

}  // namespace ovik::catalog
