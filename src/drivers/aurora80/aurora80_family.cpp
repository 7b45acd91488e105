#include "boards/board_shelf.h"
#include "drivers/aurora80/aurora80_catalog.h"
#include "drivers/aurora80/aurora80_link.h"
#include "drivers/common/owed_hand_back.h"

namespace ovik::catalog {

// The family's boards and lists of boards, each under the name the menu
// order places it by.
void aurora80Family(BoardShelf& shelf) {
    shelf.board("aurora80", aurora80);
    shelf.board("pmo-p75", pmoP75);
    // A hand-back the last run cut short is finished at the start.
    OwedHandBack::atLaunch("aurora80.pendingBack", [] {
        Aurora80Link::finishOwedAtLaunch(
            "aurora80", [] { return Aurora80::iface(); }, false, *LinkTime::system());
    });
    OwedHandBack::atLaunch(std::string(PmoP75::tag) + ".pendingBack", [] {
        Aurora80Link::finishOwedAtLaunch(
            PmoP75::tag, [] { return PmoP75::iface(); }, true, *LinkTime::system());
    });
}

}  // namespace ovik::catalog
