#pragma once

// The end-to-end runs that mean "every family" take their boards from the
// families' own registrations, so a family added later is played too without
// a line here.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/board_list.h"
#include "drivers/families.h"
#include "sim/sim_board.h"

namespace ovik::e2e {

// One board id of every keyboard family the catalogue registers, each one a
// simulated keyboard serves: `picks` first, in their order (a family's board
// chosen for a reason of its own), then, for every family no pick belongs
// to, its first board in the menu order that a simulated keyboard serves and
// that brings its last effect back by itself (the runs start the program
// with an effect remembered and wait for its frames). A family none of whose
// boards does so (an experimental board waits to be started by hand) is left
// out, and so is every family of `leftOut` (family folder -> why). A pick
// that no family registers or no simulated keyboard serves, a family left out
// that no folder registers or that a pick plays, and a family none of whose
// boards a simulated keyboard serves, fail the calling test by name.
inline std::vector<std::string> oneBoardOfEveryFamily(
    const std::vector<std::string>& picks, const std::map<std::string, std::string>& leftOut = {}) {
    std::set<std::string> served;
    for (const sim::SimFamily& f : sim::simFamilies()) served.insert(f.boardIds.begin(), f.boardIds.end());

    // Board id -> the family folder that registers it. A single board is
    // known by its place's name even when only the devices can make it.
    std::map<std::string, std::string> familyOf;
    std::vector<std::string> families;
    for (const FamilyShelf& f : familyShelves()) {
        families.push_back(f.folder);
        for (const BoardShelf::Place& p : f.shelf.places()) {
            if (p.kind == BoardShelf::Place::Kind::Board) familyOf.emplace(std::string(p.name), f.folder);
            for (const auto& b : f.shelf.make(p)) {
                if (b) familyOf.emplace(b->id, f.folder);
            }
        }
    }

    std::vector<std::string> out;
    std::set<std::string> played;
    for (const std::string& id : picks) {
        const auto it = familyOf.find(id);
        if (it == familyOf.end()) {
            ADD_FAILURE() << "the end-to-end list of one board per family names " << id
                          << ", which no family registers";
            continue;
        }
        if (!served.contains(id)) {
            ADD_FAILURE() << "the end-to-end list of one board per family names " << id
                          << ", which no simulated keyboard (sim::simFamilies()) serves";
            continue;
        }
        out.push_back(id);
        played.insert(it->second);
    }
    for (const auto& [family, why] : leftOut) {
        EXPECT_NE(std::find(families.begin(), families.end(), family), families.end())
            << "the end-to-end runs leave out family " << family << ", which no folder registers";
        EXPECT_FALSE(played.contains(family))
            << "the end-to-end runs leave out family " << family << " (" << why
            << "), yet a pick plays it";
    }
    std::set<std::string> servedFamilies = played;
    for (const auto& board : lightBoards()) {
        const auto it = familyOf.find(board->id);
        if (it == familyOf.end() || !served.contains(board->id)) continue;
        servedFamilies.insert(it->second);
        if (played.contains(it->second) || leftOut.contains(it->second) || !board->resumesByItself) {
            continue;
        }
        out.push_back(board->id);
        played.insert(it->second);
    }
    for (const std::string& family : families) {
        EXPECT_TRUE(servedFamilies.contains(family))
            << "no simulated keyboard serves a board of family " << family
            << ", so the end-to-end runs of every family leave it out";
    }
    return out;
}

}  // namespace ovik::e2e
