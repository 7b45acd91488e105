#include "boards/board_shelf.h"
#include "drivers/asus/asus_catalog.h"

namespace ovik::catalog {

// The family's boards and lists of boards, each under the name the menu
// order places it by.
void asusFamily(BoardShelf& shelf) {
    shelf.list("auraKb", auraKb);
    shelf.board("asus-tx75", tx75);
}

}  // namespace ovik::catalog
