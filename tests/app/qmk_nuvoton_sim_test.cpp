// The simulated keyboards of the Raw-HID streaming and Nuvoton families stand
// in for their catalogue boards: each registered id makes a device that the
// catalogue finds present, whose link drives it, and that shows the keys'
// colours and the hand-back.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "app/board_list.h"
#include "drivers/nuvoton/cmk87_catalog.h"
#include "drivers/nuvoton/fl_model_link.h"
#include "platform/threads/clock.h"
#include "platform/hid/sim_hid.h"
#include "platform/threads/run_loop.h"
#include "platform/files/settings.h"
#include "platform/session/will_terminate.h"
#include "sim/sim_board.h"

namespace ovik {
namespace {

Frame pattern() {
    Frame f(kFrameBytes);
    for (size_t i = 0; i < f.size(); ++i) f[i] = uint8_t(i * 7 + 3);
    return f;
}

TEST(QmkNuvotonSims, EveryRegisteredBoardIsFoundDrivenAndHandedBack) {
    const std::set<std::string> ours = {"halo96",   "nut108", "nut65",    "cmk87",
                                        "cmk87win", "fl980",  "fl980mac", "nuvoton-7372"};
    std::set<std::string> seen;
    // The Nuvoton links write through their family's one fence, which lives
    // as long as the process: a quit an earlier test ran closed it, and no
    // frame would pass.
    platform::WillTerminate::resetForTesting();
    CMK87::resetQuitHookForTesting();
    // Full power, so the NUT108 shows the frame's own colours.
    platform::settings().set("lights.nut108.powerCap", 1.0);
    for (const auto& family : sim::simFamilies()) {
        for (const auto& id : family.boardIds) {
            if (!ours.contains(id)) continue;
            SCOPED_TRACE(id);
            seen.insert(id);
            platform::FakeClock clock;
            auto hid = platform::SimHid::create(clock);
            platform::ScopedHidService use(hid);
            FlModel::forgetForTesting();
            const auto simulated = family.make(*hid, id);
            ASSERT_TRUE(simulated);

            const auto boards = lightBoards();
            const auto it = std::find_if(boards.begin(), boards.end(),
                                         [&](const auto& b) { return b->id == id; });
            ASSERT_NE(it, boards.end());
            const Board& board = **it;
            EXPECT_TRUE(board.isPresent());
            // The other boards of the shared ids stay absent.
            for (const auto& other : boards) {
                if (other->id != id && other->vid == board.vid && other->pid == board.pid) {
                    EXPECT_FALSE(other->isPresent()) << other->id;
                }
            }

            const auto link = board.makeLink();
            const Frame f = pattern();
            ASSERT_TRUE(link->send(f));
            EXPECT_TRUE(link->connected());
            EXPECT_EQ(simulated->frames(), 1);
            EXPECT_FALSE(simulated->handedBack());
            const auto shown = simulated->slotColors(kFrameSlots);
            ASSERT_FALSE(board.baseKeys.empty());
            for (const KeySlot& k : board.baseKeys) {
                ASSERT_LT(size_t(k.slot), kFrameSlots);
                const auto at = std::ptrdiff_t(3 * k.slot);
                EXPECT_TRUE(std::equal(f.begin() + at, f.begin() + at + 3, shown.begin() + at))
                    << k.name;
            }
            link->release();
            EXPECT_TRUE(simulated->handedBack());
            platform::RunLoop::current()->runPending();
        }
    }
    EXPECT_EQ(seen, ours);
    FlModel::forgetForTesting();
    CMK87::resetQuitHookForTesting();
    platform::settings().remove("lights.nut108.powerCap");
}

}  // namespace
}  // namespace ovik
