// The Eweadn model table, whitelist, settings check, hints, decoration zone
// parsing and sampling, interface lookup, catalogue entries and key maps.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "drivers/eweadn/eweadn_catalog.h"
#include "drivers/eweadn/eweadn_link.h"
#include "platform/hid/sim_hid.h"

namespace ovik {
namespace {

using Bytes = std::vector<uint8_t>;

// Extends a packet with zeros to n bytes, as a fixed-length report would carry it. The packet is
// taken by value, so the caller's stays short.
Bytes padded(Bytes b, size_t n) {
    b.resize(n, 0);
    return b;
}

// The lookup takes no vendor id, so the row has to supply it: the GALAXY 600 is found by its
// product id alone and names 0x38A6 where the others here have 0x1CA6.
TEST(EweadnModel, LooksUpRowsByProductIdOnly) {
    ASSERT_NE(Eweadn::model(0x6A05), nullptr);
    EXPECT_EQ(Eweadn::model(0x6A05)->id, "nexus61aura");
    ASSERT_NE(Eweadn::model(0x2904), nullptr);
    EXPECT_EQ(Eweadn::model(0x2904)->id, "galaxy600");
    EXPECT_EQ(Eweadn::model(0x2904)->vid, 0x38A6);
    EXPECT_EQ(Eweadn::model(0x1234), nullptr);
    // The two DK63 V2 rows share a title and a map but not an id.
    EXPECT_EQ(Eweadn::model(0x1C4D)->map, Eweadn::model(0x1C49)->map);
    EXPECT_NE(Eweadn::model(0x1C4D)->id, Eweadn::model(0x1C49)->id);
}

// Goes through the packet forms one by one, each allowed form next to its nearest forbidden
// neighbours. A packet counts as allowed only if it matches a known form and whatever follows is
// zero padding.
TEST(EweadnModel, WhitelistAllowsExactlyTheProtocolsForms) {
    const std::optional<Bytes> none;
    // The settings as the keyboard reported them. With them known, a settings write may only
    // repeat them: from byte [2] on it must equal this record, for example to return from effect
    // 14 to effect 05.
    const std::optional<Bytes> base = Bytes{0x05, 0x01, 0x00, 0x00, 0x00, 0x05, 0x64, 0, 0, 0};
    // Differs from base in byte [6] alone, which is enough to refuse the write that base allows.
    const std::optional<Bytes> dim = Bytes{0x05, 0x01, 0x00, 0x00, 0x00, 0x05, 0x14, 0, 0, 0};
    struct Case {
        Bytes packet;
        std::optional<Bytes> base;
        bool allowed;
    };
    // Effect 14 is the one settings write that needs no base, and only with byte [4] from 1 to 3.
    // The commands for saving to flash and for a factory reset stay refused even when a base is
    // given.
    const std::vector<Case> cases = {
        {{}, none, false},
        {{0x01, 0x01}, none, true},
        {{0x01, 0x03, 0x00}, none, true},
        {{0x01, 0x04}, none, false},
        {{0x01, 0x01, 0x01}, none, false},
        {{0x02, 0x08, 0x00}, none, true},
        {{0x02, 0x0B, 0x00, 0x01}, none, false},
        {{0x02, 0x02, 0x00, 0x00}, base, false},  // save to flash
        {{0x02, 0x01, 0x00, 0x00}, base, false},  // factory reset
        {{0x03, 0x01, 0x00, 0x05}, none, true},
        {{0x03, 0x01, 0x00, 0x06}, none, false},
        {{0x04, 0x01}, none, false},
        {{0x06, 0x01}, none, false},
        {{0x05, 0x01, 0x05, 0x00}, none, true},
        {{0x05, 0x01, 0x06, 0x00}, none, false},
        {{0x05, 0x01, 0x00, 0x01}, none, false},
        {{0x05, 0x02, 0x00, 0x00, 0x00, 0x05, 0x64, 0x00, 0x00, 0x00}, none, false},
        {{0x05, 0x02, 0x00, 0x00, 0x00, 0x05, 0x64, 0x00, 0x00, 0x00}, base, true},
        {padded({0x05, 0x02, 0x00, 0x00, 0x00, 0x05, 0x64}, 64), base, true},
        {{0x05, 0x02, 0x00, 0x00, 0x00, 0x05, 0x64, 0x00, 0x00, 0x00, 0x01}, base, false},
        {{0x05, 0x02, 0x00, 0x00, 0x00, 0x05, 0x64, 0x00, 0x00, 0x00}, dim, false},
        {{0x05, 0x02, 0x00, 0x00, 0x00, 0x07, 0x64, 0x00, 0x00, 0x00}, base, false},
        {{0x05, 0x02, 0x00, 0x01, 0x00, 0x05, 0x64, 0x00, 0x00, 0x00}, base, false},
        {{0x05, 0x02, 0x00, 0x00, 0x01, 0x14}, none, true},
        {{0x05, 0x02, 0x00, 0x00, 0x03, 0x14, 0x64, 0x01}, none, true},
        {{0x05, 0x02, 0x00, 0x00, 0x04, 0x14}, none, false},
        {{0x05, 0x02, 0x00, 0x00, 0x00, 0x14}, none, false},
        {{0x05, 0x02, 0x00, 0x00, 0x01, 0x15}, none, false},
        {{0x05, 0x02, 0x00, 0x00, 0x01}, none, false},
        {{0x05, 0x03, 0x00, 0x08}, none, true},
        {{0x05, 0x04, 0x00, 0x09}, none, false},
        {{0x05, 0x04, 0x01, 0x00}, none, false},
        {padded({0x05, 0x05, 0x05, 0x08}, 64), none, true},
        {padded({0x05, 0x05, 0x06, 0x00}, 64), none, false},
        {padded({0x05, 0x05, 0x00, 0x09}, 64), none, false},
        {{0x05, 0x06, 0x00, 0x00}, base, false},
        {{0x0A, 0x01, 0x01, 0x05}, none, true},
        {{0x0A, 0x01, 0x01, 0x05, 0x00, 0x00}, none, true},
        {padded({0x0A, 0x01, 0x01, 0x06, 0x01, 0x05}, 64), none, true},
        {{0x0A, 0x01, 0x01, 0x05, 0x01}, none, false},
        {{0x0A, 0x01, 0x01, 0x04}, none, false},
        {padded({0x0A, 0x01, 0x01, 0x05}, 70), none, true},
        {[] {
             Bytes b = padded({0x0A, 0x01, 0x01, 0x05}, 70);
             // Beyond the usual 64 bytes: the padding is checked to the very end of the packet,
             // not only to the report length.
             b[66] = 1;
             return b;
         }(),
         none, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Eweadn::safe(c.packet, c.base), c.allowed)
            << testing::PrintToString(c.packet) << (c.base ? " with base" : "");
    }
    // A base shorter than a settings record counts as none.
    EXPECT_FALSE(Eweadn::safe(Bytes{0x05, 0x02, 0x00, 0x00, 0x00, 0x05},
                              Bytes{0x05, 0x01, 0x00, 0x00, 0x00, 0x05}));
}

// A reply passes only if its head and its ranges fit, and it is then cut to ten bytes. That cut
// record is what can later serve as the base of a settings write.
TEST(EweadnModel, SaneKeepsTheFirstTenBytesOfAPlausibleSettingsReply) {
    Bytes good = padded({0x05, 0x01, 0x00, 0x00, 0x03, 0x30, 0x64, 0x01, 0x02, 0x03}, 64);
    EXPECT_EQ(Eweadn::sane(good), Bytes(good.begin(), good.begin() + 10));
    EXPECT_EQ(Eweadn::sane(Bytes(good.begin(), good.begin() + 10)),
              Bytes(good.begin(), good.begin() + 10));
    // One byte is spoiled at a time, starting from a good reply. Bytes [4] and [5] go just one
    // past the highest accepted values, 03 and 30, which the good reply has itself.
    const std::vector<std::pair<size_t, uint8_t>> spoil = {{0, 0x02}, {1, 0x02}, {2, 0x01},
                                                           {3, 0x01}, {4, 0x04}, {5, 0x31}};
    for (const auto& [i, v] : spoil) {
        Bytes b = good;
        b[i] = v;
        EXPECT_FALSE(Eweadn::sane(b)) << "byte " << i << " = " << int(v);
    }
    // Ten bytes are the minimum; with nine the record is incomplete even though the first six are
    // right.
    EXPECT_FALSE(Eweadn::sane(Bytes(good.begin(), good.begin() + 9)));
    EXPECT_FALSE(Eweadn::sane(Bytes{}));
    EXPECT_FALSE(Eweadn::sane(std::nullopt));
}

TEST(EweadnModel, NoteShowsLowBrightnessAndClearsOnlyItsOwnBoard) {
    // The note is state shared by the whole process, so the test clears it before and after.
    Eweadn::resetNote();
    platform::FakeClock clock(1000);
    Eweadn::setNote("meta60", 20, std::nullopt, clock);
    EXPECT_EQ(Eweadn::noteBoard(), "meta60");
    // A note lasts 15 seconds from when it is set: 1000 + 15.
    EXPECT_EQ(Eweadn::noteUntil(), 1015);
    EXPECT_EQ(Eweadn::note().first, "键盘自己的亮度只有 20%，灯效会跟着变暗");
    EXPECT_EQ(Eweadn::note().second, "用 Fn + 亮度键把键盘亮度调到最高");

    // A bright second keyboard must not remove the warning that belongs to the first one.
    Eweadn::setNote("su66", 100, std::nullopt, clock);  // another board: no change
    EXPECT_EQ(Eweadn::noteBoard(), "meta60");
    EXPECT_EQ(Eweadn::noteUntil(), 1015);

    Eweadn::setNote("meta60", 100, std::nullopt, clock);
    EXPECT_EQ(Eweadn::noteUntil(), 0);

    // Low brightness wins over a lamp hint; a bright keyboard shows the hint.
    const Eweadn::Hint hint{"h", "a"};
    clock.advance(5);
    // 79 still counts as dim and 80 does not, which the next call shows with the same hint.
    Eweadn::setNote("ae64pro", 79, hint, clock);
    EXPECT_EQ(Eweadn::note().first, "键盘自己的亮度只有 79%，灯效会跟着变暗");
    Eweadn::setNote("ae64pro", 80, hint, clock);
    EXPECT_EQ(Eweadn::note(), hint);
    // Set after the clock had moved on by 5, so 1005 + 15.
    EXPECT_EQ(Eweadn::noteUntil(), 1020);
    Eweadn::resetNote();
}

// A hint needs 1 as the first argument. The second tells which layers are on: 1 the lower, 2 the
// upper, 3 both. The third says that the decoration is off.
TEST(EweadnModel, LampHintNamesTheLayerThatIsOffThenTheDecoration) {
    // Here a layer and the decoration are both off; the layer is named, since only one hint can be
    // shown.
    const auto lower = Eweadn::lampHint(1, 1, true);
    ASSERT_TRUE(lower);
    EXPECT_EQ(lower->first, "键盘只开了下灯位，另一层灯 Ovik 点不亮");
    EXPECT_EQ(lower->second, "在官方驱动里把上灯位、下灯位开关都打开");
    EXPECT_EQ(Eweadn::lampHint(1, 2, false)->first, "键盘只开了上灯位，另一层灯 Ovik 点不亮");
    const auto deco = Eweadn::lampHint(1, 3, true);
    ASSERT_TRUE(deco);
    EXPECT_EQ(deco->first, "键盘的底灯是关着的，底灯不会跟 Ovik 变");
    EXPECT_EQ(deco->second, "在官方驱动里把底灯（背面灯）打开");
    EXPECT_FALSE(Eweadn::lampHint(0, 1, false));
    EXPECT_FALSE(Eweadn::lampHint(2, 1, false));
}

TEST(EweadnModel, DecoAreasKeepsValidDistinctZonesInReplyOrder) {
    using Z = Eweadn::DecoArea;
    // Behind the four header bytes, whose last is the count, come entries of four bytes: the area
    // first, its rows and columns third and fourth. So 01 00 02 10 is area 1 with 2 rows of 16.
    EXPECT_EQ(Eweadn::decoAreas(
                  Bytes{0x02, 0x08, 0x00, 0x02, 0x01, 0x00, 0x02, 0x10, 0x02, 0x00, 0x01, 0x08}),
              (std::vector<Z>{{1, 2, 16}, {2, 1, 8}}));
    // The count claims nine entries, though eight follow. Areas 0 and 6, the zero size and the 8
    // by 17 one are dropped, and the second entry for area 1 is a repeat, so the first one stands.
    Bytes r = {0x02, 0x08, 0x00, 0x09};
    const std::vector<std::array<uint8_t, 4>> entries = {{0, 0, 1, 1},  {6, 0, 1, 1}, {3, 0, 0, 4},
                                                         {3, 0, 8, 17}, {1, 0, 1, 2}, {1, 0, 2, 2},
                                                         {4, 0, 3, 3},  {5, 0, 1, 1}};
    for (const auto& e : entries) r.insert(r.end(), e.begin(), e.end());
    // Six entries at most: area 4 (the seventh) and 5 are never read.
    EXPECT_EQ(Eweadn::decoAreas(r), (std::vector<Z>{{1, 1, 2}}));
    // An entry cut off by the end of the reply ends the list.
    EXPECT_EQ(
        Eweadn::decoAreas(Bytes{0x02, 0x08, 0x00, 0x02, 0x01, 0x00, 0x01, 0x01, 0x02, 0x00, 0x01}),
        (std::vector<Z>{{1, 1, 1}}));
    EXPECT_TRUE(Eweadn::decoAreas(Bytes{0x02, 0x09, 0x00, 0x01, 0x01, 0x00, 0x01, 0x01}).empty());
    EXPECT_TRUE(Eweadn::decoAreas(Bytes{0x02, 0x08, 0x00, 0x01, 0x01, 0x00, 0x01}).empty());
    EXPECT_TRUE(Eweadn::decoAreas(std::nullopt).empty());
}

// The keys have empty rectangles, so the sampling has to work from the slot numbers alone: row =
// slot / 21, column = slot % 21.
KeySlots slotsOf(std::initializer_list<int> list) {
    KeySlots keys;
    for (int s : list) keys.push_back(KeySlot{s, "k" + std::to_string(s), 0, {}});
    return keys;
}

TEST(EweadnModel, DecoSampleSplitsTheKeyBlockIntoCells) {
    // Keys in rows 1 and 2, columns 0 to 3; the top row takes no part.
    const KeySlots keys = slotsOf({0, 5, 21, 22, 23, 24, 42, 43, 44, 45, 126, 22});
    // Slot 126 lies behind the 6 x 21 grid and is left out, and the second 22 must not make the
    // key count twice.
    const auto one = Eweadn::decoSample(keys, 1, 1);
    EXPECT_EQ(one, (std::vector<std::vector<int>>{{21, 22, 23, 24, 42, 43, 44, 45}}));
    // Four columns and two rows in a 2 x 2 split: each cell covers two columns of one key row,
    // listed row by row.
    const auto grid = Eweadn::decoSample(keys, 2, 2);
    EXPECT_EQ(grid, (std::vector<std::vector<int>>{{21, 22}, {23, 24}, {42, 43}, {44, 45}}));
    // Cells narrower than a key share the key they overlap.
    const auto fine = Eweadn::decoSample(keys, 1, 8);
    // Eight cells over four columns are half a column wide, so cells 0 and 1 both lie over column
    // 0, which holds slots 21 and 42.
    ASSERT_EQ(fine.size(), 8u);
    EXPECT_EQ(fine[0], (std::vector<int>{21, 42}));
    EXPECT_EQ(fine[1], (std::vector<int>{21, 42}));
    EXPECT_EQ(fine[7], (std::vector<int>{24, 45}));
    // A cell over a hole in the grid gets the nearest key.
    const auto holes = Eweadn::decoSample(slotsOf({21, 25}), 1, 5);
    EXPECT_EQ(holes[2], std::vector<int>{21});  // a tie: the lower slot
    EXPECT_EQ(holes[3], std::vector<int>{25});
    // Keys only in the top row: every zone LED stays dark.
    EXPECT_EQ(Eweadn::decoSample(slotsOf({0, 3, 20}), 2, 3), std::vector<std::vector<int>>(6));
}

TEST(EweadnModel, InterfaceLookupFiltersByPageUsageAndProductName) {
    platform::FakeClock clock;
    auto hid = platform::SimHid::create(clock);
    platform::ScopedHidService use(hid);
    // META60 is driven directly: only (0xFFB0, 1), named META60 or unnamed.
    hid->add({.vendorId = 0x1CA6,
              .productId = 0x4405,
              .product = "Other",
              .usagePage = 0xFFB0,
              .usage = 1});
    hid->add({.vendorId = 0x1CA6,
              .productId = 0x4405,
              .product = "Meta-60",
              .usagePage = 0xFF80,
              .usage = 1});
    // The first interface has the right page but a foreign name, the second the right name but the
    // wrong page. Neither may be opened.
    EXPECT_EQ(Eweadn::iface(0x4405), nullptr);
    EXPECT_FALSE(Eweadn::isPresent(0x4405));
    auto right = hid->add({.vendorId = 0x1CA6,
                           .productId = 0x4405,
                           .product = "meta 60 kb",
                           .usagePage = 0xFFB0,
                           .usage = 1});
    ASSERT_NE(Eweadn::iface(0x4405), nullptr);
    EXPECT_EQ(Eweadn::iface(0x4405), right->ref());
    // The name is compared in capitals and without spaces, so "meta 60 kb" is recognised, and
    // extra letters behind the model name do no harm.
    EXPECT_EQ(Eweadn::normName(right->ref()), "META60KB");

    auto bare = hid->add({.vendorId = 0x1CA6,
                          .productId = 0x300B,
                          .usagePage = 0xFFB0,
                          .usage = 1,
                          .missing = {platform::HidProperty::product}});
    // An interface that reports no product name is accepted; only a name that says something else
    // is refused.
    EXPECT_EQ(Eweadn::iface(0x300B), bare->ref());

    // A colour-table board answers on either page, 0xFFB0 first, any usage.
    auto low = hid->add({.vendorId = 0x1CA6, .productId = 0x1C2B, .usagePage = 0xFF80, .usage = 2});
    EXPECT_EQ(Eweadn::iface(0x1C2B), low->ref());
    auto high =
        hid->add({.vendorId = 0x1CA6, .productId = 0x1C2B, .usagePage = 0xFFB0, .usage = 7});
    // The 0xFFB0 interface was added later and still wins, so the page decides and not the order
    // in which interfaces were found.
    EXPECT_EQ(Eweadn::iface(0x1C2B), high->ref());

    // GALAXY 600 sits under its own vendor; an unknown pid under 0x1CA6.
    hid->add({.vendorId = 0x1CA6,
              .productId = 0x2904,
              .product = "GALAXY",
              .usagePage = 0xFFB0,
              .usage = 1});
    // Product id and name fit, but the row demands vendor 0x38A6, so this one does not count.
    EXPECT_EQ(Eweadn::iface(0x2904), nullptr);
    auto unknown = hid->add({.vendorId = 0x1CA6, .productId = 0x7777, .usagePage = 0xFF80});
    EXPECT_EQ(Eweadn::iface(0x7777), unknown->ref());
}

TEST(EweadnCatalogue, OneBoardPerModelRowInTableOrder) {
    struct Want {
        const char* id;
        const char* title;
        int vid, pid;
    };
    // The order is part of the check, because the boards are compared by position. The two DK63 V2
    // entries share a title and can be told apart only by id and product id.
    const std::vector<Want> want = {
        {"dk68", "DK68 Star", 0x1CA6, 0x1C2B},
        {"dk63", "DK63", 0x1CA6, 0x5E01},
        {"dk63v2", "DK63 V2", 0x1CA6, 0x1C4D},
        {"dk63v2d", "DK63 V2", 0x1CA6, 0x1C49},
        {"su66", "SU66 MAX", 0x1CA6, 0x3009},
        {"smart875he", "SMART875 HE", 0x1CA6, 0x1C04},
        {"mg75max", "MG75 MAX", 0x1CA6, 0x0529},
        {"meta60", "META60", 0x1CA6, 0x4405},
        {"ae64pro", "AE64 Pro", 0x1CA6, 0x300A},
        {"chase80rtpro", "Chase80 RT Pro", 0x1CA6, 0x1E04},
        {"ae61pro", "AE61 Pro", 0x1CA6, 0x300B},
        {"ae64max", "AE64 MAX", 0x1CA6, 0x300D},
        {"galaxy600", "GALAXY 600 · 测试", 0x38A6, 0x2904},
        {"nexus61aura", "YODALL Nexus 61 Aura · 测试", 0x1CA6, 0x6A05},
    };
    const auto& boards = catalog::eweadn();
    // Stops here on a different size, since the loop below indexes both lists together.
    ASSERT_EQ(boards.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        const Board& b = *boards[i];
        EXPECT_EQ(b.id, want[i].id);
        EXPECT_EQ(b.title, want[i].title);
        EXPECT_EQ(b.vid, want[i].vid) << b.id;
        EXPECT_EQ(b.pid, want[i].pid) << b.id;
        EXPECT_EQ(b.nkroID, -1);
        // The id goes into the prefix, so two boards with the same id would share one prefix.
        EXPECT_EQ(b.prefix, "lights." + b.id + ".");
        // The full grid of 6 x 21, not the number of keys the board has.
        EXPECT_EQ(b.leds, 126);
        EXPECT_EQ(b.baseKeys, Eweadn::load(Eweadn::model(b.pid)->map).keys) << b.id;
        // With nothing attached the board is absent and its link opens nothing.
        EXPECT_FALSE(b.isPresent());
        const auto link = b.makeLink();
        ASSERT_NE(link, nullptr);
        // With no device present, send must report failure instead of claiming that a frame was
        // shown.
        EXPECT_FALSE(link->send(Frame(kFrameBytes, 9)));
    }
    EXPECT_EQ(&catalog::eweadn(), &boards);  // built once
}

// Every model's key map: loads, lies on the 6 x 21 LED grid (row by row, left
// to right), and has the slots the model's facts name.
TEST(EweadnKeyMaps, EveryMapLoadsAndFollowsTheLedGrid) {
    for (const Eweadn::Model& m : Eweadn::models()) {
        SCOPED_TRACE(m.map);
        const auto [keys, extra] = Eweadn::load(m.map);
        // With no keys the comparisons below would have nothing to check and would pass.
        ASSERT_FALSE(keys.empty());
        std::set<int64_t> used;
        for (const KeySlot& k : keys) {
            EXPECT_GE(k.slot, 0);
            EXPECT_LT(k.slot, 126) << k.name;  // the board's LED count
            used.insert(k.slot);
        }
        // A set keeps a repeated slot once, so it is smaller than the key list as soon as two keys
        // claim the same LED.
        EXPECT_EQ(used.size(), keys.size()) << "a slot repeats";
        // Rows: a key lower on the board sits in a later LED row; within a
        // row, a key further right has a later column.
        for (const KeySlot& a : keys) {
            // Each pair comes up in both orders, so it is enough to check the case where a is the
            // higher key, or the left one.
            for (const KeySlot& b : keys) {
                // The positions are floating-point, so rows are told apart with a small tolerance;
                // keys of one row must not be taken for two rows by a rounding difference.
                if (a.rect.y + 1e-9 < b.rect.y) {
                    EXPECT_LT(a.slot / 21, b.slot / 21) << a.name << " " << b.name;
                }
                if (std::abs(a.rect.y - b.rect.y) < 1e-9) {
                    EXPECT_EQ(a.slot / 21, b.slot / 21) << a.name << " " << b.name;
                    if (a.rect.x < b.rect.x) {
                        EXPECT_LT(a.slot % 21, b.slot % 21) << a.name << " " << b.name;
                    }
                }
            }
        }
        for (const auto& [led, owner] : extra) {
            // An extra LED is lit along with an owner key. It must have no key of its own, and the
            // owner must be a key that exists in the map.
            EXPECT_EQ(used.count(led), 0u) << "extra LED " << led << " has a key";
            EXPECT_EQ(used.count(owner), 1u) << "extra owner " << owner;
            EXPECT_LT(led, 126);
        }
    }
}

// Lets a test ask for an LED by the key's name. Of two keys with the same name only the first can
// be found this way.
std::map<std::string, int64_t> slotByName(const KeySlots& keys) {
    std::map<std::string, int64_t> out;
    for (const KeySlot& k : keys) out.emplace(k.name, k.slot);  // the first wins
    return out;
}

// Pins single LEDs by number. A slot is row * 21 + column, so Esc at 21 is row 1, column 0; Space
// at 111 is row 5, column 6; and Up at 97 is row 4, column 13.
TEST(EweadnKeyMaps, ModelsWithKnownLedsHaveThem) {
    struct Fact {
        const char* map;
        size_t count;
        std::map<std::string, int64_t> leds;
    };
    const std::vector<Fact> facts = {
        {"ae64pro_map", 64, {{"Esc", 21}, {"Space", 111}, {"Fn", 115}, {"Up", 97}, {"Delete", 98}}},
        {"ae61pro_map",
         61,
         {{"Esc", 21}, {"Space", 111}, {"Fn", 116}, {"Left", 117}, {"Right", 118}}},
        {"nexus61aura_map",
         61,
         {{"Esc", 21}, {"Space", 111}, {"Enter", 76}, {"Menu", 116}, {"Fn", 118}}},
        {"meta60_map", 61, {{"Esc", 21}, {"Space", 111}, {"Enter", 76}, {"Fn", 118}}},
        {"mg75max_map", 81, {{"Esc", 0}, {"PgDn", 3 * 21 + 14}}},
    };
    for (const Fact& f : facts) {
        SCOPED_TRACE(f.map);
        const auto keys = Eweadn::load(f.map).keys;
        EXPECT_EQ(keys.size(), f.count);
        const auto byName = slotByName(keys);
        for (const auto& [name, slot] : f.leds) {
            // Has to be an assertion that stops the test, because at() throws for a name that is
            // missing.
            ASSERT_EQ(byName.count(name), 1u) << name;
            EXPECT_EQ(byName.at(name), slot) << name;
        }
    }
    // This board has Left and Right on keys of their own, as listed above, but no Up.
    EXPECT_EQ(slotByName(Eweadn::load("ae61pro_map").keys).count("Up"), 0u);
    for (const KeySlot& k : Eweadn::load("mg75max_map").keys) {
        if (k.name == "Fn") {
            EXPECT_EQ(k.code, 0);
        }
    }
}

}  // namespace
}  // namespace ovik
