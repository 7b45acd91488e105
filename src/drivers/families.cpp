#include "drivers/families.h"

#include <utility>

namespace ovik {

namespace catalog {
// Each family folder's registration, <folder>Family(), one line per folder
// that has a <folder>_family.cpp; the build writes the list. Called from
// here, not registered by static objects in the families' files: the linker
// would drop those from the static library.
#define OVIK_BOARD_FAMILY(folder) void folder##Family(BoardShelf& shelf);
#include "board_families.inc"
#undef OVIK_BOARD_FAMILY
}  // namespace catalog

const BoardShelf& familyBoards() {
    static const BoardShelf shelf = [] {
        BoardShelf s;
#define OVIK_BOARD_FAMILY(folder) catalog::folder##Family(s);
#include "board_families.inc"
#undef OVIK_BOARD_FAMILY
        return s;
    }();
    return shelf;
}

std::vector<FamilyShelf> familyShelves() {
    std::vector<FamilyShelf> out;
#define OVIK_BOARD_FAMILY(folder)                       \
    {                                                   \
        FamilyShelf one{#folder, {}};                   \
        catalog::folder##Family(one.shelf);             \
        out.push_back(std::move(one));                  \
    }
#include "board_families.inc"
#undef OVIK_BOARD_FAMILY
    return out;
}

}  // namespace ovik
