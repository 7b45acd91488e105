#include "boards/board_shelf.h"
#include "drivers/common/owed_hand_back.h"
#include "drivers/logitech/g610_link.h"
#include "drivers/logitech/g813_link.h"
#include "drivers/logitech/logitech_catalog.h"

namespace ovik::catalog {

// The family's boards and lists of boards, each under the name the menu
// order places it by.
void logitechFamily(BoardShelf& shelf) {
    shelf.board("g813", g813);
    // A hand-back the last run cut short is finished at the start.
    OwedHandBack::atLaunch(G813Session::kOwedKey, [] { G813Session::finishOwedAtLaunch(); });
    shelf.list("g610", g610);
    OwedHandBack::atLaunch(G610Link::kOwedKey, [] { G610Link::finishOwedAtLaunch(); });
}

}  // namespace ovik::catalog
