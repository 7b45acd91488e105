/*
 * Checks how KeyMap turns JSON map files into key slots, and how slots and a frame become a
 * thumbnail. Three layouts are covered: a plain list, the F98 form that is stretched onto the K99
 * box, and the template form that is centred on the canvas. The parsing tests hand over JSON
 * objects directly or write files into a MapFolder and pass its finder, so their results do not
 * depend on the shipped maps. The later tests read the shipped maps and check what the rest of the
 * program relies on, such as unique slots and known key names. Bad input is expected to give fewer
 * keys or none, not an error.
 */
#include "boards/key_map.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QJsonDocument>
#include <algorithm>
#include <fstream>
#include <map>
#include <set>

#include "platform/files/bounded_file.h"
#include "platform/files/data_dir.h"

namespace ovik {
namespace {

namespace fs = std::filesystem;

// Text that is not a JSON object is recorded as a test failure, but the caller goes on with an
// empty object. ASSERT_TRUE cannot be used here, because it needs a function that returns void.
QJsonObject object(const char* json) {
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray(json));
    EXPECT_TRUE(doc.isObject()) << json;
    return doc.object();
}

// A folder of map files for one test, and a finder that looks only there.
class MapFolder {
  public:
    // The folder is wiped before use, not afterwards, so files of an earlier run cannot leak into
    // this one. Two tests must not share a name, or one would delete the other's files.
    explicit MapFolder(const std::string& name) : dir_(platform::dataDir() / ("maps-" + name)) {
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void write(const std::string& name, const std::string& text) const {
        // The stream is a temporary, so it is closed at the end of this statement and the text is
        // in the file before a test loads it.
        std::ofstream(dir_ / (name + ".json")) << text;
    }
    // The lambda holds its own copy of the path, so it may outlive the MapFolder. It returns a
    // path whether or not a file is there, so a missing map is noticed when it is loaded, not when
    // it is looked up.
    KeyMap::Finder finder() const {
        return [dir = dir_](const std::string& name) -> std::optional<fs::path> {
            return dir / (name + ".json");
        };
    }

  private:
    fs::path dir_;
};

// The smallest box around the keys. The limits start inside out at plus and minus 1e9, so the
// first key replaces all four. The list must not be empty: that would give a width of -2e9.
Rect unionOf(const KeySlots& keys) {
    double x0 = 1e9, y0 = 1e9, x1 = -1e9, y1 = -1e9;
    for (const KeySlot& k : keys) {
        x0 = std::min(x0, k.rect.x);
        y0 = std::min(y0, k.rect.y);
        x1 = std::max(x1, k.rect.x + k.rect.w);
        y1 = std::max(y1, k.rect.y + k.rect.h);
    }
    return Rect{x0, y0, x1 - x0, y1 - y0};
}

// Returns the first key of that name, or nullptr. The pointer goes into the caller's list and is
// good only while that list lives unchanged, so do not pass a temporary.
const KeySlot* named(const KeySlots& keys, const std::string& name) {
    for (const KeySlot& k : keys) {
        if (k.name == name) return &k;
    }
    return nullptr;
}

// --- list form ---------------------------------------------------------------

struct ListCase {
    const char* json;
    // No value means that the entry must be refused.
    std::optional<KeySlot> expected;
};

TEST(KeyMapListForm, EntryRules) {
    // The file gives a rectangle as left, top, right and bottom edges, while Rect holds a position
    // and a size. So [10, 20, 40, 50] becomes x 10, y 20, width 40 - 10 = 30 and height 50 - 20 =
    // 30.
    const ListCase cases[] = {
        {R"({"slot": 3, "name": "A", "rect": [10, 20, 40, 50], "code": 4})",
         KeySlot{3, "A", 4, Rect{10, 20, 30, 30}}},
        // The code is optional and falls back to 0 when absent or mistyped.
        {R"({"slot": 3, "name": "A", "rect": [10, 20, 40, 50]})",
         KeySlot{3, "A", 0, {10, 20, 30, 30}}},
        {R"({"slot": 3, "name": "A", "rect": [10, 20, 40, 50], "code": "4"})",
         KeySlot{3, "A", 0, {10, 20, 30, 30}}},
        {R"({"slot": 3, "name": "A", "rect": [10, 20, 40, 50], "code": 4.5})",
         KeySlot{3, "A", 0, {10, 20, 30, 30}}},
        // Whole numbers written with a point are still whole; extra edges and
        // other members are ignored.
        {R"({"slot": 3.0, "name": "A", "rect": [10, 20, 40, 50, 99], "code": 4, "x": 1})",
         KeySlot{3, "A", 4, {10, 20, 30, 30}}},
        // Required members missing or mistyped: the entry is left out.
        {R"({"slot": 3, "name": "A", "rect": [12.5, 20, 40, 50], "code": 4})", std::nullopt},
        {R"({"slot": 3, "name": "A", "rect": [10, 20, 40], "code": 4})", std::nullopt},
        {R"({"slot": 3, "name": "A", "rect": "10,20,40,50"})", std::nullopt},
        {R"({"slot": 3, "name": "A", "rect": [10, "20", 40, 50]})", std::nullopt},
        {R"({"name": "A", "rect": [10, 20, 40, 50]})", std::nullopt},
        {R"({"slot": 1.5, "name": "A", "rect": [10, 20, 40, 50]})", std::nullopt},
        {R"({"slot": "3", "name": "A", "rect": [10, 20, 40, 50]})", std::nullopt},
        {R"({"slot": true, "name": "A", "rect": [10, 20, 40, 50]})", std::nullopt},
        {R"({"slot": 3, "rect": [10, 20, 40, 50]})", std::nullopt},
        {R"({"slot": 3, "name": 7, "rect": [10, 20, 40, 50]})", std::nullopt},
        {R"({"slot": 3, "name": "A"})", std::nullopt},
    };
    for (const ListCase& c : cases) {
        EXPECT_EQ(KeyMap::listEntry(object(c.json)), c.expected) << c.json;
    }
}

TEST(KeyMapListForm, KeepsFileOrderAndSkipsBadEntries) {
    MapFolder folder("list");
    // Only the middle entry is faulty, with a right edge of 10.5. Slot 9 stands before slot 1, so
    // a reader that sorted by slot would fail the checks below.
    folder.write("k99_map", R"([
        {"slot": 9, "name": "Z", "rect": [0, 0, 10, 10], "code": 29},
        {"slot": 8, "name": "bad", "rect": [0, 0, 10.5, 10]},
        {"slot": 1, "name": "Q", "rect": [10, 0, 20, 10], "code": 20}
    ])");
    const KeySlots keys = KeyMap::readK99(folder.finder());
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[0].name, "Z");
    EXPECT_EQ(keys[1].name, "Q");
}

