// The EV catalogue entries: their rows, places in the board list, their
// controllers through EvModes, their links and their simulated stand-ins.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "app/board_list.h"
#include "boards/ev_modes.h"
#include "drivers/ev/ev_catalog.h"
#include "drivers/ev/ev_mode_link.h"
#include "drivers/ev/vgn98_link.h"
#include "platform/hid/sim_hid.h"
#include "platform/files/settings.h"
#include "sim/sim_board.h"

namespace ovik {
namespace {

using BoardRef = std::shared_ptr<const Board>;

// What one catalogue entry must hold. `board` is the catalogue function itself, so a test can call
// it twice and compare the results. `tag` belongs to the board's link and is often shorter than
// the id.
struct Row {
    std::function<BoardRef()> board;
    const char* id;
    const char* title;
    int vid, pid;
    const char* prefix;
    int64_t leds;
    const char* tag;
};

// Built on the first call and shared by the tests. Six of the eight rows have the same vendor and
// product id, and the two Z87 rows share title and prefix, so only the id and the tag tell all
// entries apart.
const std::vector<Row>& rows() {
    static const std::vector<Row> r = {
        {catalog::vgn98, "vgn98", "V98Pro", 0x320F, 0x5055, "lights.vgn98.", 105, "vgn98"},
        {catalog::vgn98v2, "vgn98v2", "V98Pro V2", 0x320F, 0x5055, "lights.vgn98v2.", 128,
         "vgn98v2"},
        {catalog::lio87, "geekelite-lio87", "Lio87", 0x320F, 0x5055, "lights.geekelite-lio87.", 87,
         "lio87"},
        {catalog::atkV75x, "atk-v75x", "V75X", 0x320F, 0x5055, "lights.atk-v75x.", 80, "v75x"},
        {catalog::atkZ87, "atk-z87", "ATK Z87", 0x373B, 0x1013, "lights.atk-z87.", 128, "z87"},
        {catalog::atkZ87v2, "atk-z87v2", "ATK Z87", 0x373B, 0x1012, "lights.atk-z87.", 128,
         "z87v2"},
        {catalog::rainy75, "wobkey-rainy75", "雨75", 0x320F, 0x5055, "lights.wobkey-rainy75.", 128,
         "rainy75"},
        {catalog::crush80, "wobkey-crush80", "Crush 80", 0x320F, 0x5055, "lights.wobkey-crush80.",
         128, "crush80"},
    };
    return r;
}

TEST(EvCatalogue, EntriesAsTabled) {
    for (const Row& r : rows()) {
        const BoardRef b = r.board();
        SCOPED_TRACE(r.id);
        EXPECT_EQ(b->id, r.id);
        EXPECT_EQ(b->title, r.title);
        EXPECT_EQ(b->vid, r.vid);
        EXPECT_EQ(b->pid, r.pid);
        EXPECT_EQ(b->nkroID, -1);
        EXPECT_EQ(b->prefix, r.prefix);
        EXPECT_EQ(b->leds, r.leds);
        ASSERT_FALSE(b->baseKeys.empty());
        // Slots count from 0, so the highest must stay below the LED count: with 87 LEDs the last
        // usable slot is 86.
        int64_t top = 0;
        for (const auto& k : b->baseKeys) top = std::max(top, k.slot);
        EXPECT_LT(top, b->leds) << "every key has an LED in the frame";
        EXPECT_EQ(r.board().get(), b.get()) << "built once";
        const auto link = std::dynamic_pointer_cast<Vgn98Link>(b->makeLink());
        ASSERT_TRUE(link);
        EXPECT_EQ(link->tag(), r.tag);
        // `link` is still held while the second one is made, so its address can't be reused, and
        // different pointers do mean separate links.
        EXPECT_NE(link, b->makeLink());
    }
    // The Rainy75's Caps Lock key sits on the LED its lamp lights.
    const auto& keys = catalog::rainy75()->baseKeys;
    const auto caps = std::find_if(keys.begin(), keys.end(),
                                   [](const KeySlot& k) { return k.name == "Caps Lock"; });
    ASSERT_NE(caps, keys.end());
    EXPECT_EQ(caps->slot, 45);
}

TEST(EvCatalogue, PlacesInTheBoardListAndCrushEightyStaysOut) {
    const auto boards = lightBoards();
    std::vector<std::string> ids;
    for (const auto& b : boards) ids.push_back(b->id);
    // Gives the position of an id, or the size of the list if the id isn't in it.
    const auto at = [&ids](const std::string& id) {
        return std::find(ids.begin(), ids.end(), id) - ids.begin();
    };
    const std::vector<std::string> order = {"rk-r87pro-rf",    "vgn98",         "vgn98v2",
                                            "geekelite-lio87", "atk-v75x",      "atk-z87",
                                            "atk-z87v2",       "wobkey-rainy75"};
    for (size_t i = 1; i < order.size(); ++i) {
        // A missing id would get the highest position and could pass for one in the right place,
        // so its presence is checked first. The first id needs no check of its own: if it were
        // missing, the comparison with the second would fail. Other boards may stand between
        // these.
        ASSERT_LT(at(order[i]), long(ids.size())) << order[i];
        EXPECT_LT(at(order[i - 1]), at(order[i])) << order[i];
    }
    // A position equal to the size means not listed, though the catalogue does have the entry.
    EXPECT_EQ(at("wobkey-crush80"), long(ids.size()));
}

TEST(EvCatalogue, ControllersAreReachedThroughEvModes) {
    (void)catalog::vgn98();
    EXPECT_EQ(EvModes::of("vgn98"), EvModes::of("vgn98"));
    EXPECT_EQ(EvModes::of("vgn98").get(), EvRegistry::v98().get());
    EXPECT_EQ(EvModes::of("wobkey-crush80").get(), EvRegistry::crush80().get());
    EXPECT_FALSE(EvModes::of("vgn98v2"));
    EXPECT_FALSE(EvModes::of("wobkey-rainy75"));
    // The eight tabled boards less the two without a controller, vgn98v2 and wobkey-rainy75.
    EXPECT_EQ(EvModes::all().size(), 6u);
}

// The software-mode boards carry the ending of that mode for the player;
// it keeps the mode on while the calibration window drives the keyboard.
TEST(EvCatalogue, SoftwareModeBoardsEndTheirModeExceptWhileCalibrating) {
    // Each board stands beside the controller it should be tied to. The flag is set on the
    // controller and the effect is read through the board, so a board tied to another's controller
    // would fail.
    const std::vector<std::pair<BoardRef, std::shared_ptr<EvSoftModeImpl>>> soft{
        {catalog::vgn98(), EvRegistry::v98()},      {catalog::lio87(), EvRegistry::lio87()},
        {catalog::atkV75x(), EvRegistry::v75x()},   {catalog::atkZ87(), EvRegistry::z87()},
        {catalog::atkZ87v2(), EvRegistry::z87v2()}, {catalog::crush80(), EvRegistry::crush80()},
    };
    for (const auto& [board, mode] : soft) {
        // Stops here if the board carries no such function, since the next lines call it.
        ASSERT_TRUE(board->endPlayMode) << board->id;
        mode->calibrating = true;
        EXPECT_FALSE(board->endPlayMode()) << board->id << ": ended while calibrating";
        // The controllers come from the registry and outlive this test, so a flag left on would
        // reach later ones.
        mode->calibrating = false;
        // Nothing was taken over here, so ending it writes nothing back.
        EXPECT_TRUE(board->endPlayMode()) << board->id;
    }
    EXPECT_FALSE(catalog::vgn98v2()->endPlayMode);
    EXPECT_FALSE(catalog::rainy75()->endPlayMode);
}

TEST(EvCatalogue, EverySimulatedStandInIsACatalogueBoard) {
    const sim::SimFamily* ev = nullptr;
    for (const auto& f : sim::simFamilies()) {
        // The pointer is used after the loop, so it relies on `simFamilies()` handing out a list
        // that lasts.
        if (f.name == "EV") ev = &f;
    }
    ASSERT_NE(ev, nullptr);
    for (const Row& r : rows()) {
        if (std::string(r.id) == "wobkey-crush80") continue;
        EXPECT_NE(std::find(ev->boardIds.begin(), ev->boardIds.end(), r.id), ev->boardIds.end())
            << r.id;
    }
}

}  // namespace
}  // namespace ovik
