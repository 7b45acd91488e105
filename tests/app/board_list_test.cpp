// The catalogue's order: the status menu, the reopen handler and the state
// file list boards in it, and users find their keyboards where they were.
#include "app/board_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "boards/key_map.h"
#include "drivers/families.h"

namespace ovik {
namespace {

// Checks the board catalogue from two sides: the menu, read through lightBoards and menuOrder, and
// the families' own registrations, read through familyShelves and familyBoards. Two helpers
// flatten these into a list of ids in menu order and a map from id to family folder, and the first
// tests compare them with each other and with a written-out list. Later tests work on the boards
// themselves: that each single-board place makes the board it names, that repeated calls give the
// same boards, and that the key rectangles fit the canvas without piling up. Nothing is shared
// between tests except the catalogue itself.
std::vector<std::string> idsInOrder() {
    std::vector<std::string> ids;
    for (const auto& b : lightBoards()) ids.push_back(b->id);
    return ids;
}

// Board id -> the family folder that registers it.
std::map<std::string, std::string> familyOfEveryBoard() {
    std::map<std::string, std::string> out;
    for (const FamilyShelf& f : familyShelves()) {
        for (const BoardShelf::Place& p : f.shelf.places()) {
            // One place can make several boards, so the map is filled from the boards made, not
            // from the place names. emplace keeps the first folder for an id and ignores a later
            // one, so a duplicate id does not show up in this map.
            for (const auto& b : f.shelf.make(p)) out.emplace(b->id, f.folder);
        }
    }
    return out;
}

// The menu as users know it, family by family: every board of the families
// written out here, in order. A family added since is left out of this
// comparison (its boards join where its place in the order puts them, which
// PlacesEveryEntryTheFamiliesRegisterOnce checks), so adding a family edits
// no list here; a board that moves, goes or joins one of these families
// fails it.
TEST(BoardList, ListsEveryBoardInTheMenuOrder) {
    const std::vector<std::string> want = {
        "k99",
        "k99wired",
        "f98wired",
        "nova75",
        "aula-s87pro",
        "zuohe-zh980-sonix",
        "valkyrie-vk99v1",
        "valkyrie-vk75v1",
        "ikbc-108s",
        "ganss-gs3108t-pro",
        "kt68",
        "ak650",
        "ajazz-ak980",
        "langtu-lt104",
        "k98pro",
        "aurora65",
        "hero68he",
        "hero84he",
        "aurora75pp",
        "aurora65sl",
        "aula-f75",
        "aula-f99",
        "f87pro",
        "leobog-hi98",
        "leobog-hi8",
        "leobog-hi75",
        "lingbao-k98",
        "k99v2",
        "mchose-g98",
        "kx75",
        "ausdom-h75",
        "mxrskey-scc100",
        "sg75",
        "g813",
        "halo96",
        "nut108",
        "nut65",
        "mix87",
        "mix87v1",
        "cmk87",
        "cmk87win",
        "fl980",
        "fl980mac",
        "ace75",
        "ace75k16",
        "g87v1",
        "g87v2",
        "g87v2rx",
        "g87v2k1",
        "gk102",
        "ilovbee-b75",
        "lingbao-k98pro",
        "mchose-z75",
        "rk-t75",
        "vgn-v98pro-v3",
        "vgn-v98pro-v3b",
        "mchose-g98pro",
        "rk-r87pro-rf",
        "ex60",
        "mad60q",
        "titan68",
        "mad75dual",
        "vgn98",
        "vgn98v2",
        "geekelite-lio87",
        "atk-v75x",
        "atk-z87",
        "atk-z87v2",
        "wobkey-rainy75",
        "fl-air108",
        "valkyrie-vk99v2",
        "valkyrie-vk87v2",
        "valkyrie-vk87maxv2",
        "valkyrie-vk75max",
        "valkyrie-vk75",
        "centauri80",
        "made68v2",
        "made68ultra",
        "cherry-mx20s",
        "aurora80",
        "pmo-p75",
        "razer-v3pro-tkl",
        "corsair-k70mk2",
        "corsair-k100",
        "imk-sunny75",
        "aula-win60se",
        "alienware-aw510k",
        "g610",
        "g610r",
        "ace68",
        "ace68pro",
        "ace68iii",
        "ace68v2",
        "ace68turbo",
        "ace68turbo16k",
        "ace68gt",
        "ace68airii",
        "ace68airiii",
        "ace68air2",
        "dk68",
        "dk63",
        "dk63v2",
        "dk63v2d",
        "su66",
        "smart875he",
        "mg75max",
        "meta60",
        "ae64pro",
        "chase80rtpro",
        "ae61pro",
        "ae64max",
        "galaxy600",
        "nexus61aura",
        "edge63",
        "edge63-113c",
        "edge63-113d",
        "edge63-1168",
        "edge63-1169",
        "edge63-116a",
        "edge63-12b5",
        "edge63-135f",
        "rs7v2",
        "rs7v2-11ad",
        "rs7v2-11af",
        "rs7v2-11df",
        "rs7v2-11da",
        "rs7v2-11ba",
        "rs7v2-11a8",
        "rs7v2-1220",
        "rs7v2-1339",
        "rs7v2-1257",
        "rs7v2-1336",
        "rs7v2-1258",
        "rs7v2-1318",
        "rs7v2-1221",
        "rs7v2-122b",
        "rs7v2-1295",
        "rs7v2-1335",
        "rs7v2-1197",
        "rs7v2-1198",
        "rs7v2-11ae",
        "rs7v2-11b0",
        "fuzzy60v2",
        "fuzzy60v2-125d",
        "hex80",
        "hex80-1177",
        "hex80-1250",
        "f87v2",
        "f87v2-2748",
        "f87v2-2736",
        "f87v2-2711",
        "f87v2-2746",
        "f87v2-2737",
        "f87v2-2712",
        "f87v2-2738",
        "f87v2-2747",
        "kzzi-i98",
        "hp-gt06",
        "hp-gt06-24g",
        "aula-nova98",
        "aula-nova98-24g",
        "aula-f87s",
        "nut87",
        "dk108",
        "vega108",
        "nut75",
        "x87",
        "x75pro",
        "neo108v2",
        "aula-mini60",
        "yunzii-al98pro",
        "yunzii-al98pro-24g",
        "neo108",
        "neo108-8007",
        "langtu-t87",
        "langtu-t87-8008",
        "langtu-t87-80a1",
        "fly75tm",
        "fly75",
        "bk75",
        "fly75b",
        "fly75v2",
        "bk75c",
        "fly75v2b",
        "smart875via",
        "smart875via-b",
        "gts68",
        "gts68pro",
        "asus-azoth",
        "asus-falchion-hfx",
        "asus-scope2",
        "asus-scope2-1ab3",
        "asus-azoth-omni",
        "asus-tx75",
        "rk98",
        "rk98-0173",
        "rk98-01af",
        "rk-r98",
        "k98",
        "k98-027d",
        "wooting-60he",
        "wooting-60he-1301",
        "wooting-60he-1302",
        "wooting-60he-arm",
        "wooting-60he-arm-1311",
        "wooting-60he-arm-1312",
        "wooting-60heplus",
        "wooting-60heplus-1321",
        "wooting-60heplus-1322",
        "wooting-60hev2",
        "wooting-60hev2-1341",
        "wooting-60hev2-1342",
        "wooting-80he",
        "wooting-80he-1401",
        "wooting-80he-1402",
        "wooting-twohe",
        "wooting-twohe-1221",
        "wooting-twohe-1222",
        "wooting-twohe-arm",
        "wooting-twohe-arm-1231",
        "wooting-twohe-arm-1232",
        "wooting-two",
        "wooting-two-1201",
        "wooting-two-1202",
        "wooting-twole",
        "wooting-twole-1211",
        "wooting-twole-1212",
        "q6ultra",
        "z5ultra",
        "z5ultra-24g",
        "k15max",
        "k15max-iso",
        "mad60v2",
        "mad60v2-3256",
        "mad60v2-32ac",
        "mad60v2-32b1",
        "mad60v2-32be",
        "mad60v2-32bf",
        "mad60v2-32c7",
        "mad60v2-32d8",
        "mad68v2",
        "mad68v2-32ab",
        "mad68v2-32d0",
        "mad68v2-32e0",
        "mad68v2-3265",
        "mad68v2-32ed",
        "royuan",
        "fl-alpha75he",
        "fl-alpha75he-fb93",
        "readson-hw108",
        "rk-k99",
        "rk-k99-a049",
        "rk-r87prov2",
        "vgn-flash68",
        "vgn-flash68-2011",
        "vgn-flash68-2009",
        "hacker75m",
        "agx60",
        "mad60he-1054",
        "mad60he-11c2",
        "mad60he-1202",
        "mad60he-1055",
        "mad60he-1056",
        "mad60he-105d",
        "mad60he-1121",
        "mad60he-1122",
        "atk-rs7v1",
        "ausdom-hola87",
        "ausdom-hola87-old",
    };
    const std::map<std::string, std::string> familyOf = familyOfEveryBoard();
    // The families that own at least one id of the list. One listed board is enough to bring in
    // its whole family, so a sibling missing from the list shows up as a difference below.
    std::set<std::string> known;
    for (const std::string& id : want) {
        const auto it = familyOf.find(id);
        // EXPECT lets the loop go on, so one run names every listed id that has no family; the
        // check on the next line keeps the end iterator from being read.
        EXPECT_NE(it, familyOf.end()) << id << " is registered by no family";
        if (it != familyOf.end()) known.insert(it->second);
    }
    std::vector<std::string> ofKnownFamilies;
    for (const std::string& id : idsInOrder()) {
        const auto it = familyOf.find(id);
        EXPECT_NE(it, familyOf.end()) << id << " is in the menu but registered by no family";
        // An id without a family is kept as well, so that it also stands out in the comparison
        // instead of being filtered away like a board of an unlisted family.
        if (it == familyOf.end() || known.contains(it->second)) ofKnownFamilies.push_back(id);
    }
    // The form of std::mismatch with both ends stops at the end of the shorter list, so lists of
    // different length are fine. If the menu had a new board right after k99, got would point at
    // it and wanted at k99wired.
    const auto [got, wanted] = std::mismatch(ofKnownFamilies.begin(), ofKnownFamilies.end(),
                                             want.begin(), want.end());
    // Either iterator may be at its end when the other is not, as when one list is merely longer,
    // so each is tested before it is read for the message.
    EXPECT_TRUE(got == ofKnownFamilies.end() && wanted == want.end())
        << "the menu has " << (got == ofKnownFamilies.end() ? "nothing more" : *got)
        << " where this list has " << (wanted == want.end() ? "nothing more" : *wanted);
    // Fails in the same cases as the check above, but prints the lists, which GoogleTest cuts
    // short when they are long; the message above is what names the spot.
    EXPECT_EQ(ofKnownFamilies, want);
}

TEST(BoardList, EveryBoardIdIsInTheMenuOnce) {
    std::map<std::string, int> seen;
    for (const std::string& id : idsInOrder()) ++seen[id];
    for (const auto& [id, n] : seen) EXPECT_EQ(n, 1) << id << " is in the menu " << n << " times";
    // Every board a family registers is in the menu.
    for (const auto& [id, family] : familyOfEveryBoard()) {
        // count on a map is 0 or 1, so this only tells whether the id is present; repeats are
        // caught by the loop before.
        EXPECT_EQ(seen.count(id), 1u) << id << " (family " << family << ") is not in the menu";
    }
}

TEST(BoardList, PlacesEveryEntryTheFamiliesRegisterOnce) {
    // A board a family registers but the order leaves out would be missing
    // from the menu; a place nobody registers would be a board gone.
    const BoardShelf& shelf = familyBoards();
    EXPECT_TRUE(shelf.refused().empty())
        << "a name two families register: " << (shelf.refused().empty() ? "" : shelf.refused()[0]);
    // Keyed by kind as well as name, so a list and a board of the same name are counted apart and
    // neither hides a missing or doubled place of the other.
    std::map<std::pair<bool, std::string>, int> placed;
    for (const BoardShelf::Place& p : menuOrder()) {
        const bool isList = p.kind == BoardShelf::Place::Kind::List;
        // This loop catches places that no family backs; the next one catches registered entries
        // with no place or with several. Both are needed to show that the order and the shelf hold
        // the same entries.
        EXPECT_TRUE(shelf.holds(p))
            << (isList ? "list " : "board ") << p.name << " is registered by no family";
        ++placed[{isList, std::string(p.name)}];
    }
    for (const BoardShelf::Place& p : shelf.places()) {
        const bool isList = p.kind == BoardShelf::Place::Kind::List;
        // operator[] adds a missing key with 0, so an entry left out of the order reads 0 and one
        // placed twice reads 2. The extra parentheses are needed because the comma inside the
        // braces would otherwise split the macro's arguments.
        EXPECT_EQ((placed[{isList, std::string(p.name)}]), 1)
            << (isList ? "list " : "board ") << p.name << " has one place in the menu order";
    }
}

TEST(BoardList, EveryBoardIsRegisteredUnderItsOwnId) {
    for (const BoardShelf::Place& p : familyBoards().places()) {
        // Only a Board place has to carry its board's id as its name; the name of a List is not
        // compared with any id.
        if (p.kind != BoardShelf::Place::Kind::Board) continue;
        // A range of just this place, so the size checked below is what this single entry yields.
        const BoardShelf::Place one[] = {p};
        const auto boards = familyBoards().arrange(one);
        // ASSERT leaves the test here, since boards[0] must not be read from an empty result.
        ASSERT_EQ(boards.size(), 1u) << p.name;
        ASSERT_NE(boards[0], nullptr) << p.name;
        EXPECT_EQ(boards[0]->id, p.name);
    }
}

TEST(BoardList, GivesTheSameBoardsOnEveryCall) {
    const auto first = lightBoards();
    const auto again = lightBoards();
    // Equal sizes must hold before the loop, which indexes both lists with the same i.
    ASSERT_EQ(first.size(), again.size());
    // Compares the pointers, not the ids: a board built anew with the same id fails.
    for (size_t i = 0; i < first.size(); ++i) EXPECT_EQ(first[i], again[i]) << first[i]->id;
}

// Every board's keys are pictured where they sit: each on the canvas and none
// lying on top of another. A key map read in a form its loader does not
// take gives every key the whole layout, which shows as one blot on the page
// and costs the picture a full-board pass for each key.
TEST(BoardList, EveryBoardsKeysLieOnTheCanvasApartFromEachOther) {
    // Rounding in the maps and the gap between keys stay well within these.
    constexpr double slack = 2;
    // The share of the smaller key that may be covered. Two 40 by 40 keys set 30 apart share 10 x
    // 40 = 400 of 1600, exactly 0.25, and pass; set 29 apart they share 440 and fail.
    constexpr double sharedAtMost = 0.25;
    const auto area = [](const Rect& r) { return r.w * r.h; };
    const auto shared = [](const Rect& a, const Rect& b) {
        // Negative when there is a gap: spans 0 to 40 and 50 to 90 give 40 - 50 = -10.
        const double w = std::min(a.x + a.w, b.x + b.w) - std::max(a.x, b.x);
        const double h = std::min(a.y + a.h, b.y + b.h) - std::max(a.y, b.y);
        // Both sides are tested before multiplying, because keys apart in both directions, say -10
        // and -10, would otherwise count as sharing 100.
        return w > 0 && h > 0 ? w * h : 0.0;
    };
    for (const auto& board : lightBoards()) {
        const KeySlots& keys = board->keys;
        for (size_t i = 0; i < keys.size(); ++i) {
            const Rect& r = keys[i].rect;
            // Also the check that catches a key without width or height, since such a key shares
            // no area with others and passes the overlap test below.
            EXPECT_TRUE(r.w > 0 && r.h > 0 && r.x >= -slack && r.y >= -slack &&
                        r.x + r.w <= KeyMap::canvas.width + slack &&
                        r.y + r.h <= KeyMap::canvas.height + slack)
                << board->id << " " << keys[i].name << " at " << r.x << "," << r.y << " " << r.w
                << "x" << r.h;
            // Starting after i looks at each pair once and never compares a key with itself.
            for (size_t j = i + 1; j < keys.size(); ++j) {
                const double both = shared(r, keys[j].rect);
                // Measured against the smaller key, so a small key hidden under a wide one is
                // noticed: 10 by 10 inside 100 by 40 is only 2.5% of the wide key but all of the
                // small one.
                const double smaller = std::min(area(r), area(keys[j].rect));
                if (both > sharedAtMost * smaller) {
                    ADD_FAILURE() << board->id << ": " << keys[i].name << " and " << keys[j].name
                                  << " share " << both << " of " << smaller;
                    // Ends the search for this key only, so each key reports at most one overlap.
                    // If 80 keys all had the same rectangle, that gives 79 failures instead of
                    // 3160.
                    break;
                }
            }
        }
    }
}

}  // namespace
}  // namespace ovik