TEST(KeyMapFiles, BrokenFilesGiveNothing) {
    MapFolder folder("broken");
    // A faulty entry costs only itself, but a wrong outer shape costs the whole file: in
    // mixed_array the number 5 beside a valid object leaves no keys at all.
    const std::map<std::string, std::string> files = {
        {"not_json", "[{\"slot\": 1,"},
        {"object_top", R"({"slot": 1, "name": "A", "rect": [0, 0, 1, 1]})"},
        {"mixed_array", R"([{"slot": 1, "name": "A", "rect": [0, 0, 1, 1]}, 5])"},
        {"empty_file", ""},
    };
    for (const auto& [name, text] : files) folder.write(name, text);
    for (const auto& [name, text] : files) {
        EXPECT_TRUE(KeyMap::load(name, folder.finder()).empty()) << name;
    }
    EXPECT_TRUE(KeyMap::load("missing", folder.finder()).empty());
    EXPECT_FALSE(KeyMap::loadObject("missing", folder.finder()).has_value());
    // This file exists but has an array at the top, and loadObject takes only an object.
    EXPECT_FALSE(KeyMap::loadObject("mixed_array", folder.finder()).has_value());
}

TEST(KeyMapFiles, WithoutTheK99FileBothK99AndF98AreEmpty) {
    MapFolder folder("nok99");
    folder.write("f98_map",
                 R"([{"light": 1, "name": "Esc", "code": 41, "x": 0, "y": 0, "w": 1, "h": 1},
                               {"light": 2, "name": "F1", "code": 58, "x": 2, "y": 0, "w": 1, "h": 1}])");
    const KeySlots k99 = KeyMap::readK99(folder.finder());
    EXPECT_TRUE(k99.empty());
    // Both F98 entries are valid. The result is still empty because they are stretched onto the
    // K99 box, and without K99 keys there is no box to stretch them onto.
    EXPECT_TRUE(KeyMap::readF98(folder.finder(), k99).empty());
}

