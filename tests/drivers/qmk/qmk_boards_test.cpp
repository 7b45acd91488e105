// The QMK boards: their unit maps (keys, geometry, strip), the 2.4 GHz test,
// presence, the shipped maps checked against the firmware's LED counts, and
// the catalogue entries with the links they build.
#include "drivers/qmk/qmk_catalog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>

#include "boards/key_listener.h"
#include "drivers/aula_fixture.h"
#include "drivers/qmk/signalrgb_link.h"
#include "platform/files/data_dir.h"
#include "platform/hid/hid_descriptor_builder.h"
#include "platform/threads/thread_check.h"

namespace ovik::aulatest {
namespace {

namespace fs = std::filesystem;

// Map files written for one test, found by name.
class MapFiles {
  public:
    // The counter gives each instance in the process a directory of its own, so one test cannot
    // read a map that another wrote.
    MapFiles() {
        static int serial = 0;
        dir_ = platform::dataDir() / ("qmk-maps-" + std::to_string(++serial));
        fs::create_directories(dir_);
    }
    ~MapFiles() {
        // With an error code the removal reports failure instead of throwing, and an exception
        // leaving a destructor would end the process.
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    void write(const std::string& name, const std::string& json) {
        // The stream is a temporary that is closed at the end of this statement, so the text is on
        // disk before a map is loaded.
        std::ofstream(dir_ / (name + ".json")) << json;
    }
    KeyMap::Finder finder() const {
        // The directory is captured by value, so the finder does not depend on this object's
        // lifetime. It returns a path even when no such file exists, which makes an unknown name
        // fail on reading, not on lookup.
        return [d = dir_](const std::string& name) -> std::optional<fs::path> {
            return d / (name + ".json");
        };
    }

  private:
    fs::path dir_;
};

// The smallest box around all keys of the K99 map, which the unit maps are scaled into. With no
// keys the starting values would remain and give a negative size, so the first test asserts that
// the map is not empty.
Rect k99Box() {
    const KeySlots& k = KeyMap::k99();
    double x0 = 1e9, y0 = 1e9, x1 = -1e9, y1 = -1e9;
    for (const KeySlot& s : k) {
        x0 = std::min(x0, s.rect.x);
        y0 = std::min(y0, s.rect.y);
        x1 = std::max(x1, s.rect.x + s.rect.w);
        y1 = std::max(y1, s.rect.y + s.rect.h);
    }
    return {x0, y0, x1 - x0, y1 - y0};
}

// Scaled coordinates are compared with a small tolerance, because the loader may round differently
// from the expected expressions.
void expectRect(const Rect& got, const Rect& want) {
    EXPECT_NEAR(got.x, want.x, 1e-9);
    EXPECT_NEAR(got.y, want.y, 1e-9);
    EXPECT_NEAR(got.w, want.w, 1e-9);
    EXPECT_NEAR(got.h, want.h, 1e-9);
}

TEST(QmkUnitMap, KeysFillTheK99BoxWithAMarginAndBrokenKeysAreLeftOut) {
    ASSERT_FALSE(KeyMap::k99().empty());
    MapFiles files;
    // Slot 5 has no name and 7.5 is not a whole slot, so both are left out. They sit at (40, 30)
    // on purpose: if they counted towards the size, the grid would grow to 41 x 31 units. The last
    // key has a text as code, which reads as 0, and no height, which reads as 1.
    files.write("m", R"({"keys": [
        {"slot": 0, "name": "Esc", "code": 41, "x": 0, "y": 0, "w": 1, "h": 1},
        {"slot": 5, "code": 4, "x": 40, "y": 30},
        {"slot": 7.5, "name": "Half", "x": 40, "y": 30},
        {"slot": 9, "name": "Big", "code": "x", "x": 18, "y": 5, "w": 2}]})");
    const auto m = QmkUnitMap::load("m", files.finder());
    ASSERT_EQ(m.keys.size(), 2u);
    EXPECT_FALSE(m.stripStart);
    const Rect b = k99Box();
    // 20 x 6 units over the usable keys only.
    const double sx = b.w / 20, sy = b.h / 6;
    // The width comes from the last key, 18 + 2 = 20, and the height from the same key, 5 + 1 = 6.
    EXPECT_EQ(m.keys[0].slot, 0);
    EXPECT_EQ(m.keys[0].name, "Esc");
    EXPECT_EQ(m.keys[0].code, 41);
    expectRect(m.keys[0].rect, {b.x + 0.04 * sx, b.y + 0.04 * sy, 0.92 * sx, 0.92 * sy});
    EXPECT_EQ(m.keys[1].slot, 9);
    EXPECT_EQ(m.keys[1].code, 0);
    // Each side loses 0.04 of a unit whatever the key's width, so two units leave 2 - 0.08 = 1.92.
    expectRect(m.keys[1].rect, {b.x + 18.04 * sx, b.y + 5.04 * sy, 1.92 * sx, 0.92 * sy});
    // The rightmost key ends one margin short of the box's edge, so the grid fills the box
    // exactly.
    EXPECT_NEAR(m.keys[1].rect.x + m.keys[1].rect.w, b.x + b.w - 0.04 * sx, 1e-9);
}

TEST(QmkUnitMap, AKeyWithOnlySlotAndNameIsOneUnitAtTheOrigin) {
    MapFiles files;
    files.write("m", R"({"keys": [{"slot": 3, "name": "A"}]})");
    const auto m = QmkUnitMap::load("m", files.finder());
    ASSERT_EQ(m.keys.size(), 1u);
    // The lone key makes a grid of 1 x 1, so one unit is the whole box.
    const Rect b = k99Box();
    EXPECT_EQ(m.keys[0].code, 0);
    expectRect(m.keys[0].rect, {b.x + 0.04 * b.w, b.y + 0.04 * b.h, 0.92 * b.w, 0.92 * b.h});
}

TEST(QmkUnitMap, UnusableFilesGiveNothing) {
    MapFiles files;
    files.write("text", "not json");
    files.write("array", "[1, 2]");
    // One element that is not an object spoils the whole list, even though slot 1 is fine. In the
    // next file the only key has no slot, and "missing" is never written at all.
    files.write("mixed", R"({"keys": [{"slot": 1, "name": "A"}, 3]})");
    files.write("none", R"({"keys": [{"name": "A"}]})");
    for (const char* name : {"text", "array", "mixed", "none", "missing"}) {
        const auto m = QmkUnitMap::load(name, files.finder());
        EXPECT_TRUE(m.keys.empty()) << name;
        EXPECT_FALSE(m.stripStart) << name;
    }
}

// One "strip" object and the position expected for each LED. A want of nullopt means that the
// strip is refused and the map has neither a start nor positions.
struct StripCase {
    const char* what;
    const char* strip;
    std::optional<std::vector<double>> want;
};

class QmkStrip : public testing::TestWithParam<StripCase> {};

TEST_P(QmkStrip, PlacesEachStripLedByItsGroup) {
    MapFiles files;
    // The one good key keeps the map usable, so a refused strip shows up as the strip missing and
    // not as an empty map.
    files.write("m", std::string(R"({"keys": [{"slot": 0, "name": "A"}], "strip": )") +
                         GetParam().strip + "}");
    const auto m = QmkUnitMap::load("m", files.finder());
    ASSERT_EQ(m.keys.size(), 1u);
    if (!GetParam().want) {
        EXPECT_FALSE(m.stripStart);
        EXPECT_FALSE(m.stripX);
        return;
    }
    // Every case with an expected result starts its strip at LED 71.
    EXPECT_EQ(m.stripStart, 71);
    ASSERT_TRUE(m.stripX);
    ASSERT_EQ(m.stripX->size(), GetParam().want->size());
    for (size_t i = 0; i < m.stripX->size(); ++i)
        EXPECT_NEAR((*m.stripX)[i], (*GetParam().want)[i], 1e-12) << i;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, QmkStrip,
    testing::Values(
        StripCase{
            "twoGroups",
            R"({"start": 71, "count": 6, "groups": [[0, 71, 73], [1, 74, 76]], "x": [10, 20]})",
            std::vector<double>{0, 0, 0, 1, 1, 1}},
        StripCase{
            "narrowSpan",
            R"({"start": 71, "count": 2, "groups": [[0, 71, 71], [1, 72, 72]], "x": [0.2, 0.8]})",
            std::vector<double>{0, 0.6}},
        StripCase{
            "laterGroupWinsAndStrangersStayAtZero",
            R"({"start": 71, "count": 4, "groups": [[0, 71, 73], [1, 72, 72], [2, 90, 95], [3, 74]], "x": [0, 4, 8, 2]})",
            std::vector<double>{0, 0.5, 0, 0}},
        StripCase{
            "groupsAndXDiffer",
            R"({"start": 71, "count": 6, "groups": [[0, 71, 72], [1, 73, 74], [2, 75, 76]], "x": [1, 2]})",
            std::nullopt},
        StripCase{"noCount", R"({"start": 71, "count": 0, "groups": [[0, 71, 72]], "x": [1]})",
                  std::nullopt},
        StripCase{"bothEmpty", R"({"start": 71, "count": 3, "groups": [], "x": []})", std::nullopt},
        StripCase{"textStart", R"({"start": "71", "count": 3, "groups": [[0, 71, 72]], "x": [1]})",
                  std::nullopt}),
    [](const testing::TestParamInfo<StripCase>& i) { return std::string(i.param.what); });

class QmkDevices : public AulaWorld {};

TEST_F(QmkDevices, TheReceiverIsKnownByItsProductName) {
    // The word may stand anywhere in the name and in any letter case. The last row has a matching
    // name but withholds the property, and a keyboard without a readable name is not taken for a
    // receiver.
    const struct {
        const char* product;
        bool missing;
        bool want;
    } cases[] = {{"NUT108 Wireless", false, true},
                 {"nut65 WIRELESS receiver", false, true},
                 {"wIrElEsS", false, true},
                 {"NUT108", false, false},
                 {"Wireless", true, false}};
    for (const auto& c : cases) {
        platform::SimDeviceProfile s{.vendorId = 0x342D, .productId = 0xE554, .product = c.product};
        if (c.missing) s.missing = {platform::HidProperty::product};
        const auto d = hid->add(s);
        EXPECT_EQ(Qmk::wireless(d->ref()), c.want) << c.product;
        // All cases share the same ids, so each device leaves before the next one is added.
        d->unplug();
    }
}

TEST_F(QmkDevices, PresenceLooksForTheRawHidInterfaceExceptOnTheHalo96) {
    EXPECT_FALSE(Halo96::isPresent());
    EXPECT_FALSE(Nut108::isPresent());
    // A plain keyboard collection is enough for the Halo96, while the same kind of interface does
    // not make the NUT108 present.
    hid->add({.vendorId = 0x19F5, .productId = 0x3302, .usagePage = 1, .usage = 6});
    EXPECT_TRUE(Halo96::isPresent());
    hid->add({.vendorId = 0x342D, .productId = 0xE554, .usagePage = 1, .usage = 6});
    EXPECT_FALSE(Nut108::isPresent()) << "only the keyboard collection";
    hid->add({.vendorId = 0x342D, .productId = 0xE554, .usagePage = 0xFF60, .usage = 0x61});
    EXPECT_TRUE(Nut108::isPresent());
    // The NUT65 has the same vendor id, so the product id has to keep the two apart.
    EXPECT_FALSE(Nut65::isPresent());
}

// The NUT boards' keyboard collection sits beside the raw HID one on an
// interface whose primary usage is the vendor's: key capture still finds it,
// and a key pressed there lights its slot.
TEST_F(QmkDevices, KeyCaptureFindsTheKeyboardBesideTheVendorCollection) {
    const platform::PlayerThreadScope player;
    for (const auto* board : {&catalog::nut108(), &catalog::nut65()}) {
        const Board& b = **board;
        SCOPED_TRACE(b.id);
        // Usage 4 is the letter A on the HID keyboard page. Its slot differs from board to board,
        // so it is looked up in the map.
        const auto a = std::ranges::find(b.keys, int64_t(4), &KeySlot::code);
        ASSERT_NE(a, b.keys.end()) << "the board has an A key";
        auto kb = hid->add({.vendorId = uint32_t(b.vid),
                            .productId = uint32_t(b.pid),
                            .product = b.title,
                            .descriptor = platform::HidDescriptorBuilder::bootKeyboard(),
                            .tweak = [](platform::HidDeviceInfo& info) {
                                // The primary usage is the vendor's and the keyboard appears only
                                // as the second pair, so a search by primary usage alone would
                                // miss it.
                                info.primaryUsagePage = 0xFF60;
                                info.primaryUsage = 0x61;
                                info.usagePairs = {{0xFF60, 0x61}, {1, 6}};
                            }});
        KeyListener keys(b, clock);
        keys.attach();
        // A boot keyboard report holds the modifiers, a reserved byte and then up to six usages,
        // so the 4 in the third byte is a pressed A.
        kb->pushInput({0, 0, 4, 0, 0, 0, 0, 0});
        // Input arrives through the run loop, so the pending work has to run before the snapshot
        // can show the key.
        platform::RunLoop::current()->runPending();
        EXPECT_EQ(keys.snapshot().second, HeldSlots{a->slot});
        kb->unplug();
        // The removal is worked off while the listener still exists and before the next board is
        // plugged in.
        platform::RunLoop::current()->runPending();
    }
}

// The shipped maps against the firmwares' LED counts: every key on a key LED
// of its own, the strip right after the key LEDs.
TEST(QmkShippedMaps, KeysSitOnTheFirmwaresKeyLeds) {
    const struct {
        const char* id;
        const KeySlots& keys;
        int64_t keyLeds;
        size_t count;
    } maps[] = {{"halo96", Halo96::keys(), Halo96::ledCount(), 99},
                {"nut108", Nut108::keys(), Nut108::keyLeds, 108},
                {"nut65", Nut65::keys(), Nut65::keyLeds, 68}};
    for (const auto& m : maps) {
        ASSERT_EQ(m.keys.size(), m.count) << m.id;
        // Both sets are new for each board, because slots and usages need to be unique only within
        // one map.
        std::set<int64_t> usedSlots, codes;
        for (const KeySlot& k : m.keys) {
            EXPECT_GE(k.slot, 0) << m.id;
            EXPECT_LT(k.slot, m.keyLeds) << m.id << " " << k.name;
            EXPECT_LT(k.slot, int64_t(kFrameSlots)) << m.id;
            EXPECT_TRUE(usedSlots.insert(k.slot).second) << m.id << " " << k.name;
            // Keys without a usable code carry 0 and may share it. Two keys with the same real
            // usage would leave it unclear which slot a press lights.
            if (k.code > 0) {
                EXPECT_TRUE(codes.insert(k.code).second) << m.id << " " << k.name;
            }
        }
    }
    EXPECT_EQ(Halo96::ledCount(), 99);
    EXPECT_EQ(Nut65::stripStart(), Nut65::keyLeds);
    ASSERT_TRUE(Nut65::stripX());
    // One position for each LED from the strip's start to the last one.
    EXPECT_EQ(int64_t(Nut65::stripX()->size()), Nut65::ledCount - Nut65::stripStart());
    // The positions rise along the strip and span exactly 0 to 1, so LED order and left-to-right
    // order agree.
    EXPECT_TRUE(std::is_sorted(Nut65::stripX()->begin(), Nut65::stripX()->end()));
    EXPECT_DOUBLE_EQ(Nut65::stripX()->front(), 0.0);
    EXPECT_DOUBLE_EQ(Nut65::stripX()->back(), 1.0);
    // The Halo96's Mac-mode aliases name keys it has.
    std::set<int64_t> haloCodes;
    for (const KeySlot& k : Halo96::keys()) haloCodes.insert(k.code);
    // In HID usages, left Alt (226) and left GUI (227) trade places, while right GUI (231) becomes
    // right Alt (230) with no row leading back.
    const std::map<int64_t, int64_t> swaps = {{226, 227}, {227, 226}, {231, 230}};
    EXPECT_EQ(Halo96::macModeSwaps(), swaps);
    for (const auto& pair : swaps) {
        // The target has to be a key of the map, or the alias would lead to no slot.
        EXPECT_TRUE(haloCodes.contains(pair.second)) << pair.second;
        // The board entry lights the swapped usage's slot.
        EXPECT_EQ(catalog::halo96()->keyAlias.at(pair.first), pair.second) << pair.first;
    }
    EXPECT_FALSE(catalog::halo96()->keyAlias.contains(230)) << "no row for right Alt";
    EXPECT_FALSE(catalog::nut108()->keyAlias.contains(226)) << "only the Halo96 swaps";
}

TEST(QmkCatalogue, EntriesAndTheirLinks) {
    // The board's leds and the link's ledCount are separate figures: 99 for both on the Halo96,
    // but 115 against 230 on the NUT108 and 71 against 151 on the NUT65. The Halo96 has its side
    // off, yet its options still read 115 and 21 for the strip start and groups.
    const struct {
        const std::shared_ptr<const Board>& board;
        const char* id;
        const char* title;
        int vid, pid;
        int64_t leds;
        int64_t ledCount;
        bool strict, side;
        int64_t stripStart, groups;
    } rows[] = {
        {catalog::halo96(), "halo96", "Halo96 V2", 0x19F5, 0x3302, 99, 99, false, false, 115, 21},
        {catalog::nut108(), "nut108", "NUT108", 0x342D, 0xE554, 115, 230, true, true, 115, 21},
        {catalog::nut65(), "nut65", "NUT65", 0x342D, 0xE51A, 71, 151, true, true, 71, 15},
    };
    for (const auto& r : rows) {
        const Board& b = *r.board;
        EXPECT_EQ(b.id, r.id);
        EXPECT_EQ(b.title, r.title);
        EXPECT_EQ(b.vid, r.vid);
        EXPECT_EQ(b.pid, r.pid);
        EXPECT_EQ(b.nkroID, 6);
        EXPECT_EQ(b.prefix, std::string("lights.") + r.id + ".");
        EXPECT_EQ(b.leds, r.leds);
        EXPECT_FALSE(b.keys.empty());
        const auto link = std::dynamic_pointer_cast<SignalRGBLink>(b.makeLink());
        ASSERT_TRUE(link) << r.id;
        const auto& o = link->options();
        EXPECT_EQ(o.tag, r.id);
        EXPECT_EQ(o.vid, r.vid);
        EXPECT_EQ(o.pid, r.pid);
        EXPECT_EQ(o.ledCount, r.ledCount);
        EXPECT_EQ(o.strict, r.strict);
        EXPECT_EQ(o.side, r.side);
        EXPECT_EQ(o.stripStart, r.stripStart);
        EXPECT_EQ(o.sideGroups, r.groups);
        // The link gets the board's base keys, so frame slots mean the same to both.
        EXPECT_EQ(o.keys, b.baseKeys);
        // The slow option is set for exactly the boards whose link is strict.
        EXPECT_EQ(bool(o.slow), r.strict);
        // Of the three, only the NUT65 hands strip positions on to its link.
        EXPECT_EQ(o.sideX.has_value(), std::string(r.id) == "nut65");
    }
}

}  // namespace
}  // namespace ovik::aulatest
