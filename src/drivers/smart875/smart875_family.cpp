#include "boards/board_shelf.h"
#include "drivers/common/owed_reports.h"
#include "drivers/smart875/smart875_catalog.h"
#include "drivers/smart875/smart875_link.h"

namespace ovik::catalog {

// The family's boards and lists of boards, each under the name the menu
// order places it by.
void smart875Family(BoardShelf& shelf) {
    shelf.list("smart875via", smart875via);
    // A hand-back the last run cut short is finished at the start, board by
    // board.
    for (const auto& board : smart875via()) {
        const int pid = int(board->pid);
        OwedReports::atLaunch({.key = Smart875Via::owedKey(board->id),
                               .tag = board->id,
                               .find = [pid] { return Smart875Via::iface(pid); },
                               .allowed = Smart875Via::owedReport,
                               .gap = Smart875ViaLink::kOwedGap});
    }
}

}  // namespace ovik::catalog