TEST(KeyMapFiles, FindsShippedMapsAndNeverLooksInTheWorkingFolder) {
    const auto shipped = KeyMap::find("k99_map");
    ASSERT_TRUE(shipped.has_value());
    EXPECT_EQ(*shipped, platform::resDir() / "k99_map.json");
    EXPECT_TRUE(fs::is_regular_file(*shipped));

    // A "res" folder in the working directory holding a map the resource folder lacks
    // must not be read: whoever controls the folder a program is started in
    // must not choose its key maps.
    const fs::path work = platform::dataDir() / "cwd-maps";
    fs::remove_all(work);
    fs::create_directories(work / "res");
    // The planted entry is well formed, so an empty result cannot be put down to its content.
    std::ofstream(work / "res" / "planted_map.json")
        << R"([{"light": 1, "name": "Esc", "code": 41, "x": 0, "y": 0, "w": 20, "h": 20}])";
    // The working directory belongs to the whole process. It is put back before the first
    // expectation, and no ASSERT stands in between, since a return there would leave later tests
    // in the wrong folder.
    const fs::path before = fs::current_path();
    fs::current_path(work);
    const auto found = KeyMap::find("planted_map");
    const auto loaded = KeyMap::load("planted_map");
    fs::current_path(before);
    // The lookup names a path in the resource folder although no such file exists there; it is the
    // load that comes back empty.
    EXPECT_EQ(found, platform::resDir() / "planted_map.json");
    EXPECT_TRUE(loaded.empty());
}

TEST(KeyMapFiles, OnlyRegularFilesWithinTheCapAreRead) {
    MapFolder folder("odd-files");
    const std::string entry =
        R"({"light": 1, "name": "Esc", "code": 41, "x": 0, "y": 0, "w": 20, "h": 20})";
    // The same entry is used in the files below and loads here, so their refusal must come from
    // the size, the kind of file or the missing bracket.
    folder.write("good", "[" + entry + "]");
    ASSERT_EQ(KeyMap::load("good", folder.finder()).size(), 1u);

    // The name "x" needs no file: the finder is asked only to learn the folder's path.
    const fs::path dir = folder.finder()("x")->parent_path();
    // Valid JSON just over the cap: refused before it is parsed.
    {
        // The block around this stream closes it, so the file has its full length on disk before
        // the size is read below.
        std::ofstream big(dir / "big.json");
        big << "[" << entry;
        const std::string pad(1 << 20, ' ');
        // Counting up to and including the quotient writes one block more than fits whole, which
        // passes the cap even when it is no multiple of 1 MiB. With a cap of 2.5 MiB the quotient
        // is 2 and three blocks are written. Spaces between JSON tokens are legal, so only the
        // size is at fault.
        for (size_t n = 0; n <= platform::fileCap::keyMap / pad.size(); ++n) big << pad;
        big << "]";
    }
    EXPECT_GT(fs::file_size(dir / "big.json"), platform::fileCap::keyMap);
    EXPECT_TRUE(KeyMap::load("big", folder.finder()).empty());

    // A named pipe without a writer: refused at once instead of waiting.
    ASSERT_EQ(::mkfifo((dir / "fifo.json").c_str(), 0600), 0);
    // A plain blocking open for reading would wait here for a writer, so a regression shows up as
    // a hanging test rather than a failed one.
    EXPECT_TRUE(KeyMap::load("fifo", folder.finder()).empty());
    // A folder of the map's name.
    fs::create_directories(dir / "folder.json");
    EXPECT_TRUE(KeyMap::load("folder", folder.finder()).empty());
    // Damaged JSON.
    folder.write("damaged", "[" + entry);
    EXPECT_TRUE(KeyMap::load("damaged", folder.finder()).empty());
}

