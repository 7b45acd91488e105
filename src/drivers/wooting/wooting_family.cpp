#include "boards/board_shelf.h"
#include "drivers/common/owed_reports.h"
#include "drivers/wooting/wooting_catalog.h"
#include "drivers/wooting/wooting_link.h"

namespace ovik::catalog {

// The family's boards and lists of boards, each under the name the menu
// order places it by.
void wootingFamily(BoardShelf& shelf) {
    shelf.list("wooting", wooting);
    // A hand-back the last run cut short is finished at the start.
    for (const WootingProto::Model& m : WootingProto::models()) {
        OwedReports::atLaunch(WootingLink::owedLaunch(m));
    }
}

}  // namespace ovik::catalog
