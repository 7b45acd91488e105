#include "boards/board_shelf.h"
#include "drivers/keychron/keychron_catalog.h"

namespace ovik::catalog {

// The family's boards and lists of boards, each under the name the menu
// order places it by.
void keychronFamily(BoardShelf& shelf) {
    shelf.list("keychron", keychron);
}

}  // namespace ovik::catalog