// --- F98 form and rescale ------------------------------------------------------

TEST(KeyMapF98Form, AllSevenMembersAreRequired) {
    const char* full =
        R"({"light": 4, "name": "F3", "code": 60, "x": 10, "y": 0, "w": 20, "h": 20})";
    const KeySlots one = KeyMap::fromF98({object(full)});
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0], (KeySlot{4, "F3", 60, Rect{10, 0, 20, 20}}));

    // The first seven entries each lack one member, in the order light, name, code, x, y, w, h;
    // the last three have a member of the wrong type. Unlike in the list form, a missing or
    // mistyped code is not replaced by 0 but loses the key.
    const char* broken[] = {
        R"({"name": "F3", "code": 60, "x": 10, "y": 0, "w": 20, "h": 20})",
        R"({"light": 4, "code": 60, "x": 10, "y": 0, "w": 20, "h": 20})",
        R"({"light": 4, "name": "F3", "x": 10, "y": 0, "w": 20, "h": 20})",
        R"({"light": 4, "name": "F3", "code": 60, "y": 0, "w": 20, "h": 20})",
        R"({"light": 4, "name": "F3", "code": 60, "x": 10, "w": 20, "h": 20})",
        R"({"light": 4, "name": "F3", "code": 60, "x": 10, "y": 0, "h": 20})",
        R"({"light": 4, "name": "F3", "code": 60, "x": 10, "y": 0, "w": 20})",
        R"({"light": 4, "name": "F3", "code": 60, "x": 10.5, "y": 0, "w": 20, "h": 20})",
        R"({"light": 4, "name": "F3", "code": "60", "x": 10, "y": 0, "w": 20, "h": 20})",
        R"({"light": 4, "name": null, "code": 60, "x": 10, "y": 0, "w": 20, "h": 20})",
    };
    for (const char* b : broken) EXPECT_TRUE(KeyMap::fromF98({object(b)}).empty()) << b;
}

TEST(KeyMapF98Form, StretchedOntoTheReferenceBox) {
    // Source keys span 0..100 x 0..50; the reference box is 20..320 x 10..110.
    const KeySlots f98 = {KeySlot{1, "TL", 0, {0, 0, 10, 10}},
                          KeySlot{2, "MID", 0, {50, 20, 10, 10}},
                          KeySlot{3, "BR", 0, {90, 40, 10, 10}}};
    const KeySlots reference = {KeySlot{0, "a", 0, {20, 10, 30, 30}},
                                KeySlot{1, "b", 0, {290, 80, 30, 30}}};
    const KeySlots out = KeyMap::rescaled(f98, reference);
    ASSERT_EQ(out.size(), 3u);
    // sx = 300 / 100 = 3, sy = 100 / 50 = 2.
    EXPECT_EQ(out[0].rect, (Rect{20, 10, 30, 20}));
    // x is 20 + 50 * 3 = 170 and y is 10 + 20 * 2 = 50. The size is scaled by the same factors,
    // without the offset.
    EXPECT_EQ(out[1].rect, (Rect{170, 50, 30, 20}));
    EXPECT_EQ(out[2].rect, (Rect{290, 90, 30, 20}));
    // Exact comparison works here because both factors are whole numbers; the shipped maps need a
    // tolerance.
    EXPECT_EQ(unionOf(out), unionOf(reference));
    // Slots, names and codes are untouched, order kept.
    EXPECT_EQ(out[1].slot, 2);
    EXPECT_EQ(out[1].name, "MID");

    EXPECT_TRUE(KeyMap::rescaled({}, reference).empty());
    EXPECT_TRUE(KeyMap::rescaled(f98, {}).empty());
}

