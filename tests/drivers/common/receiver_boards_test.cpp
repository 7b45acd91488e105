// Which boards of the catalogue are reached through a 2.4 GHz receiver: only
// their pages can say the receiver is not plugged in.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "app/board_list.h"

namespace ovik {
namespace {

// The receiver boards are exactly these; their cable twins and every other
// board are not. A board that lost or gained the trait fails here.
TEST(ReceiverBoards, TheCatalogueDeclaresWhichBoardsAreReachedThroughAReceiver) {
    const std::set<std::string> declared = {
        "k99", "g87v2rx", "yunzii-al98pro-24g", "aula-nova98-24g", "hp-gt06-24g",
        "asus-azoth-omni",
    };
    std::set<std::string> seen;
    for (const auto& b : lightBoards()) {
        SCOPED_TRACE(b->id);
        EXPECT_EQ(b->viaReceiver, declared.contains(b->id));
        if (b->viaReceiver) seen.insert(b->id);
    }
    EXPECT_EQ(seen, declared) << "a declared board is missing from the catalogue";
}

}  // namespace
}  // namespace ovik
