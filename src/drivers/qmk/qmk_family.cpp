#include "boards/board_shelf.h"
#include "drivers/common/owed_reports.h"
#include "drivers/qmk/qmk_catalog.h"
#include "drivers/qmk/signalrgb_link.h"
#include "drivers/qmk/signalrgb_proto.h"

namespace ovik::catalog {

namespace {

// A switch back the last run cut short is finished at the start; the
// board's id is its link's tag.
void finishOwedAtLaunch(const Board& b) {
    const int vid = int(b.vid), pid = int(b.pid);
    OwedReports::atLaunch({.key = SignalRGB::owedKey(b.id),
                           .tag = b.id,
                           .find = [vid, pid] { return SignalRGBLink::first(vid, pid); },
                           .allowed = SignalRGB::owedReport,
                           .gap = SignalRGBLink::kOwedGap});
}

}  // namespace

// The family's boards and lists of boards, each under the name the menu
// order places it by.
void qmkFamily(BoardShelf& shelf) {
    shelf.board("halo96", halo96);
    shelf.board("nut108", nut108);
    shelf.board("nut65", nut65);
    for (const auto& b : {halo96(), nut108(), nut65()}) finishOwedAtLaunch(*b);
}

}  // namespace ovik::catalog
