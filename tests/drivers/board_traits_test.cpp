/*
 * Checks what the boards of the launch list say about themselves: which optional traits they have,
 * how they alias keys, and whether their switches, issues and notices reflect the state of their
 * drivers. Boards are looked up by id or filtered by a predicate. The driver tests then change a
 * driver's static state and read it back through the board's callbacks. That state is shared by
 * the whole process, so these tests put it back before they end.
 */
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>

#include "app/board_list.h"
#include "drivers/ex60/ex60.h"
#include "drivers/ikbc/ikbc108.h"
#include "drivers/keychron/keychron.h"
#include "drivers/mad60q/mad60q.h"
#include "drivers/smart875/smart875via.h"
#include "platform/settings.h"

namespace ovik {
namespace {

// The ids of the launch list's boards for which `has` holds.
std::set<std::string> idsWhere(const std::function<bool(const Board&)>& has) {
    // A set makes the comparison independent of the list's order; a board that gains or loses a
    // trait changes the result either way.
    std::set<std::string> out;
    for (const auto& b : lightBoards()) {
        if (has(*b)) out.insert(b->id);
    }
    return out;
}

std::shared_ptr<const Board> boardOf(const std::string& id) {
    for (const auto& b : lightBoards()) {
        if (b->id == id) return b;
    }
    // ASSERT macros need a function that returns void, so this records a failure and returns null;
    // callers must check the pointer before using it.
    ADD_FAILURE() << "no board " << id;
    return nullptr;
}

TEST(BoardTraits, EachFamilyDeclaresWhatItsBoardsOfferAndNoOtherBoardHasIt) {
    using Set = std::set<std::string>;
    // Only the F98's receiver board "f98" has a bar mode, and the catalogue
    // lists no such board: the cable entry "f98wired" has none.
    EXPECT_EQ(idsWhere([](const Board& b) { return b.bars; }), Set{});
    EXPECT_EQ(idsWhere([](const Board& b) { return b.onboardLights; }), Set{});
    EXPECT_EQ(idsWhere([](const Board& b) { return b.ditherCard; }), (Set{"k99", "k99wired"}));
    EXPECT_EQ(idsWhere([](const Board& b) { return b.blend.has_value(); }), Set{"mad60q"});
    EXPECT_EQ(idsWhere([](const Board& b) { return b.stripCableOnly; }), (Set{"nut108", "nut65"}));
    EXPECT_EQ(idsWhere([](const Board& b) { return b.quickStill; }), (Set{"kzzi-i98", "hp-gt06"}));
    EXPECT_EQ(idsWhere([](const Board& b) { return b.latencyStats; }),
              (Set{"made68v2", "centauri80", "made68ultra", "kzzi-i98"}));
    // Negated, because resuming by itself is the usual case and the exception is what is listed.
    EXPECT_EQ(idsWhere([](const Board& b) { return !b.resumesByItself; }),
              Set{"zuohe-zh980-sonix"});
    EXPECT_EQ(idsWhere([](const Board& b) { return bool(b.issue); }), Set{"ikbc-108s"});
}

TEST(BoardTraits, OnlyTheHalo96SwapsAltAndCommandInMacMode) {
    const auto halo = boardOf("halo96");
    ASSERT_TRUE(halo);
    // In HID usages 226 and 227 are left Alt and left GUI, 230 and 231 right Alt and right GUI.
    // The left pair swaps both ways, while on the right 231 maps to 230 and 230 has no alias.
    EXPECT_EQ(halo->keyAlias.at(226), 227);
    EXPECT_EQ(halo->keyAlias.at(227), 226);
    EXPECT_EQ(halo->keyAlias.at(231), 230);
    EXPECT_FALSE(halo->keyAlias.contains(230));
    const auto nut = boardOf("nut108");
    ASSERT_TRUE(nut);
    EXPECT_FALSE(nut->keyAlias.contains(226));
    EXPECT_FALSE(nut->keyAlias.contains(227));
}

TEST(BoardTraits, TheQuattrosBlendSwitchIsTheDriversSetting) {
    const auto b = boardOf("mad60q");
    ASSERT_TRUE(b && b->blend);
    // Written through the board and read from the driver as well, so a switch with a copy of its
    // own would fail. Both values are tried, so the starting value does not matter.
    b->blend->set(false);
    EXPECT_FALSE(Mad60Q::blendOn());
    EXPECT_FALSE(b->blend->on());
    b->blend->set(true);
    EXPECT_TRUE(Mad60Q::blendOn());
    EXPECT_TRUE(b->blend->on());
    // Removing the stored key lets later tests start from the default.
    platform::settings().remove(Mad60Q::blendKey);
}

TEST(BoardTraits, TheIkbcIssueIsTheDriversCurrentProblem) {
    const auto b = boardOf("ikbc-108s");
    ASSERT_TRUE(b && b->issue);
    // The board was fetched before the issue was set, so its callback must ask the driver at the
    // time of the call.
    Ikbc108::setIssue(std::string(Ikbc108::modeHint));
    EXPECT_EQ(b->issue(), std::string(Ikbc108::modeHint));
    Ikbc108::setIssue(std::nullopt);
    EXPECT_EQ(b->issue(), std::nullopt);
}

TEST(BoardTraits, DriversPublishTheirNoticesThroughTheirBoards) {
    // The EX60's note, with the time it is valid to.
    EX60::setNoteUntil(5000.25);
    const auto ex60 = boardOf("ex60");
    ASSERT_TRUE(ex60 && ex60->notice);
    const auto n = ex60->notice();
    ASSERT_TRUE(n);
    EXPECT_EQ(n->title, EX60::note().first);
    EXPECT_EQ(n->detail, EX60::note().second);
    EXPECT_DOUBLE_EQ(n->until, 5000.25);
    EX60::setNoteUntil(0);

    // The SMART875's fixed note on both of its entries.
    Smart875Via::setNoteUntil(77.5);
    // Both entries read the same driver state, so the one time set above must appear on each.
    for (const char* id : {"smart875via", "smart875via-b"}) {
        const auto b = boardOf(id);
        ASSERT_TRUE(b && b->notice) << id;
        const auto s = b->notice();
        ASSERT_TRUE(s) << id;
        EXPECT_EQ(s->title, "只支持整板单色") << id;
        EXPECT_EQ(s->detail, Smart875Via::noteDetail) << id;
        EXPECT_DOUBLE_EQ(s->until, 77.5) << id;
    }
    Smart875Via::setNoteUntil(0);

    // One Keychron note for every Keychron board.
    Keychron::setNote(Keychron::noteBlack(), 123.0);
    // The count guards the loop: with no board of this vendor the checks inside would not run and
    // the test would pass empty.
    int keychrons = 0;
    for (const auto& b : lightBoards()) {
        if (b->vid != Keychron::vid) continue;
        ++keychrons;
        ASSERT_TRUE(b->notice) << b->id;
        const auto k = b->notice();
        ASSERT_TRUE(k) << b->id;
        EXPECT_EQ(k->title, Keychron::noteBlack().first) << b->id;
        EXPECT_DOUBLE_EQ(k->until, 123.0) << b->id;
    }
    EXPECT_GT(keychrons, 0);
    Keychron::setNote({}, 0);

    // A board whose family publishes nothing has no notice source.
    const auto k99 = boardOf("k99");
    ASSERT_TRUE(k99);
    // The callback itself is empty here, unlike a board whose callback exists but currently
    // returns no notice.
    EXPECT_FALSE(k99->notice);
}

}  // namespace
}  // namespace ovik
