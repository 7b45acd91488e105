// The real waits of the links: a reply ends the run-loop slice that
// waits for it, and only that slice.
#include <gtest/gtest.h>

#include <thread>

#include "drivers/common/link_time.h"
#include "platform/run_loop.h"

namespace ovik {
namespace {

template <typename F>
void onThread(F body) {
    std::thread(body).join();
}

TEST(LinkTime, AReplyEndsTheSliceThatWaitsForIt) {
    onThread([] {
        auto loop = platform::RunLoop::current();
        LinkTime& time = *LinkTime::system();
        bool second = false;
        loop->post([&] { time.wake(); });
        loop->post([&] { second = true; });
        // Returns after the first item although 30 s were allowed.
        time.runLoop(30.0);
        EXPECT_FALSE(second);
        loop->runPending();
        EXPECT_TRUE(second);
    });
}

TEST(LinkTime, AWakeOutsideASliceDoesNotCutTheNextWaitShort) {
    onThread([] {
        auto loop = platform::RunLoop::current();
        LinkTime& time = *LinkTime::system();
        time.wake();  // a reply handled by the player's own run-loop turn
        bool ran = false;
        loop->post([&] { ran = true; });
        time.runLoop(0.05);
        EXPECT_TRUE(ran);
    });
}

}  // namespace
}  // namespace ovik
