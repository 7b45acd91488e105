/*
 * Holds the board list to fixed expectations in two ways. A predicate run over every board
 * collects the ids that have a trait, and single boards looked up by id have their callables run
 * against the driver state behind them. That state lives in driver statics and in the platform
 * settings, which outlast a test, so the tests that write to it put it back at their end. Changing
 * what a driver family declares about a board means changing the expected set here too.
 */
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <string>

#include "app/board_list.h"
#include "drivers/aula/f98_onboard_link.h"
#include "drivers/aula/nova98_link.h"
#include "drivers/ex60/ex60_link.h"
#include "drivers/ikbc/ikbc_link.h"
#include "drivers/keychron/keychron_proto.h"
#include "drivers/mad60q/mad60q_link.h"
#include "drivers/smart875/smart875_link.h"
#include "platform/files/settings.h"

namespace ovik {
namespace {

// The ids of the launch list's boards for which `has` holds.
std::set<std::string> idsWhere(const std::function<bool(const Board&)>& has) {
    // A set makes the result independent of the list's order, so the expected ids can be written
    // in any order; an id that occurred twice would count once.
    std::set<std::string> out;
    for (const auto& b : lightBoards()) {
        if (has(*b)) out.insert(b->id);
    }
    return out;
}

// Linear search that returns the first board with this id and shares its ownership with the
// caller.
std::shared_ptr<const Board> boardOf(const std::string& id) {
    for (const auto& b : lightBoards()) {
        if (b->id == id) return b;
    }
    // ADD_FAILURE rather than FAIL: FAIL returns from the function without a value, which does not
    // compile in one that returns a pointer. It does not end the test either, so the null below
    // reaches the caller, and an ASSERT_TRUE there stops it.
    ADD_FAILURE() << "no board " << id;
    return nullptr;
}

// Each check compares the whole set, so it fails when a listed board loses the trait and also when
// an unlisted one gains it. A new board with one of these traits has to be entered here.
TEST(BoardTraits, EachFamilyDeclaresWhatItsBoardsOfferAndNoOtherBoardHasIt) {
    using Set = std::set<std::string>;
    // Only the F98's receiver board "f98" has a bar mode, and the catalogue
    // lists no such board: the cable entry "f98wired" has none.
    EXPECT_EQ(idsWhere([](const Board& b) { return b.bars; }), Set{});
    EXPECT_EQ(idsWhere([](const Board& b) { return b.onboardLights != nullptr; }), Set{});
    EXPECT_EQ(idsWhere([](const Board& b) { return b.dither.has_value(); }), (Set{"k99", "k99wired"}));
    EXPECT_EQ(idsWhere([](const Board& b) { return b.blend.has_value(); }), Set{"mad60q"});
    EXPECT_EQ(idsWhere([](const Board& b) { return b.stripCableOnly; }), (Set{"nut108", "nut65"}));
    // Tests only that the board has a callable, not what it answers. That is why "aula-nova98" is
    // in the set although its answer depends on a stored setting.
    EXPECT_EQ(idsWhere([](const Board& b) { return bool(b.stripCard); }),
              (Set{"nut108", "nut65", "aurora80", "pmo-p75", "aula-nova98"}));
    EXPECT_EQ(idsWhere([](const Board& b) { return b.quickStill; }), (Set{"kzzi-i98", "hp-gt06"}));
    EXPECT_EQ(idsWhere([](const Board& b) { return b.latencyStats; }),
              (Set{"made68v2", "centauri80", "made68ultra", "kzzi-i98"}));
    // Negated: the set names the boards with the flag off.
    EXPECT_EQ(idsWhere([](const Board& b) { return !b.resumesByItself; }),
              Set{"zuohe-zh980-sonix"});
    // Again the presence of the callable; whether there is an issue at the moment is a separate
    // question, asked by calling it.
    EXPECT_EQ(idsWhere([](const Board& b) { return bool(b.issue); }), Set{"ikbc-108s"});
}

// What the families declare about their boards' calibration files: the
// boards whose measured map was since built into their declared one, with
// when; the one whose driver lights LEDs of its own; the ones whose LED 0
// is no key.
TEST(BoardTraits, TheCalibrationRulesAreTheirBoardsOwn) {
    using Set = std::set<std::string>;
    // Boards without a time are left out instead of entered with an empty one, so the single
    // comparison below covers both which boards have a time and its exact text.
    std::map<std::string, std::string> folded;
    for (const auto& b : lightBoards()) {
        if (b->calibration.foldedAt) folded[b->id] = *b->calibration.foldedAt;
    }
    EXPECT_EQ(folded, (std::map<std::string, std::string>{
                          {"mix87", "2026-10-23 12:47"},
                          {"vgn98", "2026-10-24 16:33"},
                          {"wobkey-rainy75", "2026-10-28 19:24"},
                          {"ace75", "2026-10-29 18:02"},
                      }));
    EXPECT_EQ(idsWhere([](const Board& b) { return !b.calibration.ownLeds.empty(); }),
              Set{"ex60"});
    // This finds the boards with any slot other than 0; the two checks after it pin the value to
    // 1, since a 2 would pass here as well.
    EXPECT_EQ(idsWhere([](const Board& b) { return b.calibration.firstSlot != 0; }),
              (Set{"hp-gt06", "hp-gt06-24g"}));
    EXPECT_EQ(boardOf("hp-gt06")->calibration.firstSlot, 1);
    EXPECT_EQ(boardOf("hp-gt06-24g")->calibration.firstSlot, 1);
}

TEST(BoardTraits, OnlyTheHalo96SwapsAltAndCommandInMacMode) {
    const auto halo = boardOf("halo96");
    ASSERT_TRUE(halo);
    // The board is const, so operator[] is not available on its map; at() throws on a missing id,
    // which fails the test as a wrong value would.
    EXPECT_EQ(halo->keyAlias.at(226), 227);
    EXPECT_EQ(halo->keyAlias.at(227), 226);
    // One-way, unlike the pair above: 231 becomes 230, but 230 has no entry of its own, so a
    // lookup has to allow for a miss.
    EXPECT_EQ(halo->keyAlias.at(231), 230);
    EXPECT_FALSE(halo->keyAlias.contains(230));
    // The contrast: a board without these entries, so an alias put into a table shared by both
    // boards would show here.
    const auto nut = boardOf("nut108");
    ASSERT_TRUE(nut);
    EXPECT_FALSE(nut->keyAlias.contains(226));
    EXPECT_FALSE(nut->keyAlias.contains(227));
}

TEST(BoardTraits, TheQuattrosBlendSwitchIsTheDriversSetting) {
    const auto b = boardOf("mad60q");
    ASSERT_TRUE(b && b->blend);
    // Written through the board, then read both from the driver and through the board: a switch
    // that kept a copy of its own would fail the driver's half. Both values are tried so that a
    // constant answer cannot pass.
    b->blend->set(false);
    EXPECT_FALSE(Mad60Q::blendOn());
    EXPECT_FALSE(b->blend->on());
    b->blend->set(true);
    EXPECT_TRUE(Mad60Q::blendOn());
    EXPECT_TRUE(b->blend->on());
    // Removes the stored choice, so that later tests start without one.
    platform::settings().remove(Mad60Q::blendKey);
}

TEST(BoardTraits, TheStripCardsAskWhatTheirFamiliesKnow) {
    // These four answer yes with nothing prepared in the settings.
    for (const char* id : {"nut108", "nut65", "aurora80", "pmo-p75"}) {
        const auto b = boardOf(id);
        ASSERT_TRUE(b && b->stripCard) << id;
        EXPECT_TRUE(b->stripCard()) << id;
    }
    // The NOVA98's strip only with its strip firmware: not attached, the
    // answer stored when it was last seen.
    const auto nova = boardOf("aula-nova98");
    ASSERT_TRUE(nova && nova->stripCard);
    // The same callable is asked after each write, so it has to read the setting when called and
    // not when the board was built.
    platform::settings().set(std::string(Nova98::stripFwSeenKey), true);
    EXPECT_TRUE(nova->stripCard());
    platform::settings().set(std::string(Nova98::stripFwSeenKey), false);
    EXPECT_FALSE(nova->stripCard());
    platform::settings().remove(Nova98::stripFwSeenKey);
}

TEST(BoardTraits, TheF98OnboardCardIsTheReceiversRecord) {
    // Taken straight from its function because no board of the list carries it.
    const auto ob = f98OnboardLights();
    ASSERT_TRUE(ob);
    // Fatal, because the indexes up to 19 below would run past the end of a shorter list.
    ASSERT_EQ(ob->modes.size(), 20u);
    EXPECT_EQ(ob->modes[0], "常亮");
    EXPECT_EQ(ob->modes[11], "旋转");
    EXPECT_EQ(ob->modes[19], "关灯");
    ASSERT_EQ(ob->colors.size(), 8u);
    EXPECT_EQ(ob->colors[6].name, "紫");
    EXPECT_EQ(ob->colors[6].r, 160);
    EXPECT_EQ(ob->colors[6].g, 0);
    EXPECT_EQ(ob->colors[6].b, 255);
    EXPECT_EQ(ob->levelMin, 1);
    EXPECT_EQ(ob->levelMax, 6);
    // Saving stores the F98's record, field for field; reading gives it back.
    const OnboardLights::Setting s{.mode = 7,
                                   .r = 0,
                                   .g = 255,
                                   .b = 255,
                                   .colorful = false,
                                   .bright = 2,
                                   .speed = 6,
                                   .dir = 1};
    // Every field of this setting differs from the defaults checked at the end (mode 7 against 12,
    // bright 2 against 5, speed 6 against 4, and so on), so a field that was not stored would come
    // back as its default and fail.
    ob->save(s);
    const F98Onboard rec = F98Onboard::saved();
    EXPECT_EQ(rec.mode, 7);
    EXPECT_EQ(rec.r, 0);
    EXPECT_EQ(rec.g, 255);
    EXPECT_EQ(rec.b, 255);
    EXPECT_FALSE(rec.colorful);
    EXPECT_EQ(rec.bright, 2);
    EXPECT_EQ(rec.speed, 6);
    EXPECT_EQ(rec.dir, 1);
    EXPECT_EQ(ob->saved(), s);
    // All six keys have to go before the last check, or it would read the values just saved
    // instead of the defaults.
    for (std::string_view k : {f98keys::mode, f98keys::rgb, f98keys::colorful, f98keys::bright,
                               f98keys::speed, f98keys::dir})
        platform::settings().remove(std::string(k));
    // Nothing stored: the F98's defaults (mode 12, red, multicolour, 5, 4, 0).
    const OnboardLights::Setting def{
        .mode = 12, .r = 255, .g = 0, .b = 0, .colorful = true, .bright = 5, .speed = 4, .dir = 0};
    EXPECT_EQ(ob->saved(), def);
}

TEST(BoardTraits, TheIkbcIssueIsTheDriversCurrentProblem) {
    const auto b = boardOf("ikbc-108s");
    ASSERT_TRUE(b && b->issue);
    // The board was fetched before this call and still reports the new issue, and then its
    // removal: the callable reads the driver's state each time.
    Ikbc108::setIssue(std::string(Ikbc108::modeHint));
    EXPECT_EQ(b->issue(), std::string(Ikbc108::modeHint));
    // Checks the case without an issue and also leaves the driver clear for other tests.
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
    // The time was set once on the class, and both entries have to show it.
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
    // Counts the boards checked: with no match the loop would pass without having tested anything.
    int keychrons = 0;
    for (const auto& b : lightBoards()) {
        // Chosen by vendor id and not by a list of names, so a Keychron board added later is
        // checked without a change here.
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
    // The callable itself is empty, which differs from one that returns no notice: code that wants
    // a notice has to test for it before calling.
    EXPECT_FALSE(k99->notice);
}

}  // namespace
}  // namespace ovik
