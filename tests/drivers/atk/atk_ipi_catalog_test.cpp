// The ATK and IPI catalogue entries against their model tables, their key
// maps against the keyboards' LED layouts, their places in the catalogue and
// the simulated devices that stand in for each of them.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "app/board_list.h"
#include "boards/unit_key_map.h"
#include "drivers/atk/atk_catalog.h"
#include "drivers/atk/edge63_link.h"
#include "drivers/atk/sim/sim_atk.h"
#include "drivers/eweadn/eweadn_catalog.h"
#include "drivers/ipi/ipi_catalog.h"
#include "drivers/ipi/ipi_link.h"
#include "drivers/ipi/k98pro_link.h"
#include "drivers/ipi/sim/sim_ipi.h"
#include "platform/threads/clock.h"
#include "platform/hid/sim_hid.h"
#include "sim/sim_board.h"

namespace ovik {
namespace {

using platform::FakeClock;
using platform::ScopedHidService;
using platform::SimHid;
using BoardRef = std::shared_ptr<const Board>;

// What one ATK model and its boards should hold, written out separately from the model table so
// that an unintended change there fails. The two pointers refer to the catalogue's own objects. An
// empty rowLens stands for a model that sets no row lengths, where each row is cols wide.
struct AtkRow {
    const AtkModel* m;
    const std::vector<BoardRef>* boards;
    const char* tag;
    const char* title;
    int cols, leds;
    std::vector<int> pids;
    const char* map;
    uint8_t cmd;
    std::vector<int> rowLens;
    bool boost;
    int minVersion;
};

// The LED counts are full grids: 14 * 5 = 70, 15 * 6 = 90, 14 * 10 = 140 and 17 * 6 = 102. For the
// FUZZY 60 V2 the row lengths then cut the 140 down to 134 LEDs really carried. The order of the
// product ids matters, since the first one gets the short board id.
std::vector<AtkRow> atkRows() {
    return {
        {&Atk::edge63(),
         &catalog::edge63(),
         "edge63",
         "Edge 63HE",
         14,
         70,
         {0x113B, 0x113C, 0x113D, 0x1168, 0x1169, 0x116A, 0x12B5, 0x135F},
         "edge63_map",
         0x1D,
         {},
         false,
         0},
        {&Atk::rs7v2(),
         &catalog::rs7v2(),
         "rs7v2",
         "RS7 V2",
         15,
         90,
         {0x1174, 0x11AD, 0x11AF, 0x11DF, 0x11DA, 0x11BA, 0x11A8, 0x1220, 0x1339, 0x1257, 0x1336,
          0x1258, 0x1318, 0x1221, 0x122B, 0x1295, 0x1335, 0x1197, 0x1198, 0x11AE, 0x11B0},
         "rs7v2_map",
         0x1D,
         {},
         false,
         0},
        {&Atk::fuzzy60v2(),
         &catalog::fuzzy60v2(),
         "fuzzy60v2",
         "FUZZY 60 V2",
         14,
         140,
         {0x1267, 0x125D},
         "fuzzy60v2_map",
         0x20,
         {14, 14, 14, 14, 13, 13, 12, 12, 14, 14},
         true,
         0},
        {&Atk::hex80(),
         &catalog::hex80(),
         "hex80",
         "ATK x QK Hex80",
         17,
         102,
         {0x1176, 0x1177, 0x1250},
         "hex80_map",
         0x1D,
         {},
         false,
         110},
    };
}

TEST(AtkCatalogue, ModelRowsAndOneBoardPerProductId) {
    for (const AtkRow& r : atkRows()) {
        SCOPED_TRACE(r.tag);
        const AtkModel& m = *r.m;
        EXPECT_EQ(m.tag, r.tag);
        EXPECT_EQ(m.title, r.title);
        EXPECT_EQ(m.cols, r.cols);
        EXPECT_EQ(m.leds, r.leds);
        EXPECT_EQ(m.pids, r.pids);
        EXPECT_EQ(m.map, r.map);
        EXPECT_EQ(m.cmd, r.cmd);
        EXPECT_EQ(m.rowLens.value_or(std::vector<int>{}), r.rowLens);
        EXPECT_EQ(m.boost, r.boost);
        EXPECT_EQ(m.minVersion, r.minVersion);
        ASSERT_FALSE(m.keys().empty());

        // The loop indexes the boards by product id position, so a differing count has to stop the
        // test here.
        ASSERT_EQ(r.boards->size(), r.pids.size());
        for (size_t i = 0; i < r.pids.size(); ++i) {
            const Board& b = *(*r.boards)[i];
            char id[32];
            // The first product id keeps the bare tag and the others add four lower-case hex
            // digits, so 0x11AD gives rs7v2-11ad. With the plain "%s" format the extra argument is
            // simply ignored, as printf allows.
            std::snprintf(id, sizeof id, i == 0 ? "%s" : "%s-%04x", r.tag, unsigned(r.pids[i]));
            EXPECT_EQ(b.id, id);
            EXPECT_EQ(b.title, r.title);
            EXPECT_EQ(b.vid, 0x373B);
            EXPECT_EQ(b.pid, r.pids[i]);
            EXPECT_EQ(b.nkroID, -1);
            // The prefix is built from the tag and not from the board id, so all product ids of a
            // model share one prefix.
            EXPECT_EQ(b.prefix, std::string("lights.") + r.tag + ".");
            EXPECT_EQ(b.leds, r.leds);
            EXPECT_EQ(b.baseKeys, m.keys());
            EXPECT_FALSE(b.isPresent());
            // A link can be made while its keyboard is absent; it just starts unconnected. The
            // cast gives null for any other link class, hence the fatal check before the pointer
            // is used. That pointer borrows from link and is valid only within this pass.
            const auto link = b.makeLink();
            const auto* atk = dynamic_cast<const Edge63Link*>(link.get());
            ASSERT_NE(atk, nullptr);
            EXPECT_EQ(atk->model().tag, r.tag);
            EXPECT_EQ(atk->pid(), r.pids[i]);
            EXPECT_TRUE(atk->builtinExtra());
            EXPECT_FALSE(link->connected());
        }
    }
    // Literal ids, so that a mistake in the format used above cannot hide itself.
    EXPECT_EQ(catalog::rs7v2().front()->id, "rs7v2");
    EXPECT_EQ(catalog::rs7v2()[1]->id, "rs7v2-11ad");
    EXPECT_EQ(catalog::rs7v2().back()->id, "rs7v2-11b0");
    EXPECT_EQ(catalog::hex80()[2]->id, "hex80-1250");
}

TEST(AtkCatalogue, AModelWithoutItsMapIsStillListed) {
    // A copy, so the shared Edge 63HE model keeps its map and product ids for the other tests.
    AtkModel m = Atk::edge63();
    m.map = "no_such_map";
    m.pids = {0x1000};
    const auto boards = Atk::boards(m);
    ASSERT_EQ(boards.size(), 1u);
    EXPECT_TRUE(boards[0]->keys.empty());
    EXPECT_TRUE(m.extra().empty());
}

// Zero stays zero and 255 stays 255, so black and full brightness are unchanged while the values
// between are raised, 16 to 37 for example. The sort check makes sure that a brighter input never
// comes out darker than a dimmer one.
TEST(AtkCatalogue, BoostTableLiftsDarkValues) {
    const auto& lut = Atk::boostLUT();
    EXPECT_TRUE(std::is_sorted(lut.begin(), lut.end()));
    const std::pair<int, int> points[] = {{0, 0},     {1, 5},     {16, 37},  {64, 97},
                                          {128, 157}, {200, 215}, {255, 255}};
    for (auto [in, out] : points) EXPECT_EQ(lut[size_t(in)], out) << in;
}

TEST(AtkCatalogue, PresenceNeedsTheRawHidInterface) {
    FakeClock clock;
    auto hid = SimHid::create(clock);
    ScopedHidService use(hid);
    // The first keyboard has the right product id and lacks only the raw HID interface. It has to
    // be checked before the complete one joins the same service, because from then on 0x1176
    // counts as present.
    auto profile = sim::SimAtk::hex80();
    profile.rawHid = false;
    sim::SimAtk plain(*hid, profile);
    EXPECT_FALSE(Atk::isPresent(0x1176));
    sim::SimAtk raw(*hid, sim::SimAtk::hex80());
    EXPECT_TRUE(Atk::isPresent(0x1176));
    // 0x1177 is a Hex80 id as well, but presence is decided per product id, so only the board of
    // the connected one may appear.
    EXPECT_FALSE(Atk::isPresent(0x1177));
    EXPECT_TRUE(catalog::hex80()[0]->isPresent());
    EXPECT_FALSE(catalog::hex80()[1]->isPresent());
}

// The LEDs row `row` of a model carries.
int carried(const AtkModel& m, int row) {
    int len = m.cols;
    // A row beyond the end of the list carries nothing.
    if (m.rowLens) len = row < int(m.rowLens->size()) ? (*m.rowLens)[size_t(row)] : 0;
    // The last term is what remains of the LED count when the row starts. Row 6 of the FUZZY 60 V2
    // gives min(14, 12, 140 - 84) = 12. Row 5 of the Edge 63HE gives 70 - 70 = 0, and the outer
    // max keeps later rows from going negative.
    return std::max(0, std::min({m.cols, len, m.leds - row * m.cols}));
}

TEST(AtkCatalogue, KeyMapsSitOnLedsTheKeyboardIsSent) {
    for (const AtkRow& r : atkRows()) {
        SCOPED_TRACE(r.tag);
        const AtkModel& m = *r.m;
        std::set<int64_t> taken;
        // A slot is row * cols + column, and no two keys may share one. On the FUZZY 60 V2, slot
        // 83 is row 5, column 13; that row carries 13 LEDs, columns 0 to 12, so a key there would
        // fail.
        for (const KeySlot& k : m.keys()) {
            EXPECT_TRUE(taken.insert(k.slot).second) << k.name;
            EXPECT_GE(k.slot, 0);
            EXPECT_LT(k.slot % m.cols, carried(m, int(k.slot / m.cols))) << k.name;
            EXPECT_LT(k.slot, int64_t(kFrameSlots)) << k.name;  // the player fills it
        }
        // Extras pair an additional LED with the key slot that owns it. The LED must not be a
        // key's own, and the owner must be a key, which is why the set has to be complete before
        // this loop starts.
        for (const auto& [led, owner] : m.extra()) {
            EXPECT_FALSE(taken.count(led)) << led;
            EXPECT_LT(led % m.cols, carried(m, int(led / m.cols))) << led;
            EXPECT_TRUE(taken.count(owner)) << owner;
        }
    }
    // The FUZZY 60 V2: every LED it carries lights with a key or as an extra.
    const AtkModel& fuzzy = Atk::fuzzy60v2();
    // The row lengths add up to 4 * 14 + 2 * 13 + 2 * 12 + 2 * 14 = 134. Keys and extras were
    // shown above not to overlap, so their sizes can be added.
    size_t lit = fuzzy.keys().size() + fuzzy.extra().size();
    EXPECT_EQ(lit, 134u);
}

// The expected entry of one IPI board. All of them use the same link class, and the four flags are
// what it reports about the variant it drives.
struct IpiRow {
    const BoardRef* board;
    const char* id;
    const char* title;
    int pid;
    const KeySlots* keys;
    bool ipi, hero, a75, h84;
};

// Both HERO boards have product id 0x103E, so the id alone cannot tell them apart; the product
// name rules and finders tested below have to.
std::vector<IpiRow> ipiRows() {
    return {
        {&catalog::k98pro(), "k98pro", "K98 Pro", 0x10E5, &K98Pro::keys(), false, false, false,
         false},
        {&catalog::aurora65(), "aurora65", "极光65", 0x105C, &Aurora65::keys(), true, false, false,
         false},
        {&catalog::hero68he(), "hero68he", "HERO 68 HE", 0x103E, &Hero68::keys(), true, true, false,
         false},
        {&catalog::hero84he(), "hero84he", "HERO 84 HE", 0x103E, &Hero84::keys(), true, true, false,
         true},
        {&catalog::aurora75pp(), "aurora75pp", "极光75 PRO+", 0x10E0, &Aurora75pp::keys(), true,
         false, true, false},
    };
}

TEST(IpiCatalogue, EntriesAndTheirLinks) {
    for (const IpiRow& r : ipiRows()) {
        SCOPED_TRACE(r.id);
        const Board& b = **r.board;
        EXPECT_EQ(b.id, r.id);
        EXPECT_EQ(b.title, r.title);
        EXPECT_EQ(b.vid, 0x372E);
        EXPECT_EQ(b.pid, r.pid);
        EXPECT_EQ(b.nkroID, -1);
        EXPECT_EQ(b.prefix, std::string("lights.") + r.id + ".");
        EXPECT_EQ(b.leds, 104);
        ASSERT_FALSE(r.keys->empty());
        EXPECT_EQ(b.baseKeys, *r.keys);
        const auto link = b.makeLink();
        const auto* ipi = dynamic_cast<const K98ProLink*>(link.get());
        ASSERT_NE(ipi, nullptr);
        EXPECT_EQ(ipi->tag(), r.id);
        EXPECT_EQ(ipi->ipi(), r.ipi);
        EXPECT_EQ(ipi->hero(), r.hero);
        EXPECT_EQ(ipi->a75(), r.a75);
        EXPECT_EQ(ipi->h84(), r.h84);
        EXPECT_DOUBLE_EQ(link->frameInterval(), 0.03);
        // Key maps: distinct LED ids from 1, all inside the board's frame.
        std::set<int64_t> ids;
        for (const KeySlot& k : *r.keys) {
            EXPECT_TRUE(ids.insert(k.slot).second) << k.name;
            EXPECT_GE(k.slot, 1) << k.name;
            EXPECT_LT(k.slot, b.leds) << k.name;
        }
        // The link must know as many LED ids as the key map has distinct ones, so a key added to
        // the map alone would fail here.
        EXPECT_EQ(ipi->ids().size(), ids.size());
    }
    EXPECT_EQ(std::string(Hero68::tag), "hero68he");
    EXPECT_EQ(std::string(Aurora75pp::tag), "aurora75pp");
}

// Letter case does not matter, and "hero68 he" passes without the space before the number. Only
// the Aurora 65 is shown to accept a device with no name or an empty one; the HERO 68 and the
// Aurora 75 PRO+ refuse a missing name.
TEST(IpiCatalogue, ProductNameRules) {
    using Name = std::optional<std::string>;
    EXPECT_TRUE(Aurora65::nameOk(Name("Aurora 65")));
    EXPECT_TRUE(Aurora65::nameOk(std::nullopt));
    EXPECT_TRUE(Aurora65::nameOk(Name("")));
    EXPECT_FALSE(Aurora65::nameOk(Name("AURORA75")));
    EXPECT_TRUE(Hero68::nameOk(Name("hero68 he")));
    EXPECT_FALSE(Hero68::nameOk(Name("HERO 84 ")));
    EXPECT_FALSE(Hero68::nameOk(std::nullopt));
    EXPECT_TRUE(Hero84::nameOk(Name("HERO 84 HE")));
    EXPECT_TRUE(Aurora75pp::nameOk(Name("Aurora 75 Pro+")));
    EXPECT_FALSE(Aurora75pp::nameOk(std::nullopt));
}

TEST(IpiCatalogue, FindersTellTheBoardsApart) {
    FakeClock clock;
    auto hid = SimHid::create(clock);
    ScopedHidService use(hid);
    // Only a HERO 84 is connected. The HERO 68 finder sees the same product id and must still
    // return nothing, otherwise both boards would be listed for one keyboard.
    sim::SimIpi hero84(*hid, sim::SimIpi::hero84he());
    EXPECT_EQ(Hero84::iface(), hero84.device()->ref());
    EXPECT_EQ(Hero68::iface(), nullptr);
    EXPECT_FALSE(catalog::hero68he()->isPresent());
    EXPECT_TRUE(catalog::hero84he()->isPresent());

    // Three profiles, each changed in one property. An output report size of 65 is accepted for
    // the K98 Pro but rules out the Aurora 65, and the Aurora 75 PRO+ is not found without its
    // vendor interface. The earlier devices stay connected, so each finder must also pass over
    // them.
    auto wide = sim::SimIpi::k98pro();
    wide.maxOutputReportSize = 65;
    sim::SimIpi k98(*hid, wide);
    EXPECT_TRUE(K98Pro::isPresent());
    auto wideA65 = sim::SimIpi::aurora65();
    wideA65.maxOutputReportSize = 65;
    sim::SimIpi a65(*hid, wideA65);
    EXPECT_FALSE(Aurora65::isPresent());
    auto noVendor = sim::SimIpi::aurora75pp();
    noVendor.vendorIface = false;
    sim::SimIpi a75(*hid, noVendor);
    EXPECT_FALSE(Aurora75pp::isPresent());
}

// Uses ADD_FAILURE because the fatal gtest macros need a function that returns void. A missing id
// is recorded as a failure and the list's size is returned, an index no entry has.
size_t indexOf(const std::vector<BoardRef>& all, const std::string& id) {
    for (size_t i = 0; i < all.size(); ++i) {
        if (all[i]->id == id) return i;
    }
    ADD_FAILURE() << id << " is not in the catalogue";
    return all.size();
}

TEST(AtkIpiCatalogue, EntriesStandAtTheirPlacesInTheCatalogue) {
    const auto all = lightBoards();
    const size_t lt104 = indexOf(all, "langtu-lt104");
    const char* ipi[] = {"k98pro", "aurora65", "hero68he", "hero84he", "aurora75pp"};
    // The five have to follow the LT104 directly and in this order, from lt104 + 1 for the K98 Pro
    // to lt104 + 5 for the Aurora 75 PRO+.
    for (size_t i = 0; i < 5; ++i) EXPECT_EQ(indexOf(all, ipi[i]), lt104 + 1 + i) << ipi[i];
    // Other families' boards (the Aurora 65 NearLink edition) may stand
    // between the last IPI board and the F75.
    EXPECT_GT(indexOf(all, "aula-f75"), lt104 + 5);

    // Model order and product id order together give the expected order in the catalogue. The
    // total is 8 + 21 + 2 + 3 = 34.
    std::vector<std::string> atkIds;
    for (const auto* list :
         {&catalog::edge63(), &catalog::rs7v2(), &catalog::fuzzy60v2(), &catalog::hex80()}) {
        for (const auto& b : *list) atkIds.push_back(b->id);
    }
    ASSERT_EQ(atkIds.size(), 34u);
    const size_t first = indexOf(all, "edge63");
    // The group must be one unbroken run: the FUZZY 60 V2, for instance, starts at first + 29 and
    // the Hex80 at first + 31.
    for (size_t i = 0; i < atkIds.size(); ++i) EXPECT_EQ(all[first + i]->id, atkIds[i]);
    EXPECT_EQ(all[first + atkIds.size()]->id, "f87v2");
    // The Eweadn group stands right before them.
    EXPECT_EQ(all[first - 1]->id, catalog::eweadn().back()->id);
}

TEST(AtkIpiCatalogue, EverySimulatedBoardTakesAFrameFromItsCatalogueLink) {
    // Maps a board id to the family that simulates it. The values are pointers into what
    // simFamilies() returns, so that container has to outlive this loop.
    std::map<std::string, const sim::SimFamily*> simOf;
    for (const auto& f : sim::simFamilies()) {
        for (const auto& id : f.boardIds) simOf[id] = &f;
    }
    std::vector<BoardRef> boards;
    for (const auto* list :
         {&catalog::edge63(), &catalog::rs7v2(), &catalog::fuzzy60v2(), &catalog::hex80()}) {
        boards.insert(boards.end(), list->begin(), list->end());
    }
    for (const IpiRow& r : ipiRows()) boards.push_back(*r.board);

    for (const BoardRef& b : boards) {
        SCOPED_TRACE(b->id);
        // Checked before the lookup, since operator[] on a missing id would insert a null pointer
        // and the call through it would crash.
        ASSERT_TRUE(simOf.count(b->id));
        // Each board gets a fresh service, so a keyboard from an earlier pass cannot answer for
        // this one. That matters most for the two HERO boards with their shared product id.
        auto hid = SimHid::create();
        ScopedHidService use(hid);
        auto kb = simOf[b->id]->make(*hid, b->id);
        ASSERT_NE(kb, nullptr);
        EXPECT_TRUE(b->isPresent());
        const auto link = b->makeLink();
        // Full white suits every model here: the boost table used for the FUZZY 60 V2 maps 255 to
        // 255, so the colours can be compared without regard to the model.
        ASSERT_TRUE(link->send(Frame(kFrameBytes, 255)));
        EXPECT_EQ(kb->frames(), 1);
        const auto shown = kb->slotColors(size_t(b->leds));
        // Only slots with a key are compared, each over its three channels; other LEDs may show
        // anything.
        for (const KeySlot& k : b->keys) {
            for (int c = 0; c < 3; ++c) ASSERT_EQ(shown[size_t(k.slot * 3 + c)], 255) << k.name;
        }
        // Releasing the link must give the lighting back to the keyboard, not just end the frames.
        link->release();
        EXPECT_TRUE(kb->handedBack());
    }
}

}  // namespace
}  // namespace ovik
