// The real waits of the links: a reply ends the run-loop slice that
// waits for it, and only that slice.
#include <gtest/gtest.h>

#include <thread>

#include "drivers/common/link_time.h"
#include "platform/threads/clock.h"
#include "platform/threads/run_loop.h"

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

TEST(LinkTime, OnAClockItReadsThatClockAndItsWaitsDeliverWhatIsQueuedFirst) {
    onThread([] {
        EXPECT_EQ(LinkTime::on(platform::Clock::system()), LinkTime::system());
        platform::FakeClock clock(100.0);
        const auto time = LinkTime::on(clock);
        EXPECT_DOUBLE_EQ(time->now(), 100.0);
        auto loop = platform::RunLoop::current();
        double seenAt = 0;
        loop->post([&] { seenAt = clock.now(); });
        time->pace(0.25);
        EXPECT_DOUBLE_EQ(seenAt, 100.0) << "delivered before the clock moved";
        EXPECT_DOUBLE_EQ(time->now(), 100.25);
        time->runLoop(0.5);
        EXPECT_DOUBLE_EQ(clock.now(), 100.75);
        bool ran = false;
        loop->post([&] { ran = true; });
        time->sleep(1.0);
        EXPECT_FALSE(ran) << "a plain sleep turns no run loop";
        EXPECT_DOUBLE_EQ(clock.now(), 101.75);
        loop->runPending();
        EXPECT_TRUE(ran);
    });
}

}  // namespace
}  // namespace ovik
