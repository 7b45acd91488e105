#include "boards/board_shelf.h"
#include "drivers/razer/razer_catalog.h"

namespace ovik::catalog {

// The family's boards and lists of boards, each under the name the menu
// order places it by.
void razerFamily(BoardShelf& shelf) {
    shelf.board("razer-v3pro-tkl", razerV3ProTkl);
}

}  // namespace ovik::catalog
