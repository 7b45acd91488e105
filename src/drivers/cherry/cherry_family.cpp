#include "boards/board_shelf.h"
#include "drivers/cherry/cherry_catalog.h"

namespace ovik::catalog {

// The family's boards and lists of boards, each under the name the menu
// order places it by.
void cherryFamily(BoardShelf& shelf) {
    shelf.board("cherry-mx20s", cherry20s);
}

}  // namespace ovik::catalog
