#include "boards/board_shelf.h"
#include "drivers/common/owed_reports.h"
#include "drivers/eweadn/eweadn_catalog.h"
#include "drivers/eweadn/eweadn_link.h"

namespace ovik::catalog {

// The family's boards and lists of boards, each under the name the menu
// order places it by.
void eweadnFamily(BoardShelf& shelf) {
    shelf.list("eweadn", eweadn);
    // A hand-back the last run cut short is finished at the start, board by
    // board.
    for (const Eweadn::Model& m : Eweadn::models()) {
        const int pid = m.pid;
        const bool direct = m.direct;
        OwedReports::atLaunch(
            {.key = Eweadn::owedKey(m.id),
             .tag = m.id,
             .find = [pid] { return Eweadn::iface(pid); },
             .allowed =
                 [direct](const std::vector<OwedReport>& r) { return Eweadn::owedList(r, direct); },
             .gap = EweadnLink::kOwedGap});
    }
}

}  // namespace ovik::catalog
