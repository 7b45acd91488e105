#include "boards/board_shelf.h"
#include "drivers/common/owed_reports.h"
#include "drivers/rygen2/rygen2_catalog.h"
#include "drivers/rygen2/rygen2_link.h"

namespace ovik::catalog {

// The family's boards and lists of boards, each under the name the menu
// order places it by.
void rygen2Family(BoardShelf& shelf) {
    shelf.board("fl-air108", flAir108);
    shelf.board("valkyrie-vk99v2", vk99v2);
    shelf.board("valkyrie-vk87v2", vk87v2);
    shelf.board("valkyrie-vk87maxv2", vk87maxv2);
    shelf.board("valkyrie-vk75max", vk75max);
    shelf.board("valkyrie-vk75", vk75);
    // A hand-back the last run cut short is finished at the start.
    for (RyGen2Model* m : {&Air108::model(), &VK99V2::model(), &VK87V2::standard(), &VK87V2::max(),
                           &VK75::max(), &VK75::standard()}) {
        OwedReports::atLaunch(Air108Link::owedLaunch(*m));
    }
}

}  // namespace ovik::catalog
