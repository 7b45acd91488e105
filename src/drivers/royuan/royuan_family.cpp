#include "boards/board_shelf.h"
#include "drivers/common/owed_reports.h"
#include "drivers/royuan/royuan_catalog.h"
#include "drivers/royuan/royuan_link.h"

namespace ovik::catalog {

// The family's boards and lists of boards, each under the name the menu
// order places it by.
void royuanFamily(BoardShelf& shelf) {
    shelf.board("royuan", royuan);
    // A hand-back the last run cut short is finished at the start.
    OwedReports::atLaunch({.key = RoyuanMono::kOwedKey,
                           .tag = "royuan",
                           .find = [] { return RoyuanMono::iface(); },
                           .allowed = RoyuanMono::owedList,
                           .gap = 0});
}

}  // namespace ovik::catalog
