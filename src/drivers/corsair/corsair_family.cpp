#include "boards/board_shelf.h"
#include "drivers/common/owed_reports.h"
#include "drivers/corsair/corsair_catalog.h"
#include "drivers/corsair/corsair_k100_link.h"
#include "drivers/corsair/corsair_k70_link.h"

namespace ovik::catalog {

// The family's boards and lists of boards, each under the name the menu
// order places it by.
void corsairFamily(BoardShelf& shelf) {
    shelf.board("corsair-k70mk2", corsairK70mk2);
    shelf.board("corsair-k100", corsairK100);
    // A hand-back the last run cut short is finished at the start.
    OwedReports::atLaunch({.key = CorsairK70Link::kOwedKey,
                           .tag = "corsair-k70mk2",
                           .find = [] { return Corsair::k70Iface(); },
                           .allowed = &CorsairK70Link::owedAllowed,
                           .gap = CorsairLink::kOwedGap});
    OwedReports::atLaunch({.key = CorsairK100Link::kOwedKey,
                           .tag = "corsair-k100",
                           .find = [] { return Corsair::k100Iface(); },
                           .allowed = &CorsairK100Link::owedOnIface,
                           .gap = CorsairLink::kOwedGap});
}

}  // namespace ovik::catalog
