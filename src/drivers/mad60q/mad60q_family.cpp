#include "boards/board_shelf.h"
#include "drivers/common/owed_reports.h"
#include "drivers/mad60q/mad60q_catalog.h"
#include "drivers/mad60q/mad60q_link.h"

namespace ovik::catalog {

namespace {

// A hand-back the last run cut short is finished at the start, model by
// model.
void finishOwedAtLaunch(const Fgg2Model& m) {
    const int pid = m.pid;
    OwedReports::atLaunch({.key = Mad60Q::owedKey(m.tag),
                           .tag = m.tag,
                           .find = [pid] { return Mad60Q::iface(pid); },
                           .allowed = Mad60Q::owedReport,
                           .gap = 0.005});
}

}  // namespace

// The family's boards and lists of boards, each under the name the menu
// order places it by.
void mad60qFamily(BoardShelf& shelf) {
    shelf.board("mad60q", mad60q);
    shelf.board("titan68", titan68);
    shelf.board("mad75dual", mad75dual);
    shelf.list("mad60v2", mad60v2);
    shelf.list("mad68v2", mad68v2);
    finishOwedAtLaunch(Fgg2Model::quattro());
    finishOwedAtLaunch(Fgg2Model::titan68());
    finishOwedAtLaunch(Fgg2Model::mad75dual());
    for (const int pid : Fgg2Model::mad60v2Pids()) finishOwedAtLaunch(Fgg2Model::mad60v2(pid));
    for (const int pid : Fgg2Model::mad68v2Pids()) finishOwedAtLaunch(Fgg2Model::mad68v2(pid));
    for (const int pid : Fgg2Model::mad68v2DualPids()) finishOwedAtLaunch(Fgg2Model::mad68v2(pid));
}

}  // namespace ovik::catalog
