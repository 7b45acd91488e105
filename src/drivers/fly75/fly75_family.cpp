#include "boards/board_shelf.h"
#include "drivers/fly75/fly75_catalog.h"

namespace ovik::catalog {

// The family's boards and lists of boards, each under the name the menu
// order places it by.
void fly75Family(BoardShelf& shelf) {
    shelf.list("fly75", fly75);
}

}  // namespace ovik::catalog
