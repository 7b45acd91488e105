#include "boards/board_shelf.h"
#include "drivers/royuan/royuan_catalog.h"

namespace ovik::catalog {

// The family's boards and lists of boards, each under the name the menu
// order places it by.
void royuanFamily(BoardShelf& shelf) {
    shelf.board("royuan", royuan);
}

}  // namespace ovik::catalog
