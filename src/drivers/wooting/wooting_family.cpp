#include "boards/board_shelf.h"
#include "drivers/wooting/wooting_catalog.h"

namespace ovik::catalog {

// The family's boards and lists of boards, each under the name the menu
// order places it by.
void wootingFamily(BoardShelf& shelf) {
    shelf.list("wooting", wooting);
}

}  // namespace ovik::catalog
