#include "boards/board_shelf.h"
#include "drivers/common/owed_reports.h"
#include "drivers/ikbc/ikbc_catalog.h"
#include "drivers/ikbc/ikbc_link.h"

namespace ovik::catalog {

// The family's boards and lists of boards, each under the name the menu
// order places it by.
void ikbcFamily(BoardShelf& shelf) {
    shelf.board("ikbc-108s", ikbc108s);
    // A hand-back the last run cut short is finished at the start.
    OwedReports::atLaunch({.key = Ikbc108Link::kOwedKey,
                           .tag = Ikbc108::tag,
                           .find = [] { return Ikbc108::iface(); },
                           .allowed = &Ikbc108Link::owedList,
                           .gap = 0});
}

}  // namespace ovik::catalog