TEST(KeyMapF98Form, FlatSourceDoesNotTurnIntoInfinities) {
    // The source box is 30 wide but has no height, so a vertical factor of 30 / 0 must not be
    // used. Across, the factor is 60 / 30 = 2, which moves the second key from 20 to 40 and widens
    // it to 20.
    const KeySlots flat = {KeySlot{1, "a", 0, {0, 0, 10, 0}}, KeySlot{2, "b", 0, {20, 0, 10, 0}}};
    const KeySlots reference = {KeySlot{0, "r", 0, {0, 0, 60, 30}}};
    const KeySlots out = KeyMap::rescaled(flat, reference);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[1].rect, (Rect{40, 0, 20, 0}));
}

// --- template form -------------------------------------------------------------

TEST(KeyMapTemplateForm, CentresByTheTemplateWidth) {
    // The canvas is 655 wide and the template 455, so keys move right by (655 - 455) / 2 = 100.
    // The second template number does not shift them down: y stays 5 and 45.
    const QJsonObject file = object(R"({"template": [455, 99],
        "keys": [{"slot": 0, "name": "Esc", "rect": [0, 5, 30, 35], "code": 41},
                 {"slot": 1, "name": "bad", "rect": [0, 5, 30.5, 35]},
                 {"slot": 2, "name": "Q", "rect": [40, 45, 70, 75]}]})");
    const KeySlots keys = KeyMap::fromTemplate(file);
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[0], (KeySlot{0, "Esc", 41, Rect{100, 5, 30, 30}}));
    EXPECT_EQ(keys[1], (KeySlot{2, "Q", 0, Rect{140, 45, 30, 30}}));
}

TEST(KeyMapTemplateForm, NeedsTemplateAndKeys) {
    // In the last case the 3 beside a valid key empties the whole result, whereas an object with a
    // bad member, as in the test above, is merely skipped.
    const char* files[] = {
        R"({"keys": [{"slot": 0, "name": "A", "rect": [0, 0, 1, 1]}]})",
        R"({"template": [455]})",
        R"({"template": [], "keys": [{"slot": 0, "name": "A", "rect": [0, 0, 1, 1]}]})",
        R"({"template": [455.5], "keys": [{"slot": 0, "name": "A", "rect": [0, 0, 1, 1]}]})",
        R"({"template": 455, "keys": [{"slot": 0, "name": "A", "rect": [0, 0, 1, 1]}]})",
        R"({"template": [455], "keys": [{"slot": 0, "name": "A", "rect": [0, 0, 1, 1]}, 3]})",
    };
    for (const char* f : files) EXPECT_TRUE(KeyMap::fromTemplate(object(f)).empty()) << f;
}

