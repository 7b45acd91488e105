// The Corsair catalogue entries: their rows, places in the board list, key
// maps, presence, links, hint, and the simulated keyboards that stand in for
// them showing every key where the shipped map puts it.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "app/board_list.h"
#include "drivers/catalogue_sim.h"
#include "drivers/corsair/corsair_catalog.h"
#include "drivers/corsair/corsair_k100_link.h"
#include "drivers/corsair/corsair_k70_link.h"
#include "drivers/corsair/corsair_proto.h"
#include "drivers/corsair/sim/sim_corsair.h"
#include "drivers/razer/razer_catalog.h"
#include "platform/hid/sim_hid.h"
#include "platform/session/will_terminate.h"
#include "sim/sim_board.h"

namespace ovik {
namespace {

using BoardRef = std::shared_ptr<const Board>;
using platform::ScopedHidService;
using platform::SimHid;

// What one catalogue entry must show. It holds the function that gives the board, not the board
// itself, so the board is asked for inside a test, once that test's HID service is in place.
struct Row {
    std::function<BoardRef()> board;
    const char* id;
    const char* title;
    const char* prefix;
    int fallbackPid;
    const Corsair::Map& (*map)();
    size_t keys;
};

// Filled on the first call and kept for the whole run, so the returned reference and the rows stay
// valid in every test.
const std::vector<Row>& rows() {
    static const std::vector<Row> r = {
        {catalog::corsairK70mk2, "corsair-k70mk2", "海盗船 K70 RGB MK.2", "lights.corsair-k70mk2.",
         0x1B49, Corsair::k70Map, 104},
        {catalog::corsairK100, "corsair-k100", "海盗船 K100 RGB", "lights.corsair-k100.", 0x1B7C,
         Corsair::k100Map, 110},
    };
    return r;
}

TEST(CorsairCatalogue, EntriesAsTabled) {
    platform::WillTerminate::resetForTesting();
    // Built with no keyboard plugged in: the first product id of each list.
    auto hid = SimHid::create();
    // Has to come before r.board(): the product id is settled on first lookup and then kept, so a
    // keyboard visible at that moment could change it.
    ScopedHidService use(hid);
    for (const Row& r : rows()) {
        SCOPED_TRACE(r.id);
        const BoardRef b = r.board();
        EXPECT_EQ(b->id, r.id);
        EXPECT_EQ(b->title, r.title);
        EXPECT_EQ(b->vid, 0x1B1C);
        EXPECT_EQ(b->pid, r.fallbackPid);
        EXPECT_EQ(b->nkroID, -1);
        EXPECT_EQ(b->prefix, r.prefix);
        EXPECT_EQ(b->baseKeys, r.map().keys);
        EXPECT_EQ(b->baseKeys.size(), r.keys);
        EXPECT_EQ(b->leds, int64_t(r.keys));
        // Since leds equals the number of keys, slots must stay inside that count: with the K70's
        // 104 keys the highest slot allowed is 103.
        for (const KeySlot& k : b->baseKeys) EXPECT_LT(k.slot, b->leds) << k.name;
        EXPECT_EQ(r.board().get(), b.get()) << "built once";
        EXPECT_FALSE(b->isPresent());
        const auto link = b->makeLink();
        // The board is shared but a link is not: each makeLink() call gives a new one.
        EXPECT_NE(link, b->makeLink());
        EXPECT_FALSE(link->connected());
        EXPECT_DOUBLE_EQ(link->frameInterval(), 0.033);
        EXPECT_FALSE(link->selfPaced());
        EXPECT_FALSE(link->sendBars({1, 2, 3}));
        EXPECT_EQ(testing_support::hintOf(r.id), std::optional<std::string>(Corsair::hint));
    }
    // Only the success of the cast is checked. The temporary link lives until the end of the
    // statement, so the raw pointer must not be kept.
    EXPECT_NE(dynamic_cast<CorsairK70Link*>(catalog::corsairK70mk2()->makeLink().get()), nullptr);
    EXPECT_NE(dynamic_cast<CorsairK100Link*>(catalog::corsairK100()->makeLink().get()), nullptr);
}

TEST(CorsairCatalogue, PlacesInTheBoardList) {
    platform::WillTerminate::resetForTesting();
    auto hid = SimHid::create();
    ScopedHidService use(hid);
    const auto boards = lightBoards();
    // Looks for the same object, not an equal one, which works because an entry is built once. A
    // board that is not in the list gives boards.size().
    const auto at = [&](const BoardRef& b) {
        return std::find(boards.begin(), boards.end(), b) - boards.begin();
    };
    const auto razer = at(catalog::razerV3ProTkl());
    const auto k70 = at(catalog::corsairK70mk2());
    const auto k100 = at(catalog::corsairK100());
    // Together with the two comparisons after it this shows that all three boards were found:
    // razer < k70 < k100 < size leaves none of them at the end position.
    ASSERT_LT(k100, std::ptrdiff_t(boards.size()));
    EXPECT_LT(razer, k70);
    EXPECT_LT(k70, k100);
    EXPECT_EQ(std::count(boards.begin(), boards.end(), catalog::corsairK70mk2()), 1);
}

TEST(CorsairCatalogue, ProductIdIsSettledOnceButTheLookupStaysLive) {
    platform::WillTerminate::resetForTesting();
    auto hid = SimHid::create();
    ScopedHidService use(hid);
    // Read from the code and not written as a number, because an earlier test in the same process
    // may already have settled it.
    const int settled = Corsair::k70Pid();
    auto p = sim::SimCorsair::k70();
    // A K70 with this id is plugged in after the id was settled: k70Pid() must not move, while
    // k70Iface() and isPresent() look at the devices anew and find it.
    p.pid = 0x1B6B;
    sim::SimCorsair kb(*hid, p);
    EXPECT_EQ(Corsair::k70Pid(), settled);
    EXPECT_EQ(Corsair::k70Iface(), kb.device()->ref());
    EXPECT_TRUE(catalog::corsairK70mk2()->isPresent());
}

// The registry's simulated keyboards against the catalogue's own links and
// shipped maps: every key shows its colour, and the release hands back.
TEST(CorsairCatalogue, SimulatedKeyboardsShowEveryKey) {
    // The quit state belongs to the process, and links refuse frames after a quit, so one posted
    // by an earlier test must not reach the send below.
    platform::WillTerminate::resetForTesting();
    for (const Row& r : rows()) {
        SCOPED_TRACE(r.id);
        auto hid = SimHid::create();
        ScopedHidService use(hid);
        // Declared after hid, so the simulated keyboard is destroyed before the HID service it is
        // plugged into.
        std::unique_ptr<sim::SimBoard> kb;
        for (const auto& family : sim::simFamilies()) {
            if (std::find(family.boardIds.begin(), family.boardIds.end(), r.id) !=
                family.boardIds.end())
                kb = family.make(*hid, r.id);
        }
        ASSERT_NE(kb, nullptr);
        const BoardRef b = r.board();
        EXPECT_TRUE(b->isPresent());
        const auto link = b->makeLink();
        auto* corsair = dynamic_cast<CorsairLink*>(link.get());
        ASSERT_NE(corsair, nullptr);
        Frame f(kFrameBytes);
        // Slot s starts at 15 * s + 1 modulo 256: slot 0 gets 1, 6, 11 and slot 1 gets 16, 21, 26.
        // Two slots share a colour only when 256 apart, so swapped keys or swapped colour channels
        // show up.
        for (size_t i = 0; i < f.size(); ++i) f[i] = uint8_t(i * 5 + 1);
        ASSERT_TRUE(link->send(f));
        // send() only hands the frame to the sender; without this wait the keyboard might not have
        // been written to yet.
        ASSERT_TRUE(corsair->waitIdle());
        EXPECT_TRUE(link->connected());
        EXPECT_EQ(kb->frames(), 1);
        const auto shown = kb->slotColors(kFrameSlots);
        // Both buffers are laid out by slot, three bytes each, so slot 2 is bytes 6 to 8 in
        // either. Slots without a key are not compared.
        for (const KeySlot& k : b->baseKeys) {
            const size_t s = size_t(k.slot);
            EXPECT_EQ(std::vector<uint8_t>(shown.begin() + 3 * s, shown.begin() + 3 * s + 3),
                      std::vector<uint8_t>(f.begin() + 3 * s, f.begin() + 3 * s + 3))
                << k.name;
        }
        link->release();
        EXPECT_TRUE(kb->handedBack());
    }
}

}  // namespace
}  // namespace ovik
