/*
 * Checks how key tables and blend tables are read from JSON, how byte lists are padded, how a HID
 * failure is carried, and how keys given in key units are laid over a reference keyboard. The
 * table tests write real files and hand the loaders a finder for that folder, while the unit map
 * tests parse text directly. Much of it concerns bad input: some faults cost one entry, others
 * empty the whole result.
 */
#include "drivers/common/hid_helpers.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "boards/unit_key_map.h"
#include "platform/files/data_dir.h"

namespace ovik {
namespace {

namespace fs = std::filesystem;

// Table files written into a folder of the test's own; the finder points the
// loaders there.
class TableFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = platform::dataDir() / "hid-helper-tables";
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    void write(const std::string& name, const std::string& text) {
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before a loader opens it.
        std::ofstream(dir / (name + ".json"), std::ios::binary | std::ios::trunc) << text;
    }
    KeyMap::Finder finder() const {
        // Copies the folder, so the finder does not depend on the fixture. It returns a path
        // whether or not the file exists, so the name "missing" tests a file that cannot be
        // opened, not a finder that gives up.
        return [d = dir](const std::string& name) -> std::optional<fs::path> {
            return d / (name + ".json");
        };
    }

    fs::path dir;
};

TEST_F(TableFiles, MapTakesLedsFromTheFileOrTheHighestSlot) {
    // The count in the file wins, although the highest slot is only 3.
    write("with_leds", R"({"leds": 120, "keys": [{"slot": 3, "name": "A", "code": 4}]})");
    write("no_leds", R"({"keys": [{"slot": 97, "name": "Z", "code": 29},
                                  {"slot": 12, "name": "Q", "code": 20}]})");
    write("frac_leds", R"({"leds": 99.5, "keys": [{"slot": 7, "name": "B", "code": 5}]})");
    write("broken", R"({"keys": [)");

    const auto with = HidHelpers::map("with_leds", finder());
    ASSERT_EQ(with.keys.size(), 1u);
    EXPECT_EQ(with.keys[0].code, 4);
    EXPECT_EQ(with.leds, 120);

    const auto without = HidHelpers::map("no_leds", finder());
    EXPECT_EQ(without.keys.size(), 2u);
    // Slots start at 0, so the highest one, 97, makes 98 LEDs, even though it is not listed last.
    EXPECT_EQ(without.leds, 98);

    EXPECT_EQ(HidHelpers::map("frac_leds", finder()).leds, 8);  // not a whole number: ignored

    // An absent file and a cut-off one give the same empty map, without an exception.
    for (const char* name : {"missing", "broken"}) {
        const auto none = HidHelpers::map(name, finder());
        EXPECT_TRUE(none.keys.empty()) << name;
        EXPECT_EQ(none.leds, 0) << name;
    }
}

TEST_F(TableFiles, BlendKeepsWellFormedEntriesAndPairsInOrder) {
    // Only the first, second and sixth rows survive. A pair that is too short costs just itself,
    // as [2] does in the row for 5, but a value that is not a number costs the whole row, as for
    // 6. Rows with one or three elements are dropped, 7.9 is cut to 7, and an empty pair list is
    // kept.
    write("blend", R"({"map": [
        [104, [[3, 0.5], [4, 0.5]]],
        [5, [[1, 0.3], [2]]],
        [5],
        ["a", []],
        [6, [[1, "x"]]],
        [7.9, []],
        [8, [[2.7, 1]], "extra"]
    ]})");
    const HidHelpers::Blend b = HidHelpers::blend("blend", finder());
    const HidHelpers::Blend want = {
        {104, {{3, 0.5}, {4, 0.5}}},
        {5, {{1, 0.3}}},
        {7, {}},
    };
    EXPECT_EQ(b, want);
}

TEST_F(TableFiles, BlendOfAnotherShapeIsEmpty) {
    // A row that is not a list at all empties the table, including the good row before it; rows of
    // the wrong length above were only skipped.
    write("not_rows", R"({"map": [[1, [[2, 1]]], 3]})");
    write("no_map", R"({"keys": []})");
    write("top_array", R"([[1, [[2, 1]]]])");
    write("garbage", "not json");
    for (const char* name : {"not_rows", "no_map", "top_array", "garbage", "missing"}) {
        EXPECT_TRUE(HidHelpers::blend(name, finder()).empty()) << name;
    }
}

TEST(HidHelpers, PadFillsWithZerosOrCuts) {
    EXPECT_EQ(HidHelpers::pad({1, 2, 3}, 5), (std::vector<uint8_t>{1, 2, 3, 0, 0}));
    std::vector<uint8_t> seventy(70);
    // Each byte holds its own index, so the comparison shows that the cut keeps the front.
    for (size_t i = 0; i < seventy.size(); ++i) seventy[i] = uint8_t(i);
    const auto cut = HidHelpers::pad(seventy, 64);
    EXPECT_EQ(cut, std::vector<uint8_t>(seventy.begin(), seventy.begin() + 64));
    EXPECT_TRUE(HidHelpers::pad({1, 2}, 0).empty());
    EXPECT_EQ(HidHelpers::pad({9, 8}, 2), (std::vector<uint8_t>{9, 8}));
}

