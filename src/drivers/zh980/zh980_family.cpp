#include "boards/board_shelf.h"
#include "drivers/zh980/zh980_catalog.h"

namespace ovik::catalog {

// The family's boards and lists of boards, each under the name the menu
// order places it by.
void zh980Family(BoardShelf& shelf) {
    shelf.board("zuohe-zh980-sonix", zh980Sonix);
}

}  // namespace ovik::catalog
