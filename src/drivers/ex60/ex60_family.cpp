#include "boards/board_shelf.h"
#include "drivers/common/owed_hand_back.h"
#include "drivers/ex60/ex60_catalog.h"
#include "drivers/ex60/ex60_link.h"

namespace ovik::catalog {

// The family's boards and lists of boards, each under the name the menu
// order places it by.
void ex60Family(BoardShelf& shelf) {
    shelf.board("ex60", ex60);
    // A hand-back the last run cut short is finished at the start.
    OwedHandBack::atLaunch(EX60Link::kOwedKey, [] { EX60Link::finishOwedAtLaunch(); });
}

}  // namespace ovik::catalog
