#include "boards/board_shelf.h"
#include "drivers/atk/atk_catalog.h"

namespace ovik::catalog {

// The family's boards and lists of boards, each under the name the menu
// order places it by.
void atkFamily(BoardShelf& shelf) {
    shelf.list("edge63", edge63);
    shelf.list("rs7v2", rs7v2);
    shelf.list("fuzzy60v2", fuzzy60v2);
    shelf.list("hex80", hex80);
}

}  // namespace ovik::catalog
