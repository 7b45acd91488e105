#include "boards/board_shelf.h"
#include "drivers/kzzi/kzzi_catalog.h"

namespace ovik::catalog {

// The family's boards and lists of boards, each under the name the menu
// order places it by.
void kzziFamily(BoardShelf& shelf) {
    shelf.board("kzzi-i98", kzziI98);
}

}  // namespace ovik::catalog
