// The board model's own catalogue entries: the K99 V3 in its two
// connections, the F98 Pro V3 on its cable and the two MIX 87 versions.
#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "app/board_list.h"
#include "boards/extra_link.h"
#include "boards/key_map.h"
#include "boards/side_bar.h"
#include "drivers/feature/258a_catalog.h"
#include "drivers/feature/f87pro_link.h"
#include "drivers/k99/k99_catalog.h"
#include "drivers/k99/k99_link.h"
#include "drivers/k99/sim/sim_k99.h"
#include "drivers/sonix/f98_wired_link.h"
#include "drivers/sonix/sonix_catalog.h"
#include "platform/files/settings.h"
#include "platform/threads/clock.h"
#include "platform/hid/sim_hid.h"

namespace ovik {
namespace {

using platform::FakeClock;
using platform::ScopedHidService;
using platform::SimHid;
using Entry = std::function<const std::shared_ptr<const Board>&()>;

// Tells LinksAreTheDriversOfTheTable which concrete class a row's link must cast to. extraK99
// stands for two layers, an ExtraLink with a K99Link inside it, so both get checked.
enum class LinkKind { k99, extraK99, f98Wired, f87pro };

// What the tests expect of one catalogue entry. The same rows feed the field, key map and link
// tests, so a new row is covered by all three at once.
struct Row {
    // Held as a function rather than as a board, so that a test can call it twice and compare the
    // two results.
    Entry entry;
    const char* id;
    const char* title;
    int vid, pid, nkro;
    const char* prefix;
    int64_t leds;
    // When true, the board's bar must equal SideBar::k99Fw built from the K99 key map; when false,
    // the board must have no bar at all.
    bool side;
    LinkKind link;
    // Null skips the comparison of key maps, as in the f87pro row. The size and slot checks of
    // KeyMapsLoadAndStayInsideTheLedCount still run for such a row.
    const KeySlots& (*keys)();
};

// The table is a function-local static, so it is built at the first call and shared by the tests.
// The two K99 rows have the same prefix and key map and differ in id, title and product id; the
// two MIX 87 rows share title and key map but not their ids or prefix.
const std::vector<Row>& rows() {
    static const std::vector<Row> r = {
        {catalog::k99, "k99", "K99 V3 · 2.4G", 0x3837, 0x3033, 1, "lights.", 128, true,
         LinkKind::k99, KeyMap::k99},
        {catalog::k99wired, "k99wired", "K99 V3 · 有线", 0x3837, 0x2020, 1, "lights.", 128, true,
         LinkKind::k99, KeyMap::k99},
        {catalog::f98wired, "f98wired", "F98Pro V3", 0x0C45, 0x800A, 1, "lights.f98wired.", 128,
         false, LinkKind::f98Wired, KeyMap::f98},
        {catalog::mix87, "mix87", "MIX 87", 0x3837, 0x300D, 1, "lights.mix87.", 128, false,
         LinkKind::extraK99, KeyMap::mix87},
        {catalog::mix87v1, "mix87v1", "MIX 87", 0x41E4, 0x2122, 1, "lights.mix87v1.", 128, false,
         LinkKind::extraK99, KeyMap::mix87},
        {catalog::f87pro, "f87pro", "F87 Pro", 0x258A, 0x010C, -1, "lights.f87pro.", 126, false,
         LinkKind::f87pro, nullptr},
    };
    return r;
}

TEST(CoreCatalog, EntriesMatchTheirTable) {
    for (const Row& row : rows()) {
        SCOPED_TRACE(row.id);
        const auto& b = row.entry();
        ASSERT_NE(b, nullptr);
        // Comparing shared pointers compares addresses, so a second board with equal fields would
        // still fail here.
        EXPECT_EQ(row.entry(), b) << "built once";
        EXPECT_EQ(b->id, row.id);
        EXPECT_EQ(b->title, row.title);
        EXPECT_EQ(b->vid, row.vid);
        EXPECT_EQ(b->pid, row.pid);
        EXPECT_EQ(b->nkroID, row.nkro);
        EXPECT_EQ(b->prefix, row.prefix);
        EXPECT_EQ(b->leds, row.leds);
        EXPECT_FALSE(b->product.has_value());
        EXPECT_FALSE(b->productLike.has_value());
        EXPECT_FALSE(b->mono);
        EXPECT_TRUE(b->strips.empty());
        // A row without a key map function makes no claim about which map the board uses.
        if (row.keys) {
            EXPECT_EQ(b->baseKeys, row.keys());
        }
        EXPECT_EQ(b->side.has_value(), row.side);
        if (row.side) {
            EXPECT_EQ(*b->side, SideBar::k99Fw(KeyMap::k99()));
        }
    }
}

// Checks the bounds that let a slot be used as an index into a frame: not negative, below the
// board's LED count and below the player's slot count. Two keys on one slot would overwrite each
// other's colour, so slots must also be unique within a board.
TEST(CoreCatalog, KeyMapsLoadAndStayInsideTheLedCount) {
    for (const Row& row : rows()) {
        SCOPED_TRACE(row.id);
        const auto& b = row.entry();
        // An empty map would pass the loop below without a single check, so the size is asserted
        // first.
        ASSERT_GE(b->baseKeys.size(), 60u) << "the key map did not load";
        std::set<int64_t> used;
        for (const KeySlot& k : b->baseKeys) {
            EXPECT_GE(k.slot, 0) << k.name;
            EXPECT_LT(k.slot, b->leds) << k.name;
            EXPECT_LT(k.slot, KeyMap::slotCount) << k.name << ": beyond the player's frame";
            // insert reports false in second when the slot is already in the set, which names the
            // later of the two keys in the failure.
            EXPECT_TRUE(used.insert(k.slot).second) << k.name << " shares its LED";
            EXPECT_GT(k.rect.w, 0) << k.name;
        }
    }
    // The K99 bar starts where the keys end.
    for (const KeySlot& k : catalog::k99()->baseKeys)
        EXPECT_LT(k.slot, catalog::k99()->side->start);
    // Each pair gives an LED and the slot whose colour it repeats. The LED has to exist on the
    // board and the slot has to be a usable index.
    for (const auto& [led, slot] : KeyMap::mix87Extra()) {
        EXPECT_LT(led, catalog::mix87()->leds);
        EXPECT_GE(slot, 0);
    }
    // Guards the loop above, which would check nothing on an empty map.
    EXPECT_FALSE(KeyMap::mix87Extra().empty());
}

// Builds a link from each entry and looks inside it with dynamic_cast, which gives null for
// another class; the asserts then stop the test before the pointer is used. No keyboard is plugged
// in while the rows are checked, so making a link must work without one.
TEST(CoreCatalog, LinksAreTheDriversOfTheTable) {
    FakeClock clock;
    auto hid = SimHid::create(clock);
    ScopedHidService use{hid};
    for (const Row& row : rows()) {
        SCOPED_TRACE(row.id);
        const auto& b = row.entry();
        auto link = b->makeLink();
        ASSERT_NE(link, nullptr);
        // The first link is still held at this point, so a second one cannot reuse its address,
        // and unequal pointers prove that a new object was made.
        EXPECT_NE(b->makeLink(), link) << "a new link at every call";
        switch (row.link) {
            case LinkKind::k99: {
                auto* k = dynamic_cast<K99Link*>(link.get());
                ASSERT_NE(k, nullptr);
                EXPECT_EQ(k->options().vid, row.vid);
                EXPECT_EQ(k->options().pid, row.pid);
                EXPECT_EQ(k->options().tag, row.id);
                EXPECT_TRUE(k->hasDither());
                EXPECT_FALSE(k->options().like.has_value());
                break;
            }
            case LinkKind::extraK99: {
                auto* e = dynamic_cast<ExtraLink*>(link.get());
                ASSERT_NE(e, nullptr);
                // The outer link holds the LED pairs and the inner K99Link carries the row's ids
                // and tag, so a mix-up of the two MIX 87 rows shows in the checks that follow.
                EXPECT_EQ(e->extra, ExtraLink::Pairs(KeyMap::mix87Extra().begin(),
                                                     KeyMap::mix87Extra().end()));
                auto* k = dynamic_cast<K99Link*>(e->inner.get());
                ASSERT_NE(k, nullptr);
                EXPECT_EQ(k->options().vid, row.vid);
                EXPECT_EQ(k->options().pid, row.pid);
                EXPECT_EQ(k->options().tag, row.id);
                // Without call brackets this asks whether a yield function is set at all. The MIX
                // links have none, so they do not step aside for another connection.
                EXPECT_FALSE(k->options().yield);
                EXPECT_FALSE(k->options().like.has_value());
                EXPECT_FALSE(k->options().unlike.has_value());
                EXPECT_FALSE(k->hasDither());
                break;
            }
            case LinkKind::f98Wired: {
                auto* f = dynamic_cast<F98WiredLink*>(link.get());
                ASSERT_NE(f, nullptr);
                const auto& o = f->options();
                EXPECT_EQ(o.tag, "f98wired");
                EXPECT_EQ(o.countAt, 9);
                EXPECT_FALSE(o.readyAt4);
                EXPECT_TRUE(o.waitReady);
                EXPECT_FALSE(o.allLights);
                EXPECT_FALSE(o.find);
                EXPECT_EQ(o.keys, KeyMap::f98());
                EXPECT_EQ(o.matching.vendorId, 0x0C45u);
                EXPECT_EQ(o.matching.productId, 0x800Au);
                break;
            }
            case LinkKind::f87pro:
                EXPECT_NE(dynamic_cast<F87ProLink*>(link.get()), nullptr);
                break;
        }
    }
    // The receiver link steps aside for the cable and leaves the G87 V2
    // receiver alone; the cable link does neither.
    auto rx = std::dynamic_pointer_cast<K99Link>(catalog::k99()->makeLink());
    ASSERT_NE(rx, nullptr);
    // First checks that a function is set, since calling an empty std::function throws. The calls
    // further down then ask it for its answer.
    ASSERT_TRUE(rx->options().yield);
    EXPECT_EQ(rx->options().unlike, "G87 V2");
    EXPECT_TRUE(rx->receiver());
    // The function is called directly here, past the link's own two-second interval between
    // questions. The answer therefore turns from false to true as soon as the simulated cable
    // keyboard exists, with no clock advance.
    EXPECT_FALSE(rx->options().yield());
    sim::SimK99 cable(*hid, sim::SimK99::cableProfile());
    EXPECT_TRUE(rx->options().yield());
    auto wired = std::dynamic_pointer_cast<K99Link>(catalog::k99wired()->makeLink());
    EXPECT_FALSE(wired->options().yield);
    EXPECT_FALSE(wired->options().unlike.has_value());
    EXPECT_FALSE(wired->receiver());
}

// The two K99 connections must count as one keyboard whichever side is asked. The MIX 87 versions
// show that an equal title and key map are not enough, and the last line that two cable entries
// are not paired just for being wired.
TEST(CoreCatalog, SameKeyboardPairs) {
    EXPECT_TRUE(catalog::k99()->sameKeyboard(*catalog::k99wired()));
    EXPECT_TRUE(catalog::k99wired()->sameKeyboard(*catalog::k99()));
    EXPECT_FALSE(catalog::mix87()->sameKeyboard(*catalog::mix87v1()));
    EXPECT_FALSE(catalog::mix87()->sameKeyboard(*catalog::k99()));
    EXPECT_FALSE(catalog::f98wired()->sameKeyboard(*catalog::k99wired()));
}

// Starts each test with an empty simulated bus. Members are destroyed in reverse order, so the
// scoped service goes before the bus it was given, and the bus before the clock it was created
// with.
class CoreCatalogPresence : public testing::Test {
  protected:
    FakeClock clock;
    std::shared_ptr<SimHid> hid = SimHid::create(clock);
    ScopedHidService use{hid};
};

TEST_F(CoreCatalogPresence, TheReceiverEntryStepsAsideWhileTheCableIsIn) {
    EXPECT_FALSE(catalog::k99()->isPresent());
    EXPECT_FALSE(catalog::k99wired()->isPresent());

    // Creating the simulated keyboard also plugs it in, so the order of these declarations is the
    // order in which the user connects things.
    sim::SimK99 rx(*hid, sim::SimK99::receiverProfile());
    EXPECT_TRUE(catalog::k99()->isPresent());
    EXPECT_FALSE(catalog::k99wired()->isPresent());

    sim::SimK99 cable(*hid, sim::SimK99::cableProfile());
    EXPECT_FALSE(catalog::k99()->isPresent()) << "the receiver is plugged, but so is the cable";
    EXPECT_TRUE(catalog::k99wired()->isPresent());

    // Presence is worked out at each call and not remembered, so pulling the cable brings the
    // receiver entry back at once.
    cable.device()->unplug();
    EXPECT_TRUE(catalog::k99()->isPresent());
}

TEST_F(CoreCatalogPresence, TheG87V2ReceiverIsNotTheK99) {
    auto profile = sim::SimK99::receiverProfile();
    // Only the product name differs from the K99 receiver's profile, so nothing but the name can
    // turn the device away. The lower case also shows that the match with "G87 V2" ignores case.
    profile.product = "MCHOSE g87 v2 2.4G";
    sim::SimK99 g87(*hid, profile);
    EXPECT_FALSE(catalog::k99()->isPresent());
}

TEST_F(CoreCatalogPresence, MixEntriesLookForTheirOwnIdsOnAnyInterface) {
    EXPECT_FALSE(catalog::mix87()->isPresent());
    EXPECT_FALSE(catalog::mix87v1()->isPresent());
    // A consumer-control interface with an unrelated name is enough, because the MIX entries go by
    // vendor and product id alone. The other version, which has the same title, must stay absent.
    auto dev = hid->add({.vendorId = 0x41E4,
                         .productId = 0x2122,
                         .product = "anything",
                         .usagePage = 0x0C,
                         .usage = 1});
    EXPECT_FALSE(catalog::mix87()->isPresent());
    EXPECT_TRUE(catalog::mix87v1()->isPresent());
    hid->add({.vendorId = 0x3837, .productId = 0x300D, .usagePage = 1, .usage = 6});
    EXPECT_TRUE(catalog::mix87()->isPresent());
}

// Plugs in two interfaces with the same ids and name, one after the other. Only the second, on
// usage page 0xFF13, may make the entry present, so a match by ids alone would fail at the first
// check.
TEST_F(CoreCatalogPresence, F98NeedsItsOwnLightingInterface) {
    // The right ids on another usage page are not the lighting interface.
    hid->add({.vendorId = 0x0C45,
              .productId = 0x800A,
              .product = "AULA-F98Pro V3",
              .usagePage = 1,
              .usage = 6});
    EXPECT_FALSE(catalog::f98wired()->isPresent());
    hid->add({.vendorId = 0x0C45,
              .productId = 0x800A,
              .product = "AULA-F98Pro V3",
              .usagePage = 0xFF13,
              .usage = 1,
              .maxFeatureReportSize = 64});
    EXPECT_TRUE(catalog::f98wired()->isPresent());
}

TEST_F(CoreCatalogPresence, MixLinkLightsTheLedsWithoutAKeyFromTheirKeys) {
    for (const auto& b : {catalog::mix87(), catalog::mix87v1()}) {
        SCOPED_TRACE(b->id);
        auto profile = sim::SimK99::cableProfile();
        // The cable profile is given the board's own ids, so that the simulated K99 answers to the
        // MIX link and decodes its reports.
        profile.vid = uint32_t(b->vid);
        profile.pid = uint32_t(b->pid);
        profile.product = "MIX 87";
        sim::SimK99 kb(*hid, profile);
        auto link = b->makeLink();
        Frame f(kFrameBytes, 0);
        for (const KeySlot& k : b->keys) {
            // Gives every key slot its own colour: slot 10 becomes 11, 190, 20. The first channel
            // is never zero for slots up to 127, so an LED that was left dark cannot pass for a
            // copied one.
            f[size_t(k.slot) * 3] = uint8_t(k.slot + 1);
            f[size_t(k.slot) * 3 + 1] = uint8_t(200 - k.slot);
            f[size_t(k.slot) * 3 + 2] = uint8_t(k.slot * 2);
        }
        ASSERT_TRUE(link->send(f));
        const auto shown = kb.shown(0xDD, kFrameBytes);
        for (const auto& [led, slot] : KeyMap::mix87Extra()) {
            for (size_t c = 0; c < 3; ++c) {
                EXPECT_EQ(shown[size_t(led) * 3 + c], f[size_t(slot) * 3 + c])
                    << "LED " << led << " shows slot " << slot;
            }
        }
        // The copies must not disturb the keys: each key LED still shows its own slot's first
        // channel.
        for (const KeySlot& k : b->keys) {
            EXPECT_EQ(shown[size_t(k.slot) * 3], f[size_t(k.slot) * 3]) << k.name;
        }
        kb.device()->unplug();
    }
}

TEST(CoreCatalogOrder, TheModelsOwnEntriesLeadTheListAndMixStandsAfterSg75) {
    const auto boards = lightBoards();
    ASSERT_GE(boards.size(), 5u);
    EXPECT_EQ(boards[0]->id, "k99");
    EXPECT_EQ(boards[1]->id, "k99wired");
    EXPECT_EQ(boards[2]->id, "f98wired");
    EXPECT_EQ(boards[3]->id, "nova75");
    // Returns the position in the list, or -1 for an id that is not there. With sg75 asserted
    // present, the comparisons below also prove the others present: mix87 must lie above a
    // position of at least 0, and cmk87 and ilovbee-b75 above mix87v1.
    auto at = [&](const std::string& id) {
        for (size_t i = 0; i < boards.size(); ++i) {
            if (boards[i]->id == id) return int(i);
        }
        return -1;
    };
    ASSERT_NE(at("sg75"), -1);
    // After the SG75 and the other families' boards that follow it, before
    // the CMK87 and the B75.
    EXPECT_GT(at("mix87"), at("sg75"));
    EXPECT_EQ(at("mix87v1"), at("mix87") + 1);
    EXPECT_LT(at("mix87v1"), at("cmk87"));
    EXPECT_LT(at("mix87v1"), at("ilovbee-b75"));
    std::set<std::string> ids;
    for (const auto& b : boards) EXPECT_TRUE(ids.insert(b->id).second) << b->id << " twice";
}

// The stepped-colour card's switch on the K99 V3's page reads and writes the
// firmware step its dither assumes: 7 when on, 1 (no dither) when off; a
// step never stored reads as off. The other boards offer no such card.
TEST(CoreCatalog, TheK99sDitherSwitchSetsTheFirmwareStep) {
    auto& s = platform::settings();
    // Both connections are tried against the same settings key, since they are one keyboard with
    // one firmware step.
    for (const Entry& entry : {Entry{catalog::k99}, Entry{catalog::k99wired}}) {
        const auto& b = entry();
        ASSERT_TRUE(b->dither) << b->id;
        // Clears what the previous round stored, so that the state before the first use is tested
        // for both entries.
        s.remove("lights.k99.ditherStep");
        EXPECT_FALSE(b->dither->on()) << b->id;
        b->dither->set(true);
        EXPECT_EQ(s.integer("lights.k99.ditherStep", 0), 7) << b->id;
        EXPECT_TRUE(b->dither->on()) << b->id;
        b->dither->set(false);
        EXPECT_EQ(s.integer("lights.k99.ditherStep", 0), 1) << b->id;
        EXPECT_FALSE(b->dither->on()) << b->id;
        // A step other than the switch's own 7 also reads as on; 2 is the smallest step at which
        // the dither works.
        s.set("lights.k99.ditherStep", int64_t{2});
        EXPECT_TRUE(b->dither->on()) << b->id;
    }
    // Settings outlive the test, so the key is removed for those that run later.
    s.remove("lights.k99.ditherStep");
    EXPECT_FALSE(catalog::f98wired()->dither);
    EXPECT_FALSE(catalog::mix87()->dither);
}

}  // namespace
}  // namespace ovik
