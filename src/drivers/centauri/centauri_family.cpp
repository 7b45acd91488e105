#include "boards/board_shelf.h"
#include "drivers/centauri/centauri_catalog.h"

namespace ovik::catalog {

// The family's boards and lists of boards, each under the name the menu
// order places it by.
void centauriFamily(BoardShelf& shelf) {
    shelf.board("centauri80", centauri80);
    shelf.board("made68v2", made68v2);
    shelf.board("made68ultra", made68ultra);
}

}  // namespace ovik::catalog
