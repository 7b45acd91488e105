/*
 * Checks how a Board comes together from its constructor arguments, its chained setters and a
 * calibration file. The constructor already applies the file, so a test writes it before making
 * the board, and a setter called later can still change how much of it counts. The declared keys
 * stay in baseKeys, while keys and keyAlias hold the calibrated result. calLink() then builds a
 * link from the board's factory and wraps it in an ExtraLink when the calibration leaves
 * additional LEDs to light. Equal key lists share one storage, which the tests check apart from
 * equality.
 */
#include "boards/board.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>

#include "boards/extra_link.h"
#include "calibration_file.h"
#include "recording_link.h"

namespace ovik {
namespace {

using test::CalibrationFiles;

// The rectangle follows from the slot: slot 5 begins at x 50 and is 10 wide, so keys in
// neighbouring slots touch without overlapping.
KeySlot key(int64_t slot, const std::string& name, int64_t code) {
    return KeySlot{slot, name, code, Rect{double(slot) * 10, 0, 10, 10}};
}

// An empty prefix means one made from the id, as "kb" gives "lights.kb."; a test that needs two
// boards with the same prefix passes it outright.
Board makeBoard(const std::string& id, KeySlots keys = {}, int vid = 0x1234, int pid = 0x5678,
                const std::string& prefix = "") {
    return Board(
        id, "Title " + id, std::move(keys), vid, pid, -1,
        prefix.empty() ? "lights." + id + "." : prefix,
        [] { return std::make_shared<test::RecordingLink>(); }, [] { return false; });
}

TEST(Board, DefaultsWithoutBuilders) {
    const KeySlots keys = {key(0, "Esc", 41), key(1, "A", 4)};
    Board b(
        "plain", "Plain", keys, 0x1111, 0x2222, 7, "lights.plain.",
        [] { return std::make_shared<test::RecordingLink>(); }, [] { return true; });
    EXPECT_EQ(b.id, "plain");
    EXPECT_EQ(b.title, "Plain");
    EXPECT_EQ(b.vid, 0x1111);
    EXPECT_EQ(b.pid, 0x2222);
    EXPECT_EQ(b.nkroID, 7);
    EXPECT_EQ(b.prefix, "lights.plain.");
    // The LED count has a default of its own and is not counted from the two keys.
    EXPECT_EQ(b.leds, 128);
    EXPECT_FALSE(b.product.has_value());
    EXPECT_FALSE(b.productLike.has_value());
    EXPECT_FALSE(b.mono);
    EXPECT_FALSE(b.side.has_value());
    EXPECT_TRUE(b.strips.empty());
    EXPECT_EQ(b.baseKeys, keys);
    EXPECT_EQ(b.keys, keys);
    EXPECT_TRUE(b.keyAlias.empty());
    EXPECT_TRUE(b.isPresent());
    // Without a stamp no calibration file is too old to apply.
    EXPECT_EQ(b.calibration.foldedAt, std::nullopt);
    EXPECT_TRUE(b.calibration.ownLeds.empty());
    EXPECT_EQ(b.calibration.firstSlot, 0);
}

TEST(Board, BuildersReturnTheSameBoard) {
    Board b = makeBoard("built");
    SideBar bar;
    bar.cmd = 0xDD;
    bar.count = 9;
    // Each setter returns the board it was called on, so the chain changes b itself and no copy.
    Board& chained = b.named("X").withLeds(104).like("A|B").whiteOnly().withSide(bar).named("Y");
    EXPECT_EQ(&chained, &b);
    EXPECT_EQ(b.product, "Y") << "the last call wins";
    EXPECT_EQ(b.leds, 104);
    EXPECT_EQ(b.productLike, "A|B");
    EXPECT_TRUE(b.mono);
    ASSERT_TRUE(b.side.has_value());
    EXPECT_EQ(b.side->cmd, 0xDD);
    EXPECT_EQ(b.side->count, 9);
    EXPECT_EQ(&b.withStrips({}), &b);
}

TEST(Board, APlainBoardDeclaresNothingBeyondItsKeys) {
    // Whatever its id says: what a board offers comes from its family.
    const Board b = makeBoard("f98");
    EXPECT_FALSE(b.bars);
    EXPECT_FALSE(b.onboardLights);
    EXPECT_FALSE(b.dither);
    EXPECT_FALSE(b.blend);
    EXPECT_FALSE(b.stripCableOnly);
    EXPECT_FALSE(b.clipsAtLinkPace);
    EXPECT_FALSE(b.quickStill);
    EXPECT_FALSE(b.latencyStats);
    // Of the members checked here this is the only one that is true by default.
    EXPECT_TRUE(b.resumesByItself);
    EXPECT_EQ(b.usageHint(), std::nullopt);
    EXPECT_FALSE(b.notice);
    EXPECT_FALSE(b.issue);
}

TEST(Board, AHintIsAskedAnewAtEveryCall) {
    Board b = makeBoard("kb");
    EXPECT_EQ(&b.hinted("只支持插线"), &b);
    EXPECT_EQ(b.usageHint(), "只支持插线");
    int asked = 0;
    // hinted() takes a fixed text or a function, and the later call replaces the earlier. The
    // first answer is nullopt, which shows that the fixed text is gone and that a hint may come
    // and go.
    b.hinted([&asked]() -> std::optional<std::string> {
        ++asked;
        if (asked == 1) return std::nullopt;
        return "第 " + std::to_string(asked) + " 次";
    });
    EXPECT_EQ(b.usageHint(), std::nullopt);
    EXPECT_EQ(b.usageHint(), "第 2 次");
    // Two calls of usageHint() make two questions, so hinted() itself asks nothing.
    EXPECT_EQ(asked, 2);
}

TEST(Board, ANoticeSourceIsKeptAsGiven) {
    Board b = makeBoard("kb");
    // The function is stored and not its result, so the notice is only made when b.notice() is
    // called.
    EXPECT_EQ(&b.withNotice([] {
        return std::optional<Notice>(Notice{"标题", "说明", 12.5});
    }),
              &b);
    ASSERT_TRUE(b.notice);
    const auto n = b.notice();
    ASSERT_TRUE(n);
    EXPECT_EQ(n->title, "标题");
    EXPECT_EQ(n->detail, "说明");
    EXPECT_DOUBLE_EQ(n->until, 12.5);
}

TEST(Board, MacModeSwapsJoinTheAliasesAndTheCalibrationWins) {
    Board b = makeBoard("kb");
    b.keyAlias = {{226, 300}};  // as a calibration alias would stand
    // An alias already present keeps its code: 226 stays at 300 and its swap to 227 is dropped,
    // while 227 and 231 had no entry and are added. The alias therefore has to be there before
    // this call.
    EXPECT_EQ(&b.swapsInMacMode({{226, 227}, {227, 226}, {231, 230}}), &b);
    EXPECT_EQ(b.keyAlias, (Board::Alias{{226, 300}, {227, 226}, {231, 230}}));
}

// Two boards and whether they count as one keyboard. In the cases that match, just one thing
// agrees in full: the id, the prefix, or vendor and product together. Vendor or product alone is
// not enough.
struct SameCase {
    const char* what;
    std::string idA, prefixA;
    int vidA, pidA;
    std::string idB, prefixB;
    int vidB, pidB;
    bool same;
};

// A readable label in test listings instead of the raw bytes of the case.
void PrintTo(const SameCase& c, std::ostream* os) {
    *os << c.what;
}

class BoardSameKeyboard : public ::testing::TestWithParam<SameCase> {};

TEST_P(BoardSameKeyboard, Table) {
    const SameCase& c = GetParam();
    Board a = makeBoard(c.idA, {}, c.vidA, c.pidA, c.prefixA);
    Board b = makeBoard(c.idB, {}, c.vidB, c.pidB, c.prefixB);
    EXPECT_EQ(a.sameKeyboard(b), c.same) << c.what;
    // Asked from both sides, since the answer must not depend on which board is asked about the
    // other.
    EXPECT_EQ(b.sameKeyboard(a), c.same) << c.what;
    EXPECT_TRUE(a.sameKeyboard(a));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BoardSameKeyboard,
    ::testing::Values(SameCase{"same id", "k", "p1.", 1, 2, "k", "p2.", 3, 4, true},
                      SameCase{"shared prefix", "k99", "lights.", 0x3837, 0x3033, "k99wired",
                               "lights.", 0x3837, 0x2020, true},
                      SameCase{"same vendor and product", "cmk87", "p1.", 0x0416, 0xC345, "cmk87b",
                               "p2.", 0x0416, 0xC345, true},
                      SameCase{"only the vendor", "a", "p1.", 0x0416, 0xC345, "b", "p2.", 0x0416,
                               0xB23C, false},
                      SameCase{"only the product", "a", "p1.", 0x0416, 0xC345, "b", "p2.", 0x05AC,
                               0xC345, false}));

// The Halo96's Mac-mode swaps, as its family declares them.
const Board::Alias kHaloSwaps = {{226, 227}, {227, 226}, {231, 230}};

TEST(Board, WithoutCalibrationTheMacModeSwapsAreTheAliases) {
    Board b = makeBoard("halo96");
    EXPECT_TRUE(b.keyAlias.empty()) << "the id alone brings none";
    b.swapsInMacMode(kHaloSwaps);
    EXPECT_EQ(b.keyAlias, kHaloSwaps);
}

TEST_F(CalibrationFiles, Halo96CalibrationAliasWins) {
    // Right Ctrl (228) declared on LED 70 reports as left Alt (226).
    write("halo96", "{\"slots\": {\"70\": 226}}");
    // The file maps an LED to the code it reports. LED 70 is declared as 228 but reports 226, so
    // the alias leads from the reported code to the declared one.
    const KeySlots keys = {key(70, "RCtrl", 228)};
    Board b = makeBoard("halo96", keys);
    b.swapsInMacMode(kHaloSwaps);
    // 226 would go to 227 by the swaps, but the calibration's 226 to 228 was there first; the
    // other two swaps come in beside it.
    EXPECT_EQ(b.keyAlias, (Board::Alias{{226, 228}, {227, 226}, {231, 230}}));
    EXPECT_EQ(b.keys, keys) << "a modifier alias keeps the key's declared code";
}

TEST_F(CalibrationFiles, ConstructorCalibratesKeysFromTheDeclaredList) {
    // LED 5 reports B's code 5 and LED 6 reports A's code 4, so the two keys have changed places.
    // Written before the board is made, because the constructor reads it.
    write("swapper", "{\"slots\": {\"5\": 5, \"6\": 4}}");
    const KeySlots declared = {key(5, "A", 4), key(6, "B", 5)};
    Board b = makeBoard("swapper", declared);
    EXPECT_EQ(b.baseKeys, declared);
    ASSERT_EQ(b.keys.size(), 2u);
    // The list keeps its declared order and only the slots move: the first entry is still A, now
    // on LED 6.
    EXPECT_EQ(b.keys[0].slot, 6);
    EXPECT_EQ(b.keys[1].slot, 5);
}

TEST_F(CalibrationFiles, BoardsWithTheSameKeysHoldOneList) {
    // A catalogue of some 270 boards holds each layout once: boards declared
    // with equal lists, and the calibrated list of a board whose calibration
    // moves nothing, share the storage of one list.
    write("moved", "{\"slots\": {\"5\": 5, \"6\": 4}}");
    const KeySlots declared = {key(5, "A", 4), key(6, "B", 5), key(7, "C", 6)};
    Board a = makeBoard("plain-a", declared);
    Board b = makeBoard("plain-b", declared);
    Board moved = makeBoard("moved", declared);
    // sharesWith() asks whether two lists are the same storage, where == would accept equal
    // copies.
    EXPECT_TRUE(a.keys.sharesWith(a.baseKeys)) << "no calibration: one list for both";
    EXPECT_TRUE(a.baseKeys.sharesWith(b.baseKeys));
    EXPECT_TRUE(a.keys.sharesWith(b.keys));
    EXPECT_TRUE(moved.baseKeys.sharesWith(a.baseKeys)) << "the declared list is the same";
    EXPECT_FALSE(moved.keys.sharesWith(moved.baseKeys)) << "its calibration moved two keys";
    ASSERT_EQ(moved.keys.size(), 3u);
    EXPECT_EQ(moved.keys[0].slot, 6);
    EXPECT_EQ(moved.keys[1].slot, 5);
    // The file does not mention C's LED, so C stays where it was declared.
    EXPECT_EQ(moved.keys[2].slot, 7);
    // Sharing never mixes lists that differ in anything a key holds.
    KeySlots renamed = declared;
    renamed[1].name = "Other";
    KeySlots placed = declared;
    placed[2].rect.h = 11;
    KeySlots coded = declared;
    coded[0].code = 99;
    // Each variant differs from the declared list in one field of one key: a name, a rectangle's
    // height or a code. Any of these must lead to separate storage.
    for (const KeySlots& other : {renamed, placed, coded}) {
        Board c = makeBoard("plain-c", other);
        EXPECT_FALSE(c.keys.sharesWith(a.keys));
        EXPECT_EQ(c.keys, other);
        // Storing a list that is nearly the same must leave the one already shared untouched.
        EXPECT_EQ(a.keys, declared);
    }
}

// A board whose measured map was built into its declared one reads a file
// of that time or earlier as no calibration, and a later one as usual: the
// keys and the aliases are read anew, the Mac-mode swaps given before kept.
TEST_F(CalibrationFiles, AFoldedBoardIgnoresFilesUpToItsStamp) {
    // A and B swapped; left Alt (226) on LED 60 reports as left GUI (227).
    write("folding", "{\"time\": \"2026-10-24 16:33\", "
                     "\"slots\": {\"5\": 5, \"6\": 4, \"60\": 227}}");
    const KeySlots declared = {key(5, "A", 4), key(6, "B", 5), key(60, "LAlt", 226)};
    // This swap's code does not clash with the file's alias for 227, so the result can show both
    // side by side.
    const Board::Alias swaps = {{231, 230}};
    // A stamp for the board, and whether the file still counts once that stamp is set.
    struct Case {
        const char* stamp;
        bool applied;
    };
    const Case cases[] = {
        {"2026-10-24 16:33", false},  // the same minute
        {"2026-10-25 00:00", false},  // folded later
        {"2026-10-24 16:32", true},   // the file is a minute later
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stamp);
        // Made anew for each stamp, so that every case starts from a board with the file applied.
        Board b = makeBoard("folding", declared);
        ASSERT_EQ(b.keys.size(), 3u) << "declared nothing yet: the file applies";
        EXPECT_EQ(b.keys[0].slot, 6);
        // Given before the stamp on purpose: setting the stamp works out the aliases again and
        // must not lose these.
        b.swapsInMacMode(swaps);
        EXPECT_EQ(&b.calibrationFoldedAt(c.stamp), &b);
        EXPECT_EQ(b.calibration.foldedAt, c.stamp);
        EXPECT_EQ(b.baseKeys, declared);
        if (c.applied) {
            ASSERT_EQ(b.keys.size(), 3u);
            EXPECT_EQ(b.keys[0].slot, 6);
            EXPECT_EQ(b.keys[1].slot, 5);
            // LED 60 is declared as 226 and reports 227, which gives 227 to 226; the swap for 231
            // is joined to it.
            EXPECT_EQ(b.keyAlias, (Board::Alias{{227, 226}, {231, 230}}));
        } else {
            EXPECT_EQ(b.keys, declared);
            // The file's alias is gone along with its moved keys, and only the swap is left.
            EXPECT_EQ(b.keyAlias, swaps);
        }
    }
}

// LEDs the driver lights itself get no pair from the calibration's code-less
// entries; other LEDs still do.
TEST_F(CalibrationFiles, LedsTheDriverLightsItselfAreLeftToIt) {
    // LED 20 reports Space's code 44, and LED 64 has -1, which stands for no key code.
    write("ringed", "{\"slots\": {\"20\": 44, \"64\": -1}}");
    const KeySlots declared = {key(20, "Space", 44)};
    Board plain = makeBoard("ringed", declared);
    auto wrapped = std::dynamic_pointer_cast<ExtraLink>(plain.calLink());
    ASSERT_NE(wrapped, nullptr);
    // A pair names the additional LED first and then the key's LED it goes with. Space on 20 is
    // the only key, so 64 goes with it.
    EXPECT_EQ(wrapped->extra, (ExtraLink::Pairs{{64, 20}}));

    Board own = makeBoard("ringed", declared);
    EXPECT_EQ(&own.lightsItsOwnLeds({64}), &own);
    EXPECT_EQ(own.calibration.ownLeds, (std::set<int64_t>{64}));
    // LED 64 was the only additional one. With it left to the driver no pair remains, and
    // calLink() returns a link without a wrapper.
    EXPECT_EQ(std::dynamic_pointer_cast<ExtraLink>(own.calLink()), nullptr);

    Board other = makeBoard("ringed", declared);
    // The neighbours of 64 but not 64 itself: the LEDs are matched one by one and not as a range,
    // so the pair stays.
    other.lightsItsOwnLeds({63, 65});
    wrapped = std::dynamic_pointer_cast<ExtraLink>(other.calLink());
    ASSERT_NE(wrapped, nullptr);
    EXPECT_EQ(wrapped->extra, (ExtraLink::Pairs{{64, 20}}));
}

TEST(Board, TheCalibrationWalkStartsWhereTheBoardSays) {
    Board b = makeBoard("walk");
    EXPECT_EQ(&b.calibrationStartsAt(1), &b);
    EXPECT_EQ(b.calibration.firstSlot, 1);
}

TEST(SharedKeys, ReadsAsTheListItWasMadeFrom) {
    const KeySlots list = {key(3, "Tab", 43), key(9, "Q", 20)};
    const SharedKeys shared(list);
    const KeySlots& asList = shared;
    EXPECT_EQ(asList, list);
    ASSERT_EQ(shared.size(), 2u);
    EXPECT_EQ(shared.front().name, "Tab");
    EXPECT_EQ(shared.back().slot, 9);
    EXPECT_EQ(shared.at(1).code, 20);
    // With two keys, 0 and 1 are the valid indexes, and at() throws beyond them where it could
    // have read past the end.
    EXPECT_THROW((void)shared.at(2), std::out_of_range);
    std::vector<int64_t> seen;
    for (const KeySlot& k : shared) seen.push_back(k.slot);
    EXPECT_EQ(seen, (std::vector<int64_t>{3, 9}));
    const SharedKeys none;
    EXPECT_TRUE(none.empty());
    // A default-made list and one made from an empty list count as the same storage, so empty
    // lists need no special case.
    EXPECT_TRUE(none.sharesWith(SharedKeys(KeySlots{})));
    // A list let go by every holder is not kept: an equal one made later is
    // the same list again, its keys intact.
    const KeySlots gone = {key(40, "Gone", 1)};
    { const SharedKeys once(gone); }
    // The only earlier holder ended with its inner scope, so this must work when nobody holds the
    // list any more.
    const SharedKeys again(gone);
    EXPECT_EQ(again, gone);
}

TEST_F(CalibrationFiles, CalLinkIsTheBareLinkWithoutCalibration) {
    // Keeps hold of the link the factory made, so the test can compare it by pointer with what
    // calLink() returns.
    std::shared_ptr<FrameLink> made;
    Board b(
        "bare", "Bare", {key(20, "Space", 44)}, 1, 2, -1, "lights.bare.",
        [&made] {
            made = std::make_shared<test::RecordingLink>();
            return made;
        },
        [] { return false; });
    auto link = b.calLink();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(link, made);
}

TEST_F(CalibrationFiles, CalLinkWrapsExtrasOfTheDeclaredKeys) {
    // Both LEDs report Space's code. The board declares Space on 20, so 20 stays the key's own LED
    // and 21 becomes the additional one.
    write("twoled", "{\"slots\": {\"20\": 44, \"21\": 44}}");
    std::shared_ptr<FrameLink> made;
    int calls = 0;
    Board b(
        "twoled", "Two LED", {key(20, "Space", 44)}, 1, 2, -1, "lights.twoled.",
        [&] {
            ++calls;
            made = std::make_shared<test::RecordingLink>();
            return made;
        },
        [] { return false; });
    auto first = b.calLink();
    auto extra = std::dynamic_pointer_cast<ExtraLink>(first);
    ASSERT_NE(extra, nullptr);
    // made holds only the latest link, so this comparison has to come before the second calLink().
    EXPECT_EQ(extra->inner, made);
    EXPECT_EQ(extra->extra, (ExtraLink::Pairs{{21, 20}}));

    auto second = b.calLink();
    EXPECT_EQ(calls, 2) << "every call builds a new link";
    // first is still held here, so the new link cannot have been given the same address by chance.
    EXPECT_NE(second, first);
}

}  // namespace
}  // namespace ovik
