#include "boards/board_shelf.h"
#include "drivers/common/owed_reports.h"
#include "drivers/razer/razer_catalog.h"
#include "drivers/razer/razer_link.h"

namespace ovik::catalog {

// The family's boards and lists of boards, each under the name the menu
// order places it by.
void razerFamily(BoardShelf& shelf) {
    shelf.board("razer-v3pro-tkl", razerV3ProTkl);
    // A hand-back the last run cut short is finished at the start.
    OwedReports::atLaunch({.key = "razer-v3pro-tkl.pendingBack",
                           .tag = "razer-v3pro-tkl",
                           .find = [] { return RazerKb::iface(); },
                           .allowed = &RazerKbLink::owedAllowed,
                           .gap = 0});
}

}  // namespace ovik::catalog