TEST(HidHelpers, HidFailCarriesTheResult) {
    EXPECT_EQ(HidHelpers::HidFail::of(platform::HidResult::notOpen).rc,
              platform::HidResult::notOpen);
    EXPECT_EQ(HidHelpers::HidFail::of(platform::HidResult::timeout).rc,
              platform::HidResult::timeout);
    EXPECT_EQ(HidHelpers::HidFail{platform::HidResult::notOpen}.text(), "EBADF(没有打开)");
    EXPECT_EQ(HidHelpers::HidFail::of(platform::HidResult::removed).text(), "ENODEV(设备不在了)");
}

// The key-unit form against a 100 x 50 reference box at (10, 20).
class UnitMap : public ::testing::Test {
  protected:
    // Rectangles are x, y, width, height. The first key gives the box its left and top, the second
    // its right and bottom: 60 + 50 = 110 and 40 + 30 = 70.
    const KeySlots reference = {{0, "a", 4, {10, 20, 40, 30}}, {1, "b", 5, {60, 40, 50, 30}}};
    // The box is x 10..110, y 20..70.
};

TEST_F(UnitMap, KeysAreStretchedOntoTheReferenceBoxWithGaps) {
    // One row of 5 unit keys: X = 5, Y = 1.
    const auto m = UnitKeyMap::parse(R"({"keys": [
        {"slot": 0, "name": "Q", "code": 20, "x": 0, "y": 0},
        {"slot": 4, "name": "T", "code": 23, "x": 4, "y": 0, "w": 1, "h": 1},
        {"slot": 9, "name": "bare"}
    ]})",
                                     reference);
    ASSERT_EQ(m.keys.size(), 3u);
    // One unit is 20 wide and 50 high here. A key gives up 0.04 of a unit on each side as the gap,
    // so Q starts at 10.8 and is 18.4 wide, and T starts at 90.8.
    const double sx = 100.0 / 5, sy = 50.0 / 1;
    EXPECT_EQ(m.keys[0].name, "Q");
    EXPECT_EQ(m.keys[0].code, 20);
    EXPECT_DOUBLE_EQ(m.keys[0].rect.x, 10 + 0.04 * sx);
    EXPECT_DOUBLE_EQ(m.keys[0].rect.y, 20 + 0.04 * sy);
    EXPECT_DOUBLE_EQ(m.keys[0].rect.w, 0.92 * sx);
    EXPECT_DOUBLE_EQ(m.keys[0].rect.h, 0.92 * sy);
    EXPECT_DOUBLE_EQ(m.keys[1].rect.x, 10 + 4.04 * sx);
    // Missing numbers have defaults: code 0 and position 0, so this key lies on the same spot as
    // Q.
    EXPECT_EQ(m.keys[2].code, 0);
    EXPECT_DOUBLE_EQ(m.keys[2].rect.x, 10 + 0.04 * sx);
}

TEST_F(UnitMap, RejectedEntriesStillCountForTheExtent) {
    // The first entry has no name and gives no key, but its x of 20 plus a width of 1 still
    // stretches the row to 21 units. A slot of 3.5 is rejected; a code given as text only falls
    // back to 0.
    const auto m = UnitKeyMap::parse(R"({"keys": [
        {"slot": 5, "x": 20},
        {"slot": 3.5, "name": "half"},
        {"slot": 1, "name": "A", "code": "4"},
        {"slot": 1, "name": "A again"}
    ]})",
                                     reference);
    ASSERT_EQ(m.keys.size(), 2u);  // same slot twice: both kept, in order
    EXPECT_EQ(m.keys[0].name, "A");
    EXPECT_EQ(m.keys[0].code, 0);
    EXPECT_EQ(m.keys[1].name, "A again");
    EXPECT_DOUBLE_EQ(m.keys[0].rect.w, 0.92 * (100.0 / 21));
}

TEST_F(UnitMap, ExtraPairs) {
    EXPECT_EQ(UnitKeyMap::parse(R"({"keys": [], "extra": [[120, 118]]})", reference).extra,
              (ExtraLeds{{120, 118}}));
    // A list of the wrong length is skipped on its own, while a value that is not a number, in the
    // next check, empties all the pairs.
    EXPECT_EQ(
        UnitKeyMap::parse(R"({"keys": [], "extra": [[1, 2], [3, 4, 5], [6]]})", reference).extra,
        (ExtraLeds{{1, 2}}));
    EXPECT_TRUE(
        UnitKeyMap::parse(R"({"keys": [], "extra": [[1, 2], [3, "4"]]})", reference).extra.empty());
}

TEST_F(UnitMap, MalformedFilesGiveNothing) {
    for (const char* text : {"{}", "[]", R"({"keys": [1]})", R"({"keys": {}})", "nope"}) {
        EXPECT_EQ(UnitKeyMap::parse(text, reference), UnitKeyMap::Loaded{}) << text;
    }
    // The text is well formed, but without reference keys there is no box to stretch onto, so
    // nothing is loaded.
    EXPECT_EQ(UnitKeyMap::parse(R"({"keys": [{"slot": 1, "name": "A"}]})", {}),
              UnitKeyMap::Loaded{});
}

}  // namespace
}  // namespace ovik