TEST(KeyMapTemplateForm, ExtraPairs) {
    struct Case {
        const char* json;
        ExtraLeds expected;
    };
    // A list of whole numbers that is not exactly two long is dropped alone, so [3] and [4, 5, 6]
    // vanish while their neighbours stay.
    const Case cases[] = {
        {R"({"extra": [[1, 2], [3], [4, 5, 6], [7, 8]]})", {{1, 2}, {7, 8}}},
        {R"({"extra": [[1, 2], []]})", {{1, 2}}},
        {R"({})", {}},
        {R"({"extra": {"1": 2}})", {}},
        // An element of another type makes the whole member of another type.
        {R"({"extra": [[1, 2], 5]})", {}},
        {R"({"extra": [[1, 2], [3, 4.5]]})", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(KeyMap::extraOf(object(c.json)), c.expected) << c.json;
}

TEST(KeyMapTemplateForm, KeysAndExtraReadFromTheSameFile) {
    MapFolder folder("mix");
    folder.write("mix87_map", R"({"template": [455], "extra": [[90, 0]],
        "keys": [{"slot": 0, "name": "Esc", "rect": [0, 0, 30, 30], "code": 41}]})");
    // The key is shifted by the centring from 0 to 100, while the extra pair from the same file
    // comes through unchanged.
    EXPECT_EQ(KeyMap::readMix87(folder.finder()),
              (KeySlots{KeySlot{0, "Esc", 41, {100, 0, 30, 30}}}));
    EXPECT_EQ(KeyMap::readMix87Extra(folder.finder()), (ExtraLeds{{90, 0}}));
    MapFolder empty("mix-none");
    EXPECT_TRUE(KeyMap::readMix87(empty.finder()).empty());
    EXPECT_TRUE(KeyMap::readMix87Extra(empty.finder()).empty());
}

// --- the shipped maps ----------------------------------------------------------

TEST(ShippedKeyMaps, K99IsTheReferenceBoard) {
    const KeySlots& k99 = KeyMap::k99();
    ASSERT_EQ(k99.size(), 99u);
    std::set<int64_t> ledSet, codes;
    for (const KeySlot& k : k99) {
        // From 112 on the LED space belongs to the side light bar.
        EXPECT_GE(k.slot, 0);
        EXPECT_LT(k.slot, 112) << k.name;
        // The second member of insert's result is false when the value was already in the set,
        // which is how repeats are caught.
        EXPECT_TRUE(ledSet.insert(k.slot).second) << "slot repeats: " << k.slot;
        // Code 0 stands for a key without a usage, such as Fn, and may occur more than once, so it
        // is kept out of the uniqueness check.
        if (k.code != 0) {
            EXPECT_TRUE(codes.insert(k.code).second) << "usage repeats: " << k.code;
        }
        EXPECT_GE(k.rect.x, 0);
        EXPECT_GE(k.rect.y, 0);
        EXPECT_LE(k.rect.x + k.rect.w, KeyMap::canvas.width) << k.name;
        EXPECT_LE(k.rect.y + k.rect.h, KeyMap::canvas.height) << k.name;
        EXPECT_GT(k.rect.w, 0);
        EXPECT_GT(k.rect.h, 0);
    }
    // Letters, digits and punctuation of an ANSI board (50 is the ISO-only
    // key), and the modifiers it has (no right Win: Fn sits there).
    for (int64_t u = 4; u <= 56; ++u) {
        if (u != 50) {
            EXPECT_TRUE(codes.count(u)) << "usage " << u;
        }
    }
    for (int64_t u = 224; u <= 230; ++u) EXPECT_TRUE(codes.count(u)) << "usage " << u;

    // Names other parts of the program look keys up by.
    const std::map<std::string, int64_t> byName = {
        {"Esc", 41}, {"F1", 58},    {"F5", 62},     {"1", 30},     {"9", 38},
        {"0", 39},   {"Q", 20},     {"A", 4},       {"Z", 29},     {"G", 10},
        {"H", 11},   {"Tab", 43},   {"/", 56},      {"Enter", 40}, {"Space", 44},
        {"↑", 82},   {"Num 5", 93}, {"LCtrl", 224}, {"Fn", 0},     {"Caps Lock", 57},
    };
    for (const auto& [name, code] : byName) {
        const KeySlot* k = named(k99, name);
        // This must be an ASSERT, since the next line follows the pointer.
        ASSERT_NE(k, nullptr) << name;
        EXPECT_EQ(k->code, code) << name;
    }
    // Function row on top, space-bar row at the bottom.
    const KeySlot* f1 = named(k99, "F1");
    // Neither pointer is checked for null here: F1 and Space are both in the table above, and the
    // test would have ended there had one been absent.
    const KeySlot* space = named(k99, "Space");
    for (const KeySlot& k : k99) {
        EXPECT_GE(k.rect.midY(), f1->rect.midY());
        EXPECT_LE(k.rect.midY(), space->rect.midY());
    }
}

// The box runs through the centres of the outermost keys, not along their edges. It reaches from
// 21 to 21 + 612 = 633 across and from 22.5 to 22.5 + 194 = 216.5 down.
TEST(ShippedKeyMaps, KeyBoxIsTheBoxOfTheK99KeyCentres) {
    // Esc's column and the pad's right column; the function row and the
    // space-bar row.
    EXPECT_EQ(KeyMap::keyBox(), (Rect{21, 22.5, 612, 194}));
}

TEST(ShippedKeyMaps, F98FillsTheK99Box) {
    const KeySlots& f98 = KeyMap::f98();
    ASSERT_EQ(f98.size(), 98u);
    const Rect box = unionOf(f98);
    const Rect target = unionOf(KeyMap::k99());
    // Scaling divides and multiplies doubles, so the edges may differ in the last digits.
    EXPECT_NEAR(box.x, target.x, 1e-9);
    EXPECT_NEAR(box.y, target.y, 1e-9);
    EXPECT_NEAR(box.w, target.w, 1e-9);
    EXPECT_NEAR(box.h, target.h, 1e-9);
    // The controller never shows LED 0, and F3 is LED 4.
    std::set<int64_t> ledSet;
    for (const KeySlot& k : f98) {
        EXPECT_GE(k.slot, 1);
        EXPECT_LT(k.slot, 112);
        EXPECT_TRUE(ledSet.insert(k.slot).second);
    }
    ASSERT_NE(named(f98, "F3"), nullptr);
    EXPECT_EQ(named(f98, "F3")->slot, 4);
}

TEST(ShippedKeyMaps, Mix87IsCentredWithItsExtraLeds) {
    const KeySlots& mix = KeyMap::mix87();
    ASSERT_EQ(mix.size(), 87u);
    const Rect box = unionOf(mix);
    // Keys are centred by the template's width, not by the box they fill, so the middle is allowed
    // to be one unit off.
    EXPECT_NEAR(box.x + box.w / 2, KeyMap::canvas.width / 2, 1.0);
    std::set<int64_t> ledSet;
    for (const KeySlot& k : mix) EXPECT_TRUE(ledSet.insert(k.slot).second);
    const ExtraLeds& extra = KeyMap::mix87Extra();
    ASSERT_FALSE(extra.empty());
    // Each pair is an LED that has no key of its own and the slot of the key it follows. The first
    // must therefore not be a key slot, and the second must be one.
    for (const auto& [led, slot] : extra) {
        EXPECT_EQ(ledSet.count(led), 0u) << "extra LED " << led << " is also a key";
        EXPECT_EQ(ledSet.count(slot), 1u) << "extra LED shows a key that does not exist";
        EXPECT_LT(led, KeyMap::slotCount);
    }
    EXPECT_NE(named(mix, "Space"), nullptr);
    EXPECT_EQ(named(mix, "Num 5"), nullptr) << "a tenkeyless board has no pad";
}

// --- thumbnail -------------------------------------------------------------------

QColor at(const QImage& img, double x, double y) {
    return img.pixelColor(static_cast<int>(x), static_cast<int>(y));
}

TEST(KeyMapThumbnail, EmptyKeyListIsTheBackgroundAlone) {
    // The frame is white throughout, so if anything of it were drawn without keys, the grey in the
    // middle would show it.
    const QImage img = KeyMap::thumbnail(Frame(kFrameBytes, 255), {});
    ASSERT_EQ(img.size(), QSize(110, 40));
    EXPECT_EQ(at(img, 55, 20), QColor(26, 26, 26));
    EXPECT_EQ(img.pixelColor(0, 0).alpha(), 0) << "the corners are rounded off";
}

TEST(KeyMapThumbnail, DrawsOnlyKeysTheFrameHolds) {
    // Keys in canvas units; the image is canvas-sized so one unit is one pixel.
    const KeySlots keys = {KeySlot{0, "a", 0, {100, 100, 40, 40}},
                           KeySlot{1, "b", 0, {200, 100, 40, 40}},
                           KeySlot{2, "c", 0, {300, 100, 40, 40}}};
    // A slot takes three bytes in the order red, green, blue: slot 0 has bytes 0 to 2 and slot 1
    // bytes 3 to 5. Slot 2 would need bytes 6 to 8, past the end of this frame, so its place must
    // keep the background colour.
    const Frame frame = {255, 0, 0, 0, 0, 255};  // ledSet 0 and 1 only
    const QImage img = KeyMap::thumbnail(frame, keys, QSize(655, 240));
    // The points tested are key centres, here 100 + 40 / 2 = 120, well away from the edges.
    EXPECT_EQ(at(img, 120, 120), QColor(255, 0, 0));
    EXPECT_EQ(at(img, 220, 120), QColor(0, 0, 255));
    EXPECT_EQ(at(img, 320, 120), QColor(26, 26, 26));
}

}  // namespace
}  // namespace ovik
