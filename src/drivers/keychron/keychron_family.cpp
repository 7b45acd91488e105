#include "boards/board_shelf.h"
#include "drivers/common/owed_reports.h"
#include "drivers/keychron/keychron_catalog.h"
#include "drivers/keychron/keychron_link.h"
#include "drivers/keychron/keychron_proto.h"

namespace ovik::catalog {

// The family's boards and lists of boards, each under the name the menu
// order places it by.
void keychronFamily(BoardShelf& shelf) {
    shelf.list("keychron", keychron);
    // A hand-back the last run cut short is finished at the start, model by
    // model.
    for (const KeychronModel& m : Keychron::models()) {
        if (!m.enabled) continue;
        OwedReports::atLaunch({.key = Keychron::owedKey(m.tag),
                               .tag = m.tag,
                               .find = [m] { return Keychron::iface(m); },
                               .allowed = Keychron::owedOnIface,
                               .gap = KeychronLink::owedGap});
    }
}

}  // namespace ovik::catalog
