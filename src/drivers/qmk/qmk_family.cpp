#include "boards/board_shelf.h"
#include "drivers/common/owed_reports.h"
#include "drivers/qmk/qmk_catalog.h"
#include "drivers/qmk/signalrgb_link.h"

namespace ovik::catalog {

// The family's boards and lists of boards, each under the name the menu
// order places it by.
void qmkFamily(BoardShelf& shelf) {
    shelf.board("halo96", halo96);
    shelf.board("nut108", nut108);
    shelf.board("nut65", nut65);
    // A hand-back the last run cut short is finished at the start.
    OwedReports::atLaunch(SignalRGBLink::owedLaunch(Halo96::vid, Halo96::pid, "halo96"));
    OwedReports::atLaunch(SignalRGBLink::owedLaunch(Nut108::vid, Nut108::pid, "nut108"));
    OwedReports::atLaunch(SignalRGBLink::owedLaunch(Nut65::vid, Nut65::pid, "nut65"));
}

}  // namespace ovik::catalog
