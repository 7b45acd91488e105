#include "boards/board_shelf.h"
#include "drivers/common/owed_reports.h"
#include "drivers/gts68/gts68_catalog.h"
#include "drivers/gts68/gts68_link.h"

namespace ovik::catalog {

// The family's boards and lists of boards, each under the name the menu
// order places it by.
void gts68Family(BoardShelf& shelf) {
    shelf.list("gts68", gts68);
    // A hand-back the last run cut short is finished at the start.
    for (const GTS68::Model& m : GTS68::models) OwedReports::atLaunch(GTS68Link::owedLaunch(m));
}

}  // namespace ovik::catalog
