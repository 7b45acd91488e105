/*
 * Registers boards, board lists and receiver queries as callbacks and checks what comes back once
 * they are asked for. Registering runs none of them: arrange() runs the callbacks of the places it
 * is given, in that order, and receivers() runs the receiver queries in the order of registration.
 * A place is found by its kind and its name together, so a board and a list can carry the same
 * name. The fixture keeps its five boards in a map, which lets a test tell by pointer whether the
 * shelf passed on the very object a callback returned.
 */
#include "boards/board_shelf.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "recording_link.h"

namespace ovik {
namespace {

// Title and settings prefix follow from the id: "a" gives "Title a" and "lights.a.". The boards
// report themselves absent and are still expected from arrange(), so presence plays no part in
// arranging.
std::shared_ptr<const Board> makeBoard(const std::string& id) {
    return std::make_shared<const Board>(
        id, "Title " + id, KeySlots{}, 0x1234, 0x5678, -1, "lights." + id + ".",
        [] { return std::make_shared<test::RecordingLink>(); }, [] { return false; });
}

std::vector<std::string> idsOf(const std::vector<std::shared_ptr<const Board>>& boards) {
    std::vector<std::string> ids;
    // A null entry becomes text, so a failed comparison shows where it stands and nothing is
    // dereferenced.
    for (const auto& b : boards) ids.push_back(b ? b->id : "<null>");
    return ids;
}

// A shelf of two families: single boards "a", "b", "c" and a list "pair"
// holding "p1" and "p2".
class BoardShelfTest : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char* id : {"a", "b", "c", "p1", "p2"}) made[id] = makeBoard(id);
        shelf.board("a", [this] { return made.at("a"); });
        shelf.list("pair", [this] {
            return std::vector<std::shared_ptr<const Board>>{made.at("p1"), made.at("p2")};
        });
        // "c" is registered before "b", so a listing sorted by name can be told from one in order
        // of registration.
        shelf.board("c", [this] { return made.at("c"); });
        shelf.board("b", [this] { return made.at("b"); });
    }
    // The callbacks look boards up here when they run. Declared before the shelf, the map is
    // destroyed after it.
    std::map<std::string, std::shared_ptr<const Board>> made;
    BoardShelf shelf;
};

TEST_F(BoardShelfTest, ArrangesBoardsInTheOrderGivenWithEachListInItsPlace) {
    const BoardShelf::Place order[] = {boardPlace("c"), listPlace("pair"), boardPlace("a"),
                                       boardPlace("b")};
    const auto boards = shelf.arrange(order);
    EXPECT_EQ(idsOf(boards), (std::vector<std::string>{"c", "p1", "p2", "a", "b"}));
    ASSERT_EQ(boards.size(), 5u);
    EXPECT_EQ(boards[0], made.at("c")) << "the family's own board, not a copy";
}

