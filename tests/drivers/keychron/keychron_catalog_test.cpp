// The Keychron model table, layouts, name matching, interface claims,
// presence, key slots, colour conversion and the catalogue entries.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "app/board_list.h"
#include "boards/key_map.h"
#include "drivers/keychron/keychron_catalog.h"
#include "drivers/keychron/keychron_link.h"
#include "drivers/keychron/keychron_proto.h"
#include "platform/hid/sim_hid.h"

namespace ovik {
namespace {

using platform::ScopedHidService;
using platform::SimHid;

// hsvRaw gives hue, saturation and value, each over 0 to 255, with the value being the largest
// channel. hsv gives the same except for dark colours, which become darkHSV.
TEST(KeychronModel, ColourConversionTable) {
    struct Case {
        uint8_t r, g, b;
        std::array<uint8_t, 3> raw;
    };
    // The hue circle is spread over 0 to 255 and rounded to nearest: 255,128,0 lies 128/255 into
    // the first of six sectors, 21.3, so 21. 255,0,1 falls just short of a full turn, 254.8, and
    // gives 255 instead of wrapping to red's 0. Greys have no hue, so both hue and saturation are
    // 0.
    const Case cases[] = {
        {0, 0, 0, {0, 0, 0}},          {255, 0, 0, {0, 255, 255}},   {0, 255, 0, {85, 255, 255}},
        {0, 0, 255, {170, 255, 255}},  {255, 0, 1, {255, 255, 255}}, {100, 100, 100, {0, 0, 100}},
        {255, 128, 0, {21, 255, 255}}, {24, 0, 0, {0, 255, 24}},
    };
    for (const Case& c : cases) {
        // The int casts make a failure print numbers; a uint8_t would stream as a character.
        EXPECT_EQ(Keychron::hsvRaw(c.r, c.g, c.b), c.raw)
            << int(c.r) << "," << int(c.g) << "," << int(c.b);
    }
    // Below the dark threshold legacy firmware gets deep blue instead.
    EXPECT_EQ(Keychron::hsv(23, 0, 0), (std::array<uint8_t, 3>{0xAA, 0xFF, 0xFF}));
    // Pins the edge from both sides: 23 is still replaced, 24 is the first value converted, with
    // the same result as in the raw table.
    EXPECT_EQ(Keychron::hsv(24, 0, 0), (std::array<uint8_t, 3>{0, 255, 24}));
    EXPECT_EQ(Keychron::hsv(0, 0, 0), Keychron::darkHSV);
}

// The pattern is a list of alternatives split at "|". One of them must occur whole in the product
// name, and case does not matter.
TEST(KeychronModel, NameMatching) {
    EXPECT_TRUE(Keychron::nameOK("Keychron Z5 Ultra", "z5"));
    EXPECT_TRUE(Keychron::nameOK("Keychron Ultra-Link 8K", "Z5|ultra-link"));
    EXPECT_TRUE(Keychron::nameOK("Keychron Z5", "|z5|"));
    EXPECT_FALSE(Keychron::nameOK("", "Z5"));
    // Empty alternatives are skipped. As plain substrings they would match every product, so a
    // stray "|" would let an entry claim any keyboard.
    EXPECT_FALSE(Keychron::nameOK("Keychron Z5", ""));
    EXPECT_FALSE(Keychron::nameOK("Keychron Z5", "|"));
    EXPECT_FALSE(Keychron::nameOK("Keychron Q6 Max", "Q6 Ultra"));
}

TEST(KeychronModel, LayoutsHaveTheirLedCountsAndUniqueLeds) {
    struct L {
        const std::vector<KeychronKey>& keys;
        size_t count;
    };
    const L layouts[] = {{Keychron::q6ansi(), 108},
                         {Keychron::z5ansi(), 101},
                         {Keychron::k15ansi(), 89},
                         {Keychron::k15iso(), 90}};
    for (const L& l : layouts) {
        // An assertion, so that the set is known to have entries before its last one is read
        // below.
        ASSERT_EQ(l.keys.size(), l.count);
        std::set<int> leds;
        for (const auto& k : l.keys) {
            leds.insert(k.led);
            EXPECT_GE(k.row, 0);
            // Rows 0 to 5 and columns 0 to 19 are the 6 by 20 matrix; the link tests index a table
            // of that size with these values directly.
            EXPECT_LE(k.row, 5);
            EXPECT_GE(k.col, 0);
            EXPECT_LE(k.col, 19);
        }
        // As many distinct indices as keys rules out duplicates; with the highest at count - 1 and
        // none negative, the numbering has no gaps.
        EXPECT_EQ(leds.size(), l.count);
        EXPECT_EQ(*leds.rbegin(), int(l.count) - 1);
    }
    // Returns a copy of the first key with this name in table order. The name must exist in the
    // layout.
    const auto find = [](const std::vector<KeychronKey>& keys, const std::string& name) {
        return *std::find_if(keys.begin(), keys.end(),
                             [&](const auto& k) { return k.name == name; });
    };
    // Marked keys keep their index; unmarked ones step over it.
    EXPECT_EQ(find(Keychron::q6ansi(), "Num +").led, 77);
    EXPECT_EQ(find(Keychron::q6ansi(), "Num Enter").led, 107);
    EXPECT_EQ(find(Keychron::q6ansi(), "Num Enter").row, 5);
    EXPECT_EQ(find(Keychron::q6ansi(), "F16").row, 3);
    EXPECT_EQ(find(Keychron::q6ansi(), "Caps").led, 61);
    EXPECT_EQ(find(Keychron::q6ansi(), "Shift").led, 78);
    // The tall numpad keys count to different rows on the two boards. Here Num + comes right
    // before Caps (54, 55), while on the Q6 it closes the Caps row, right before Shift (77, 78).
    EXPECT_EQ(find(Keychron::z5ansi(), "Num +").led, 54);
    EXPECT_EQ(find(Keychron::z5ansi(), "Caps").led, 55);
    EXPECT_EQ(find(Keychron::z5ansi(), "Num Enter").led, 88);
    EXPECT_EQ(find(Keychron::z5ansi(), "LCtrl").led, 89);
    // The ISO board: one more key, later keys one index up.
    EXPECT_EQ(find(Keychron::k15iso(), "ISO \\").code, 100);
    EXPECT_EQ(find(Keychron::k15iso(), "Z").led, find(Keychron::k15ansi(), "Z").led + 1);
    EXPECT_EQ(find(Keychron::k15iso(), "#").code, 50);
}

TEST(KeychronModel, KeysSpanTheK99Box) {
    const KeySlots& ref = KeyMap::k99();
    ASSERT_FALSE(ref.empty());
    // The limits start beyond any real coordinate, so the first key replaces all four.
    double minX = 1e9, maxX = -1e9, minY = 1e9, maxY = -1e9;
    for (const auto& k : ref) {
        minX = std::min(minX, k.rect.x);
        minY = std::min(minY, k.rect.y);
        maxX = std::max(maxX, k.rect.x + k.rect.w);
        maxY = std::max(maxY, k.rect.y + k.rect.h);
    }
    // The full width and height of each layout, in key units.
    struct C {
        const char* tag;
        double units, unitsY;
    };
    for (const C& c :
         {C{"q6ultra", 22.5, 6.25}, C{"z5ultra", 20.5, 6.5}, C{"k15max", 19.25, 6.25}}) {
        const auto keys = Keychron::keys(*Keychron::model(c.tag));
        // The two axes scale separately, so layouts of different proportions all fill the same
        // box.
        const double sx = (maxX - minX) / c.units, sy = (maxY - minY) / c.unitsY;
        double right = -1e9, bottom = -1e9;
        for (const auto& k : keys) {
            right = std::max(right, k.rect.x + k.rect.w);
            bottom = std::max(bottom, k.rect.y + k.rect.h);
        }
        // The outermost keys sit 0.04 key units inside the box.
        EXPECT_NEAR(right, maxX - 0.04 * sx, 1e-6) << c.tag;
        EXPECT_NEAR(bottom, maxY - 0.04 * sy, 1e-6) << c.tag;
        // A key one unit wide loses the 0.04 margin on both sides: 1 - 2 * 0.04 = 0.92.
        EXPECT_NEAR(keys[0].rect.w, 0.92 * sx, 1e-6) << c.tag;
    }
    EXPECT_EQ(Keychron::keys(*Keychron::model("q6ultra")).size(), 108u);
}

class KeychronLookup : public testing::Test {
  protected:
    // Must stay above `use`, which is initialised from it: members are built in order of
    // declaration.
    std::shared_ptr<SimHid> hid = SimHid::create();
    ScopedHidService use{hid};
    // Adds an interface with the usage the lookup asks for, so only product id and name decide the
    // match. The returned device lets a test unplug it.
    std::shared_ptr<platform::SimDevice> add(uint32_t pid, const std::string& product) {
        return hid->add({.vendorId = 0x3434,
                         .productId = pid,
                         .product = product,
                         .usagePage = 0xFF60,
                         .usage = 0x61});
    }
    static const KeychronModel& m(const char* tag) { return *Keychron::model(tag); }
};

TEST_F(KeychronLookup, CableBeatsReceiver) {
    auto cable = add(0x0B50, "Keychron Z5 Ultra");
    auto rx = add(0xD028, "Keychron Ultra-Link 8K");
    EXPECT_TRUE(Keychron::isPresent(m("z5ultra")));
    EXPECT_FALSE(Keychron::isPresent(m("z5ultra-24g")));
    // Nothing else changes, so presence has to be worked out anew at each call and not remembered.
    cable->unplug();
    EXPECT_TRUE(Keychron::isPresent(m("z5ultra-24g")));
    EXPECT_EQ(Keychron::iface(m("z5ultra-24g")), rx->ref());
}

TEST_F(KeychronLookup, ReceiverClaims) {
    // A receiver named like the wired Z5 belongs to the wired entry, and
    // product id 0xD030 is never the receiver.
    add(0xD030, "Keychron Ultra-Link 8K");
    // This name contains both "Z5" and "Ultra-Link", so the text alone fits both entries.
    add(0xD028, "Keychron Z5 Ultra-Link");
    EXPECT_EQ(Keychron::iface(m("z5ultra-24g")), nullptr);
    EXPECT_NE(Keychron::iface(m("z5ultra")), nullptr);
}

TEST_F(KeychronLookup, K15ByProductId) {
    add(0x0AF1, "Keychron K15 Max");
    // Both K15 entries look for the same name, "K15 Max"; only the product id, 0x0AF0 or 0x0AF1,
    // tells them apart.
    EXPECT_FALSE(Keychron::isPresent(m("k15max")));
    EXPECT_TRUE(Keychron::isPresent(m("k15max-iso")));
    // The usage must be the VIA one.
    hid->add({.vendorId = 0x3434,
              .productId = 0x1260,
              .product = "Keychron Q6 Ultra",
              .usagePage = 1,
              .usage = 6});
    // Vendor, product id and name all fit here; the usage alone rules the interface out.
    EXPECT_FALSE(Keychron::isPresent(m("q6ultra")));
}

TEST(KeychronCatalogue, EntriesAsTabled) {
    struct Row {
        const char* id;
        const char* title;
        int pid;
        const char* prefix;
        int64_t leds;
        const char* like;
    };
    // A product id of 0 goes with entries found by name, as the lookup tests do with 0x0B50 and
    // 0xD028. The two Z5 entries share one prefix, while each K15 entry has its own.
    const Row rows[] = {
        {"q6ultra", "Q6 Ultra", 0x1260, "lights.q6ultra.", 108, "Q6 Ultra"},
        {"z5ultra", "Z5 Ultra", 0, "lights.z5ultra.", 106, "Z5"},
        {"z5ultra-24g", "Z5 Ultra · 2.4G", 0, "lights.z5ultra.", 106, "Ultra-Link"},
        {"k15max", "Keychron K15 Max · 测试", 0x0AF0, "lights.k15max.", 89, "K15 Max"},
        {"k15max-iso", "Keychron K15 Max ISO · 测试", 0x0AF1, "lights.k15max-iso.", 90, "K15 Max"},
    };
    const auto& list = catalog::keychron();
    // Stops here on a mismatch, since the loop indexes rows by the position in the list.
    ASSERT_EQ(list.size(), std::size(rows));
    for (size_t i = 0; i < list.size(); ++i) {
        const Board& b = *list[i];
        const Row& r = rows[i];
        EXPECT_EQ(b.id, r.id);
        EXPECT_EQ(b.title, r.title);
        EXPECT_EQ(b.vid, 0x3434);
        EXPECT_EQ(b.pid, r.pid);
        EXPECT_EQ(b.nkroID, 4);
        EXPECT_EQ(b.prefix, r.prefix);
        EXPECT_EQ(b.leds, r.leds);
        EXPECT_EQ(b.productLike.value_or(""), r.like);
        EXPECT_EQ(b.baseKeys.size(), Keychron::model(r.id)->keys().size());
        // Slots are checked against the LED count, not the key count, as the two can differ: the
        // Z5 entries state 106 LEDs, its layout has 101 keys.
        for (const auto& k : b.baseKeys) EXPECT_LT(k.slot, b.leds) << r.id;
        EXPECT_NE(b.makeLink(), nullptr);
    }
    // In the board list after the Nuvoton boards, in table order.
    const auto all = lightBoards();
    std::vector<size_t> at;
    for (const Row& r : rows) {
        auto it =
            std::find_if(all.begin(), all.end(), [&](const auto& b) { return b->id == r.id; });
        ASSERT_NE(it, all.end()) << r.id;
        at.push_back(size_t(it - all.begin()));
    }
    // Only the order among these entries is checked; other boards may stand between them.
    EXPECT_TRUE(std::is_sorted(at.begin(), at.end()));
}

}  // namespace
}  // namespace ovik
