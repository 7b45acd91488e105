// Tables kept outside the family folders that name boards or their vendors.
// Each must agree with what the families register now: a board renamed or
// dropped, or a family that leaves a table behind, fails here with the
// board's id and the table's name instead of going stale without a word.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "boards/board.h"
#include "drivers/families.h"
#include "sim/sim_board.h"

namespace ovik {
namespace {

struct Registered {
    std::string family;  // the folder that registers it
    std::shared_ptr<const Board> board;
};

// Every board the families register, by id, made the way the catalogue
// makes it.
const std::map<std::string, Registered>& registered() {
    static const std::map<std::string, Registered> boards = [] {
        std::map<std::string, Registered> out;
        for (const FamilyShelf& f : familyShelves()) {
            for (const BoardShelf::Place& p : f.shelf.places()) {
                for (const auto& b : f.shelf.make(p)) {
                    if (b) out.emplace(b->id, Registered{f.folder, b});
                }
            }
        }
        return out;
    }();
    return boards;
}

TEST(FamilyLists, TheFamiliesRegisterBoards) {
    // Without this the checks below would pass over an empty catalogue.
    EXPECT_EQ(registered().count("k99"), 1u);
    EXPECT_EQ(registered().count("asus-tx75"), 1u);
    ASSERT_EQ(registered().count("ex60"), 1u);
    EXPECT_EQ(registered().at("ex60").family, "ex60");
}

TEST(FamilyLists, EveryFamilyFolderRegistersUnderItsOwnName) {
    std::set<std::string> folders;
    for (const FamilyShelf& f : familyShelves()) {
        EXPECT_TRUE(folders.insert(f.folder).second) << f.folder << " is listed twice";
        EXPECT_FALSE(f.shelf.places().empty()) << f.folder << " registers no board";
        EXPECT_TRUE(f.shelf.refused().empty()) << f.folder << " registers a name twice";
    }
    EXPECT_TRUE(folders.contains("asus"));
    EXPECT_TRUE(folders.contains("wooting"));
}

// Key capture reads a keyboard's reports as its board declares them. The
// keyboards of vendors 0x19F5, 0x3434 and 0x342D send their boot report
// under report id 1 and a modifier byte before their bitmap, those of vendor
// 0x0B05 are read element by element, those of vendor 0x19F5 list the
// keyboard usage among other pairs, and the mice of vendor 0x046D carry a
// keyboard collection too: a board of theirs that its family leaves plain
// loses its keys, or takes a mouse's.
TEST(FamilyLists, BoardsOfVendorsWithTheirOwnKeyReportsDeclareThem) {
    using R = Board::KeyReports;
    struct Rule {
        int vid;
        R reports;
        const char* name;
        bool amongUsages;
        bool mice = false;
    };
    const Rule rules[] = {
        {0x19F5, R::bootAsReportOne, "bootAsReportOne", true},
        {0x3434, R::bootAsReportOne, "bootAsReportOne", false},
        {0x342D, R::bootAsReportOne, "bootAsReportOne", false},
        {0x0B05, R::byElement, "byElement", false},
        {0x046D, R::plain, "plain", false, true},
    };
    std::map<int, int> boardsOf;
    for (const auto& [id, r] : registered()) {
        for (const Rule& rule : rules) {
            if (r.board->vid != rule.vid) continue;
            ++boardsOf[rule.vid];
            EXPECT_EQ(r.board->keyReports, rule.reports)
                << id << " (family " << r.family << ", vendor " << std::hex << rule.vid
                << ") does not declare sendsKeys(Board::KeyReports::" << rule.name << ")";
            if (rule.amongUsages) {
                EXPECT_TRUE(r.board->keyboardAmongUsages)
                    << id << " (family " << r.family << ", vendor " << std::hex << rule.vid
                    << ") does not declare keyboardAmongUsages";
            }
            EXPECT_EQ(r.board->miceAmongItsInterfaces, rule.mice)
                << id << " (family " << r.family << ", vendor " << std::hex << rule.vid
                << ") declares miceAmongItsInterfaces " << (rule.mice ? "false" : "true");
        }
    }
    // Each rule holds over some board, or it checks nothing.
    for (const Rule& rule : rules) {
        EXPECT_GT(boardsOf[rule.vid], 0) << "no registered board of vendor " << std::hex << rule.vid;
    }
}

// OVIK_SIM=<board id> can stand in for a board of every family, so the
// end-to-end runs can reach every family's driver.
TEST(FamilyLists, EveryFamilyHasABoardASimulatedKeyboardServes) {
    std::set<std::string> served;
    for (const sim::SimFamily& f : sim::simFamilies()) {
        for (const std::string& id : f.boardIds) {
            served.insert(f.variantOf.contains(id) ? f.variantOf.at(id) : id);
        }
    }
    std::map<std::string, bool> familyServed;
    for (const auto& [id, b] : registered()) {
        familyServed[b.family] = familyServed[b.family] || served.contains(id);
    }
    for (const auto& [family, any] : familyServed) {
        EXPECT_TRUE(any) << "no simulated keyboard (sim::simFamilies()) serves a board of family "
                         << family;
    }
    // (The simulated devices also serve what is no keyboard of the catalogue:
    // mice, the speaker, receivers and models found by asking the devices.)
    EXPECT_TRUE(familyServed.at("asus"));
}

}  // namespace
}  // namespace ovik
