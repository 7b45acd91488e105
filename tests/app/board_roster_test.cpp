// The application's lights controllers: the boards made from tables stand in
// the catalogue's order from the start, and the boards of the entries only
// the devices can tell join at their entries' places when the answers come,
// each once, asked off the main thread one ask at a time.
#include "app/board_roster.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app_test_support.h"
#include "lights/lights.h"
#include "platform/threads/main_queue.h"

namespace ovik {
namespace {

using testing_support::TestBoard;

std::shared_ptr<const Board> board(const std::string& id) {
    return TestBoard::make(id, id).board;
}

std::vector<std::string> ids(const BoardRoster& r) {
    std::vector<std::string> out;
    for (const auto& l : r.lights()) out.push_back(l->board->id);
    return out;
}

// Runs the asks only when the test says, one after another.
struct HeldAsks {
    std::vector<std::function<void()>> held;
    BoardRoster::OffMain offMain() {
        return [this](std::function<void()> work) { held.push_back(std::move(work)); };
    }
    // Runs every ask held now, then hands their answers to the main thread.
    void runAll() {
        auto now = std::move(held);
        held.clear();
        for (auto& w : now) w();
        platform::drainMainQueue();
        QCoreApplication::processEvents();
    }
};

class BoardRosterTest : public testing::Test {
  protected:
    BoardRosterTest() { testing_support::guiApp(); }
    LightPlayer::Env playerEnv() {
        LightPlayer::Env e;
        e.spawnThread = false;
        return e;
    }
    HeldAsks asks;
};

TEST_F(BoardRosterTest, LaterBoardsJoinAtTheirPlacesInTheOrder) {
    // The answers of two entries before the second fixed board and one at
    // the end; the second entry's boards follow the first's.
    std::vector<std::vector<std::shared_ptr<const Board>>> answers = {
        {board("a1"), board("a2")}, {board("b1")}, {board("c1")}};
    std::vector<BoardRoster::Later> later;
    const size_t at[] = {1, 1, 2};
    for (size_t e = 0; e < answers.size(); ++e) {
        later.push_back({at[e], [&answers, e] { return answers[e]; }});
    }
    BoardRoster roster({board("f0"), board("f1")}, std::move(later), playerEnv(), asks.offMain());
    EXPECT_EQ(ids(roster), (std::vector<std::string>{"f0", "f1"}));

    std::vector<std::string> told;
    roster.onJoined([&told](const std::vector<std::shared_ptr<Lights>>& added) {
        for (const auto& l : added) told.push_back(l->board->id);
    });
    roster.ask();
    ASSERT_EQ(asks.held.size(), 3u) << "one ask per entry, none run here";
    EXPECT_EQ(ids(roster), (std::vector<std::string>{"f0", "f1"})) << "nothing joined before";
    asks.runAll();
    EXPECT_EQ(ids(roster), (std::vector<std::string>{"f0", "a1", "a2", "b1", "f1", "c1"}));
    EXPECT_EQ(told, (std::vector<std::string>{"a1", "a2", "b1", "c1"}));
    ASSERT_EQ(roster.players().size(), roster.lights().size());
    for (size_t i = 0; i < roster.lights().size(); ++i) {
        EXPECT_EQ(roster.players()[i], roster.lights()[i]->player.get()) << i;
    }

    // Asked again: a board already there stays the same controller, a new
    // one of the first entry goes after that entry's boards.
    const auto a1 = roster.lights()[1];
    answers[0] = {board("a1"), board("a3"), board("a2")};
    told.clear();
    roster.ask();
    asks.runAll();
    EXPECT_EQ(ids(roster), (std::vector<std::string>{"f0", "a1", "a2", "a3", "b1", "f1", "c1"}));
    EXPECT_EQ(roster.lights()[1], a1);
    EXPECT_EQ(told, (std::vector<std::string>{"a3"}));
}

TEST_F(BoardRosterTest, AnAskWhileOneIsOutMakesOneMoreWhenItIsBack) {
    int asked = 0;
    std::vector<std::shared_ptr<const Board>> answer;
    BoardRoster roster({board("f0")},
                       {{1,
                         [&] {
                             ++asked;
                             return answer;
                         }}},
                       playerEnv(), asks.offMain());
    roster.ask();
    roster.ask();
    roster.ask();
    ASSERT_EQ(asks.held.size(), 1u) << "one ask out at a time";
    answer = {board("n1")};
    asks.runAll();
    ASSERT_EQ(asks.held.size(), 1u) << "the calls meanwhile make one more";
    answer = {board("n1"), board("n2")};
    asks.runAll();
    EXPECT_TRUE(asks.held.empty());
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(ids(roster), (std::vector<std::string>{"f0", "n1", "n2"}));
}

TEST_F(BoardRosterTest, AnAnswerAfterTheRosterWentIsDropped) {
    bool told = false;
    auto roster = std::make_unique<BoardRoster>(
        std::vector<std::shared_ptr<const Board>>{board("f0")},
        std::vector<BoardRoster::Later>{{1, [] { return std::vector{board("late")}; }}},
        playerEnv(), asks.offMain());
    roster->onJoined([&told](const std::vector<std::shared_ptr<Lights>>&) { told = true; });
    roster->ask();
    roster.reset();
    asks.runAll();  // would touch the roster that went
    EXPECT_FALSE(told);
}

TEST_F(BoardRosterTest, KeepsThePresentBoardsAndNamesTheFirstInOrder) {
    BoardRoster roster({board("f0"), board("f1"), board("f2")}, {}, playerEnv(), asks.offMain());
    const auto& l = roster.lights();
    EXPECT_EQ(roster.firstPresent(), nullptr);
    EXPECT_TRUE(roster.keepPresent({l[2], l[1]}));
    EXPECT_FALSE(roster.keepPresent({l[1], l[2]})) << "the same boards: no change";
    EXPECT_EQ(roster.firstPresent(), l[1]);
    EXPECT_TRUE(roster.presentKept(l[2].get()));
    EXPECT_FALSE(roster.presentKept(l[0].get()));
    roster.ask();
    EXPECT_TRUE(asks.held.empty()) << "no later entry, nothing asked";
}

}  // namespace
}  // namespace ovik
