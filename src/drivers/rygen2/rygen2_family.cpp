#include "boards/board_shelf.h"
#include "drivers/rygen2/rygen2_catalog.h"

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
}

}  // namespace ovik::catalog
