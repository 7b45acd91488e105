#include "boards/board_shelf.h"
#include "drivers/nuvoton/cmk87_catalog.h"
#include "drivers/nuvoton/nuvoton_catalog.h"

namespace ovik::catalog {

// The family's boards and lists of boards, each under the name the menu
// order places it by.
void nuvotonFamily(BoardShelf& shelf) {
    shelf.board("cmk87", cmk87);
    shelf.board("cmk87win", cmk87win);
    shelf.board("fl980", fl980);
    shelf.board("fl980mac", fl980mac);
    shelf.list("nuvoton", [] { return Nuvoton::boards(); });
}

}  // namespace ovik::catalog
