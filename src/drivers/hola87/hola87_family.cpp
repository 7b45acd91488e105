#include "boards/board_shelf.h"
#include "drivers/hola87/hola87_catalog.h"

namespace ovik::catalog {

// The family's boards and lists of boards, each under the name the menu
// order places it by.
void hola87Family(BoardShelf& shelf) {
    shelf.list("hola87", hola87);
}

}  // namespace ovik::catalog
