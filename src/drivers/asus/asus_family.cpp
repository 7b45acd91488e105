#include "boards/board_shelf.h"
#include "drivers/asus/asus_catalog.h"
#include "drivers/asus/asus_tx75_link.h"
#include "drivers/common/owed_reports.h"

namespace ovik::catalog {

// The family's boards and lists of boards, each under the name the menu
// order places it by.
void asusFamily(BoardShelf& shelf) {
    shelf.list("auraKb", auraKb);
    shelf.board("asus-tx75", tx75);
    // A TX75 hand-back the last run cut short is finished at the start.
    OwedReports::atLaunch(Tx75Link::owedLaunch());
}

}  // namespace ovik::catalog
