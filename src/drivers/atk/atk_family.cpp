#include "boards/board_shelf.h"
#include "drivers/atk/atk_catalog.h"
#include "drivers/atk/edge63_link.h"
#include "drivers/common/owed_reports.h"

namespace ovik::catalog {

// The family's boards and lists of boards, each under the name the menu
// order places it by.
void atkFamily(BoardShelf& shelf) {
    shelf.list("edge63", edge63);
    shelf.list("rs7v2", rs7v2);
    shelf.list("fuzzy60v2", fuzzy60v2);
    shelf.list("hex80", hex80);
    // A hand-back the last run cut short is finished at the start.
    for (const AtkModel* m : {&Atk::edge63(), &Atk::rs7v2(), &Atk::fuzzy60v2(), &Atk::hex80()}) {
        OwedReports::atLaunch(Edge63Link::owedLaunch(*m));
    }
}

}  // namespace ovik::catalog
