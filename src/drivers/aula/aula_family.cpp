/*
 * Registers the family's catalogue functions and its two receiver queries on the shelf. Functions
 * are passed, not their results, so listing a board here does not itself build it.
 */
#include "boards/board_shelf.h"
#include "drivers/aula/al98_rx_link.h"
#include "drivers/aula/aula_catalog.h"
#include "drivers/aula/aula_rx_link.h"

namespace ovik::catalog {

// The family's boards and lists of boards, each under the name the menu
// order places it by.
void aulaFamily(BoardShelf& shelf) {
    // For single boards the name equals the board's id, so the two have to change together.
    shelf.board("ganss-gs3108t-pro", ganssGs3108);
    shelf.board("imk-sunny75", sunny75);
    shelf.list("f87v2", f87v2);
    shelf.board("aula-nova98", nova98);
    shelf.board("aula-nova98-24g", nova98Rx);
    shelf.board("aula-f87s", aulaF87S);
    shelf.board("nut87", nut87);
    shelf.board("dk108", dk108);
    shelf.board("vega108", vega108);
    shelf.board("nut75", nut75);
    shelf.board("x87", x87);
    shelf.board("x75pro", x75pro);
    shelf.board("neo108v2", neo108v2);
    shelf.board("aula-mini60", aulaMini60);
    shelf.board("yunzii-al98pro", al98pro);
    shelf.board("yunzii-al98pro-24g", al98pro24g);
    shelf.list("neo108", neo108);
    // A list's name stands for the whole list: here it differs from the ids inside, which start
    // with "langtu-t87".
    shelf.list("langtuT87", langtuT87);
    shelf.receiver(Aula::receiverQuery);
    shelf.receiver(AL98Rx::receiverQuery);
}

}  // namespace ovik::catalog
