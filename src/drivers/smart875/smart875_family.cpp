#include "boards/board_shelf.h"
#include "drivers/smart875/smart875_catalog.h"

namespace ovik::catalog {

// The family's boards and lists of boards, each under the name the menu
// order places it by.
void smart875Family(BoardShelf& shelf) {
    shelf.list("smart875via", smart875via);
}

}  // namespace ovik::catalog
