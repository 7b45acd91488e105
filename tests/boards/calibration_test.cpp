#include "boards/calibration.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "boards/extra_link.h"
#include "calibration_file.h"
#include "platform/files/bounded_file.h"
#include "platform/files/data_dir.h"
#include "recording_link.h"

namespace ovik {
namespace {

using test::CalibrationFiles;

KeySlot key(int64_t slot, const std::string& name, int64_t code) {
    return KeySlot{slot, name, code, Rect{double(slot) * 10, 0, 10, 10}};
}

std::string slotsFile(const std::string& members, const std::string& extra = "") {
    return "{\"board\": \"x\", \"title\": \"X\"" + extra + ", \"slots\": {" + members + "}}";
}

// Why a board's file is there but not used, for the user; nothing to say
// without a file or with a usable one.
TEST_F(CalibrationFiles, AFileThatIsThereButUnusableSaysWhy) {
    struct Case {
        std::optional<std::string> text;
        std::optional<std::string> why;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt},
        {slotsFile("\"5\": 20"), std::nullopt},
        {"[1, 2, 3]", std::string("不是 JSON 对象")},
        {"not json", std::string("不是 JSON 对象")},
        {"{\"board\": \"x\"}", std::string("没有 slots 表")},
        {slotsFile("\"zz\": 20, \"7\": \"q\""), std::string("没有一个能用的灯位")},
    };
    const std::string id = "why";
    for (const Case& c : cases) {
        std::filesystem::remove(Calibration::url(id));
        if (c.text) write(id, *c.text);
        EXPECT_EQ(Calibration::problem(id), c.why) << c.text.value_or("(no file)");
    }
}

TEST_F(CalibrationFiles, UrlIsInTheDataFolder) {
    EXPECT_EQ(Calibration::url("k99"), platform::dataDir() / "k99-calibration.json");
}

// Files that give no calibration at all: the declared map is used unchanged.
struct UnusableCase {
    const char* what;
    std::optional<std::string> text;  // nothing: no file
};

// A readable label in test listings instead of the raw bytes of the case.
void PrintTo(const UnusableCase& c, std::ostream* os) {
    *os << c.what;
}

class CalibrationUnusable : public CalibrationFiles,
                            public ::testing::WithParamInterface<UnusableCase> {};

TEST_P(CalibrationUnusable, BehavesAsDeclared) {
    const std::string id = "unusable";
    if (GetParam().text) write(id, *GetParam().text);
    const KeySlots declared = {key(5, "A", 4), key(6, "B", 5), key(60, "LAlt", 226)};

    EXPECT_FALSE(Calibration::load(id).has_value());
    EXPECT_EQ(Calibration::apply(id, declared), declared);
    EXPECT_TRUE(Calibration::aliases(id, declared).empty());
    EXPECT_TRUE(Calibration::extras(id, declared).empty());
    auto link = std::make_shared<test::RecordingLink>();
    EXPECT_EQ(Calibration::wrap(id, link, declared), link);
}

INSTANTIATE_TEST_SUITE_P(
    Files, CalibrationUnusable,
    ::testing::Values(
        UnusableCase{"no file", std::nullopt}, UnusableCase{"empty file", std::string()},
        UnusableCase{"malformed JSON", std::string("{\"slots\": {\"5\": 5")},
        UnusableCase{"top level is an array", std::string("[{\"slots\": {\"5\": 5}}]")},
        UnusableCase{"slots is not an object", std::string("{\"slots\": [5, 4]}")},
        UnusableCase{"no slots member", std::string("{\"5\": 5}")},
        UnusableCase{"empty slots", slotsFile("")},
        UnusableCase{"only bad members",
                     slotsFile("\"a\": 5, \"5 \": 5, \" 5\": 5, \"+\": 5, \"0x5\": 5, \"1e1\": 5, "
                               "\"99999999999999999999\": 5, \"5\": \"5\", \"6\": true, "
                               "\"7\": null, \"8\": [1], \"9\": 1e300")}));

struct LoadCase {
    const char* what;
    std::string id;
    std::string text;
    std::optional<Calibration::Map> map;
    Calibration::Traits traits{};  // what the board declares
};

// A readable label in test listings instead of the raw bytes of the case.
void PrintTo(const LoadCase& c, std::ostream* os) {
    *os << c.what;
}

class CalibrationLoad : public CalibrationFiles, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(CalibrationLoad, ReadsTheSlotsMember) {
    write(GetParam().id, GetParam().text);
    EXPECT_EQ(Calibration::load(GetParam().id, GetParam().traits), GetParam().map)
        << GetParam().what;
}

// A board whose calibration was built into its map at 2026-10-24 16:33.
const Calibration::Traits kFolded = [] {
    Calibration::Traits t;
    t.foldedAt = "2026-10-24 16:33";
    return t;
}();

INSTANTIATE_TEST_SUITE_P(
    Files, CalibrationLoad,
    ::testing::Values(
        LoadCase{"plus sign", "names", slotsFile("\"+7\": 44"), Calibration::Map{{7, 44}}},
        LoadCase{"leading zeros", "names", slotsFile("\"007\": 44"), Calibration::Map{{7, 44}}},
        LoadCase{"trailing blank skipped", "names", slotsFile("\"7 \": 44, \"8\": 45"),
                 Calibration::Map{{8, 45}}},
        LoadCase{"negative slot", "names", slotsFile("\"-3\": 9"), Calibration::Map{{-3, 9}}},
        LoadCase{"fraction cut off", "values", slotsFile("\"1\": 44.9, \"2\": -1.5"),
                 Calibration::Map{{1, 44}, {2, -1}}},
        LoadCase{"unknown members ignored", "extra", slotsFile("\"1\": 4", ", \"other\": [1]"),
                 Calibration::Map{{1, 4}}},
        LoadCase{"folded: same minute", "vgn98",
                 slotsFile("\"1\": 4", ", \"time\": \"2026-10-24 16:33\""), std::nullopt,
                 kFolded},
        LoadCase{"folded: earlier", "vgn98",
                 slotsFile("\"1\": 4", ", \"time\": \"2025-01-01 00:00\""), std::nullopt,
                 kFolded},
        LoadCase{"folded: a minute later", "vgn98",
                 slotsFile("\"1\": 4", ", \"time\": \"2026-10-24 16:34\""),
                 Calibration::Map{{1, 4}}, kFolded},
        LoadCase{"folded: no time", "vgn98", slotsFile("\"1\": 4"), Calibration::Map{{1, 4}},
                 kFolded},
        LoadCase{"folded: time not a string", "vgn98", slotsFile("\"1\": 4", ", \"time\": 1"),
                 Calibration::Map{{1, 4}}, kFolded},
        LoadCase{"not folded: old time is fine", "k99",
                 slotsFile("\"1\": 4", ", \"time\": \"2020-01-01 00:00\""),
                 Calibration::Map{{1, 4}}},
        // The same file of a board declaring nothing is read whatever its time.
        LoadCase{"not declared folded: same minute", "vgn98",
                 slotsFile("\"1\": 4", ", \"time\": \"2026-10-24 16:33\""),
                 Calibration::Map{{1, 4}}}));

// A folded board's old file is no problem either: it is simply not used,
// though its slots would give no LED.
TEST_F(CalibrationFiles, AnOldFileOfAFoldedBoardIsNoProblem) {
    write("folded", slotsFile("", ", \"time\": \"2026-10-24 16:33\""));
    EXPECT_EQ(Calibration::problem("folded", kFolded), std::nullopt);
    EXPECT_EQ(Calibration::problem("folded"), std::string("没有一个能用的灯位"));
}

TEST_F(CalibrationFiles, ReadsTheFileAfreshOnEveryCall) {
    write("fresh", slotsFile("\"1\": 4"));
    EXPECT_EQ(Calibration::load("fresh"), (Calibration::Map{{1, 4}}));
    write("fresh", slotsFile("\"1\": 5"));
    EXPECT_EQ(Calibration::load("fresh"), (Calibration::Map{{1, 5}}));
}

// What stands at the calibration's place may be anything; none of it is
// read, none blocks, and the declared keys stay in force.
TEST_F(CalibrationFiles, OversizedPipesAndFoldersAreNotRead) {
    const KeySlots declared = {key(5, "A", 4), key(6, "B", 5)};
    const std::string id = "odd";
    const auto path = Calibration::url(id);

    // Valid JSON that would remap slot 5, padded past the cap.
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << slotsFile("\"5\": 5");
        const std::string pad(1 << 20, ' ');
        for (size_t n = 0; n <= platform::fileCap::calibration / pad.size(); ++n) out << pad;
    }
    const auto size = std::filesystem::file_size(path);
    EXPECT_FALSE(Calibration::load(id).has_value());
    EXPECT_EQ(Calibration::apply(id, declared), declared);
    EXPECT_EQ(std::filesystem::file_size(path), size);  // left as it was
    std::filesystem::remove(path);

    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    EXPECT_FALSE(Calibration::load(id).has_value());
    EXPECT_EQ(Calibration::apply(id, declared), declared);
    EXPECT_TRUE(std::filesystem::is_fifo(path));
    std::filesystem::remove(path);

