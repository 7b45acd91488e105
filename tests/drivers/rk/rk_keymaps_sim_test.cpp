// Key maps of the RK98, ACE, G87 and GK102 boards, and the simulated
// keyboards that stand in for those boards.
#include <gtest/gtest.h>

#include <set>

#include "drivers/k99/ace_g87_catalog.h"
#include "drivers/rk/rk98_catalog.h"
#include "drivers/feature_fixture.h"
#include "sim/sim_board.h"

namespace ovik {
namespace {

// Gathers the boards that both tests in this file loop over, so a board added here gets its map
// checked and its simulated keyboard driven. ace68() and rk98() yield several boards each, so
// theirs are appended one by one.
std::vector<std::shared_ptr<const Board>> boards() {
    using namespace catalog;
    std::vector<std::shared_ptr<const Board>> out = {ace75(), ace75k16(), g87v1(),  g87v2(),
                                                     g87v2rx(), g87v2k1(), gk102()};
    for (const auto& b : ace68()) out.push_back(b);
    for (const auto& b : rk98()) out.push_back(b);
    return out;
}

TEST(RkKeyMaps, EveryBoardsMapLoadsAndFitsItsLedCount) {
    for (const auto& b : boards()) {
        SCOPED_TRACE(b->id);
        // An assertion rather than an expectation: with an empty map the loop below would check
        // nothing and pass.
        ASSERT_GE(b->baseKeys.size(), 68u);
        std::set<int64_t> slots;
        for (const auto& k : b->baseKeys) {
            EXPECT_GE(k.slot, 0);
            EXPECT_LT(k.slot, b->leds) << k.name;
            EXPECT_GT(k.rect.w, 0);
            EXPECT_GT(k.rect.h, 0);
            slots.insert(k.slot);
        }
        // The set drops duplicates, so equal sizes mean that no two keys share a slot.
        EXPECT_EQ(slots.size(), b->baseKeys.size()) << "one LED per key";
    }
}

TEST(RkKeyMaps, G87V2SpaceBarLightsFromTheSlotItsSideLedsCopy) {
    for (const auto& b : {catalog::g87v2(), catalog::g87v2rx()}) {
        // Stays -1 if the map has no key named Space, which then fails the comparison with 53.
        int space = -1;
        for (const auto& k : b->baseKeys) {
            if (k.name == "Space") space = int(k.slot);
            EXPECT_NE(k.slot, 45) << k.name << " would be overwritten by the space bar";
            EXPECT_NE(k.slot, 61) << k.name << " would be overwritten by the space bar";
        }
        EXPECT_EQ(space, 53);
    }
}

// Returns null when no family lists the id; the caller has to check that before it calls make.
const sim::SimFamily* familyOf(const std::string& id) {
    for (const auto& f : sim::simFamilies())
        for (const auto& b : f.boardIds)
            if (b == id) return &f;
    return nullptr;
}

class RkSimRowsTest : public test::FeatureFixture {};

// Each board, alone with its simulated keyboard, is present, and a frame
// through its own link shows on the keys of its map.
TEST_F(RkSimRowsTest, EveryBoardIsServedByASimulatedKeyboardThatShowsItsFrames) {
    for (const auto& b : boards()) {
        SCOPED_TRACE(b->id);
        auto hid = platform::SimHid::create(clock_);
        platform::ScopedHidService use(hid);
        const auto* family = familyOf(b->id);
        ASSERT_NE(family, nullptr);
        const auto kb = family->make(*hid, b->id);
        ASSERT_NE(kb, nullptr);
        EXPECT_TRUE(b->isPresent());

        const auto link = b->makeLink();
        const Frame f = test::rampFrame(11);
        ASSERT_TRUE(link->send(f));
        EXPECT_GE(kb->frames(), 1);
        EXPECT_FALSE(kb->handedBack());
        const auto shown = kb->slotColors(size_t(b->leds));
        for (const auto& k : b->baseKeys) {
            // A slot takes three bytes of the frame, so slot 53 is compared over bytes 159 to 161.
            // This relies on slots staying below the LED count, since the colours are fetched for
            // that many slots.
            const size_t at = size_t(k.slot) * 3;
            EXPECT_EQ((Frame{shown.begin() + at, shown.begin() + at + 3}),
                      (Frame{f.begin() + at, f.begin() + at + 3}))
                << k.name;
        }
        link->release();
    }
}

}  // namespace
}  // namespace ovik