TEST_F(BoardShelfTest, APlaceItDoesNotHoldGivesNothing) {
    // A board id is no list name and a list name no board id.
    const BoardShelf::Place order[] = {boardPlace("a"), boardPlace("pair"), listPlace("b"),
                                       boardPlace("zz"), boardPlace("b")};
    // Unknown places are left out and leave no null behind, which idsOf() would show as "<null>":
    // five places give two boards.
    EXPECT_EQ(idsOf(shelf.arrange(order)), (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(shelf.holds(listPlace("pair")));
    EXPECT_FALSE(shelf.holds(boardPlace("pair")));
    EXPECT_FALSE(shelf.holds(listPlace("b")));
    EXPECT_FALSE(shelf.holds(boardPlace("zz")));
}

TEST_F(BoardShelfTest, ListsEveryPlaceItHolds) {
    std::vector<std::pair<bool, std::string>> have;
    for (const auto& p : shelf.places()) {
        have.emplace_back(p.kind == BoardShelf::Place::Kind::List, std::string(p.name));
    }
    // Registered as a, pair, c, b, the places come back with the boards first, sorted by name, and
    // then the list.
    EXPECT_EQ(have, (std::vector<std::pair<bool, std::string>>{
                        {false, "a"}, {false, "b"}, {false, "c"}, {true, "pair"}}));
    EXPECT_TRUE(shelf.refused().empty());
}

TEST_F(BoardShelfTest, ASecondRegistrationOfANameIsRefusedAndTheFirstStays) {
    shelf.board("b", [] { return makeBoard("b-again"); });
    shelf.list("pair", [] { return std::vector<std::shared_ptr<const Board>>{}; });
    // A board and a list may share a name: they are different places.
    shelf.list("a", [this] { return std::vector<std::shared_ptr<const Board>>{made.at("b")}; });
    // Refusals are kept by name alone, in the order they happened, without saying whether a board
    // or a list was meant.
    EXPECT_EQ(shelf.refused(), (std::vector<std::string>{"b", "pair"}));
    const BoardShelf::Place order[] = {boardPlace("b"), listPlace("pair"), listPlace("a")};
    // Had the second registrations won, this would read "b-again" and lack "p1" and "p2". The last
    // "b" comes from the list "a": a board reached through two places appears twice.
    EXPECT_EQ(idsOf(shelf.arrange(order)), (std::vector<std::string>{"b", "p1", "p2", "b"}));
}

TEST(BoardShelf, MakesNoBoardUntilItIsArranged) {
    // A family may look for connected keyboards when its boards are made:
    // registering them must not.
    int boardsMade = 0, listsMade = 0;
    BoardShelf shelf;
    shelf.board("x", [&] {
        ++boardsMade;
        return makeBoard("x");
    });
    shelf.list("found", [&] {
        ++listsMade;
        return std::vector<std::shared_ptr<const Board>>{};
    });
    EXPECT_EQ(boardsMade, 0);
    EXPECT_EQ(listsMade, 0);
    const BoardShelf::Place order[] = {listPlace("found"), boardPlace("x")};
    EXPECT_EQ(idsOf(shelf.arrange(order)), (std::vector<std::string>{"x"}));
    EXPECT_EQ(boardsMade, 1);
    EXPECT_EQ(listsMade, 1);
    const BoardShelf::Place other[] = {listPlace("found")};
    EXPECT_TRUE(shelf.arrange(other).empty());
    EXPECT_EQ(boardsMade, 1) << "only the places asked for are made";
    EXPECT_EQ(listsMade, 2) << "a list is asked anew: what it finds may have changed";
}

// The receivers' battery queries come out in the order they were
// registered, each made at every call and none while registering; they hold
// no place among the boards.
TEST(BoardShelf, GivesTheReceiverQueriesInTheirOrder) {
    std::vector<std::string> made;
    const auto query = [&made](std::string name) {
        return [&made, name] {
            made.push_back(name);
            ReceiverQuery q;
            // The query is used after its factory has returned, so it holds its own copy of the
            // name, while the log is shared by reference.
            q.setDiag = [name, &made](const std::string& text) { made.push_back(name + text); };
            return q;
        };
    };
    BoardShelf shelf;
    EXPECT_TRUE(shelf.receivers().empty());
    shelf.receiver(query("second"));
    shelf.receiver(query("first"));
    EXPECT_TRUE(made.empty());
    EXPECT_TRUE(shelf.places().empty());
    std::vector<ReceiverQuery> got = shelf.receivers();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(made, (std::vector<std::string>{"second", "first"}));
    got[0].setDiag(":0");
    got[1].setDiag(":1");
    EXPECT_EQ(made, (std::vector<std::string>{"second", "first", "second:0", "first:1"}));
    EXPECT_EQ(shelf.receivers().size(), 2u);
    // Two names from the first receivers() call, two from setDiag and two from the second call
    // make six.
    EXPECT_EQ(made.size(), 6u) << "made anew at every call";
}

}  // namespace
}  // namespace ovik