    std::filesystem::create_directories(path);
    EXPECT_FALSE(Calibration::load(id).has_value());
    EXPECT_TRUE(Calibration::extras(id, declared).empty());
    std::filesystem::remove(path);
}

// What a calibration does to the declared keys.
struct ApplyCase {
    const char* what;
    KeySlots declared;
    std::string measured;
    KeySlots keys;
    Calibration::Aliases aliases;
    Calibration::Extras extras;
};

// A readable label in test listings instead of the raw bytes of the case.
void PrintTo(const ApplyCase& c, std::ostream* os) {
    *os << c.what;
}

class CalibrationApply : public CalibrationFiles,
                         public ::testing::WithParamInterface<ApplyCase> {};

TEST_P(CalibrationApply, RewritesKeysAliasesAndExtras) {
    const ApplyCase& c = GetParam();
    write("applied", slotsFile(c.measured));
    EXPECT_EQ(Calibration::apply("applied", c.declared), c.keys) << c.what;
    EXPECT_EQ(Calibration::aliases("applied", c.declared), c.aliases) << c.what;
    EXPECT_EQ(Calibration::extras("applied", c.declared), c.extras) << c.what;
}

KeySlot moved(KeySlot k, int64_t slot) {
    k.slot = slot;
    return k;
}
KeySlot recoded(KeySlot k, int64_t code) {
    k.code = code;
    return k;
}

