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

#include "app/hid_worker.h"
#include "boards/board.h"
#include "drivers/families.h"
#include "keymap/km_ovik.h"
#include "keymapui/km_snapshot.h"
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

// The key map's commands that only some boards offer, and the boards the
// key map snapshots draw, name boards by id: each must be one the families
// register, or the command or the picture goes missing without a word.
TEST(FamilyLists, KeyMapCommandsAndSnapshotsNameOnlyRegisteredBoards) {
    // A board only the devices can make is known by its place's name.
    std::set<std::string> known;
    for (const auto& [id, r] : registered()) known.insert(id);
    for (const FamilyShelf& f : familyShelves()) {
        for (const BoardShelf::Place& p : f.shelf.places()) {
            if (p.kind == BoardShelf::Place::Kind::Board) known.insert(std::string(p.name));
        }
    }
    size_t named = 0;
    for (const KMOvik::Row& row : KMOvik::list()) {
        for (const std::string& id : row.boards) {
            ++named;
            EXPECT_EQ(known.count(id), 1u)
                << "the key map command " << row.id << " is offered by " << id
                << ", which no family registers";
        }
    }
    EXPECT_GT(named, 0u) << "no command names a board: the check checks nothing";
    for (const std::string& id : KMSnapshot::boardIds()) {
        EXPECT_EQ(known.count(id), 1u)
            << "KMSnapshot::boardIds() names " << id << ", which no family registers";
    }
}

// The HID worker asks the battery of each receiver a family registers: the
// MCHOSE receiver of the k99 folder, the F98 and AL98 PRO receivers of the
// aula folder, none of the folders written out here without one; a family
// added since registers what its own tests check.
TEST(FamilyLists, TheFamiliesWithReceiversRegisterTheirBatteryQueries) {
    const std::map<std::string, size_t> known = {
        {"aula", 2}, {"k99", 1}, {"asus", 0}, {"ex60", 0}, {"hp", 0}, {"logitech", 0}};
    size_t all = 0, checked = 0;
    for (const FamilyShelf& f : familyShelves()) {
        const auto made = f.shelf.receivers();
        all += made.size();
        for (const ReceiverQuery& q : made) {
            EXPECT_TRUE(q.scan) << f.folder << " registers a query that scans nothing";
            EXPECT_TRUE(q.sleeper) << f.folder << " registers a query no keyboard pauses";
        }
        if (const auto it = known.find(f.folder); it != known.end()) {
            ++checked;
            EXPECT_EQ(made.size(), it->second) << f.folder << "'s receiver queries";
        }
    }
    EXPECT_EQ(checked, known.size()) << "a folder written out here registers nothing";
    EXPECT_EQ(HidWorkerSources::standard().receivers.size(), all)
        << "the program asks a registered receiver's battery not, or another's";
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

// A board's keys come from its key map under res/ (or one built in): a map
// missing from the installation, or named wrong in a catalogue entry, leaves
// the board with no key to light or to read, and its page with an empty
// picture, with no other word.
TEST(FamilyLists, EveryRegisteredBoardHasTheKeysOfItsKeyMap) {
    std::vector<std::string> without;
    for (const auto& [id, b] : registered()) {
        if (b.board->keys.empty()) without.push_back(id + " (" + b.family + ")");
    }
    EXPECT_TRUE(without.empty()) << "boards without keys: " << testing::PrintToString(without);
}

}  // namespace
}  // namespace ovik
