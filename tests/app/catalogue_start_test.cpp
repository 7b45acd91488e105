// The catalogue as the application starts it: the boards made from tables ask
// no device, so the start never waits on a slow keyboard; only the entries
// marked as asking the devices do, and they are asked off the GUI thread.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "app/board_list.h"
#include "drivers/families.h"
#include "platform/hid/sim_hid.h"

namespace ovik {
namespace {

// Makes every entry of the menu order that is made from tables, each with
// the exchanges of this thread counted; says each entry that made one, and
// ends the process with 1 when there was one.
[[noreturn]] void makeEveryTableEntry() {
    auto sim = platform::SimHid::create();
    platform::ScopedHidService use(sim);
    int asked = 0;
    for (const BoardShelf::Place& p : menuOrder()) {
        if (p.asksDevices) continue;
        auto latch = std::make_shared<platform::SimLatch>();
        latch->guard(std::this_thread::get_id());
        latch->hold();
        sim->setLatch(latch);
        (void)familyBoards().make(p);
        sim->setLatch(nullptr);
        latch->release();
        if (latch->guardedHits() != 0) {
            ++asked;
            std::fprintf(stderr, "%s asks the devices (%s) but is not marked so\n",
                         std::string(p.name).c_str(), latch->firstGuardedHit().c_str());
        }
    }
    std::fflush(stderr);
    std::_Exit(asked == 0 ? 0 : 1);
}

TEST(CatalogueStart, NoEntryMadeFromTablesAsksADevice) {
    // A fresh process: a board made once keeps what it found, so an entry
    // made earlier in this one would ask nothing any more.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(makeEveryTableEntry(), testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace ovik