const KeySlot A = key(5, "A", 4), B = key(6, "B", 5);
const KeySlot K100 = key(9, "K", 100);
const KeySlot LAlt = key(60, "LAlt", 226), LGui = key(61, "LGui", 227);
const KeySlot X = key(12, "X", 30), Y = key(13, "Y", 31);
const KeySlot Space = key(20, "Space", 44);

INSTANTIATE_TEST_SUITE_P(
    Cases, CalibrationApply,
    ::testing::Values(
        ApplyCase{"swapped LEDs", {A, B}, "\"5\": 5, \"6\": 4", {moved(A, 6), moved(B, 5)}, {}, {}},
        ApplyCase{
            "unknown usage recodes the LED", {K100}, "\"9\": 101", {recoded(K100, 101)}, {}, {}},
        ApplyCase{"swapped modifiers become aliases",
                  {LAlt, LGui},
                  "\"60\": 227, \"61\": 226",
                  {LAlt, LGui},
                  {{227, 226}, {226, 227}},
                  {}},
        ApplyCase{"key that lost its LED is dropped", {X, Y}, "\"12\": 31", {moved(Y, 12)}, {}, {}},
        ApplyCase{
            "two LEDs of one key", {Space}, "\"20\": 44, \"21\": 44", {Space}, {}, {{21, 20}}},
        ApplyCase{"confirmed keys change nothing", {A, B}, "\"5\": 4, \"6\": 5", {A, B}, {}, {}},
        // The declared key on LED 5 was found nowhere, so the LED is still
        // its own; the code-less entry adds nothing.
        ApplyCase{
            "-1 on a declared key found nowhere", {X, Y}, "\"12\": -1, \"13\": 31", {X, Y}, {}, {}},
        // ... but when that key was found elsewhere, LED 12 is a code-less
        // LED and borrows the nearest primary slot (13).
        ApplyCase{"-1 on a declared key found elsewhere",
                  {X, Y},
                  "\"12\": -1, \"13\": 31, \"14\": 30",
                  {moved(X, 14), Y},
                  {},
                  {{12, 13}}},
        ApplyCase{"codes 0 and -2 add nothing", {X}, "\"40\": 0, \"41\": -2", {X}, {}, {}},
        // LED 9 is recoded to 101; the same usage on an LED no key declares is
        // a second LED of that key.
        ApplyCase{"recoded key found on a second LED",
                  {K100},
                  "\"9\": 101, \"50\": 101",
                  {recoded(K100, 101)},
                  {},
                  {{50, 9}}}));

// A code-less LED takes the colour of the nearest primary slot; on equal
// distance the one that comes first among the primaries.
struct NearestCase {
    const char* what;
    KeySlots declared;
    std::string measured;
    Calibration::Extras extras;
};

// A readable label in test listings instead of the raw bytes of the case.
void PrintTo(const NearestCase& c, std::ostream* os) {
    *os << c.what;
}

class CalibrationNearest : public CalibrationFiles,
                           public ::testing::WithParamInterface<NearestCase> {};

TEST_P(CalibrationNearest, PicksThePrimarySlot) {
    write("nearest", slotsFile(GetParam().measured));
    EXPECT_EQ(Calibration::extras("nearest", GetParam().declared), GetParam().extras)
        << GetParam().what;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CalibrationNearest,
    ::testing::Values(
        NearestCase{"tie, neither agrees: lower slot walks first",
                    {},
                    "\"38\": 10, \"40\": -1, \"42\": 11",
                    {{40, 38}}},
        NearestCase{"tie, 42 agrees so it walks first",
                    {key(42, "K", 11)},
                    "\"38\": 10, \"40\": -1, \"42\": 11",
                    {{40, 42}}},
        NearestCase{"nearer wins over order", {}, "\"30\": 10, \"40\": -1, \"41\": 11", {{40, 41}}},
        NearestCase{"no primaries: nothing", {}, "\"40\": -1, \"41\": 0", {}}));

TEST_F(CalibrationFiles, WrapGivesAnExtraLinkAroundTheSameLink) {
    write("wrapped", slotsFile("\"20\": 44, \"21\": 44"));
    auto link = std::make_shared<test::RecordingLink>();
    auto wrapped = Calibration::wrap("wrapped", link, {Space});
    auto extra = std::dynamic_pointer_cast<ExtraLink>(wrapped);
    ASSERT_NE(extra, nullptr);
    EXPECT_EQ(extra->inner, link);
    EXPECT_EQ(extra->extra, (ExtraLink::Pairs{{21, 20}}));
}

}  // namespace
}  // namespace ovik
