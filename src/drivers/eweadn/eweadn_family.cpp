#include "boards/board_shelf.h"
#include "drivers/eweadn/eweadn_catalog.h"

namespace ovik::catalog {

// The family's boards and lists of boards, each under the name the menu
// order places it by.
void eweadnFamily(BoardShelf& shelf) {
    shelf.list("eweadn", eweadn);
}

}  // namespace ovik::catalog
