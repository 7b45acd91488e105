#include "boards/board_shelf.h"
#include "drivers/sonix/sonix_catalog.h"

namespace ovik::catalog {

// The family's boards and lists of boards, each under the name the menu
// order places it by.
void sonixFamily(BoardShelf& shelf) {
    shelf.board("f98wired", f98wired);
    shelf.board("nova75", nova75);
    shelf.board("aula-s87pro", aulaS87pro);
    shelf.board("valkyrie-vk99v1", vk99v1);
    shelf.board("valkyrie-vk75v1", valkyrie75);
    shelf.board("kt68", kt68);
    shelf.board("ak650", ak650);
    shelf.board("ajazz-ak980", ajazzAk980);
    shelf.board("langtu-lt104", langtuLt104);
}

}  // namespace ovik::catalog
