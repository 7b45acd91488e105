#include "platform/threads/run_loop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

#include "platform/threads/main_queue.h"
#include "platform/threads/thread_util.h"
#include "support/deadline.h"
#include "support/gate.h"
#include "support/loop_sleeps.h"

namespace ovik::platform {
namespace {

// The loop an owner thread hands over as it starts. An owner that never
// does leaves a thread the test cannot join: the run ends with the reason
// instead of hanging.
std::shared_ptr<RunLoop> loopOf(std::promise<std::shared_ptr<RunLoop>>& p) {
    std::future<std::shared_ptr<RunLoop>> f = p.get_future();
    if (f.wait_for(testing_support::kWaitLimit) != std::future_status::ready) {
        std::fprintf(stderr, "the owner thread never handed over its loop\n");
        std::fflush(nullptr);
        std::_Exit(1);
    }
    return f.get();
}

// The loops under test belong to threads of their own, not to the test's
// main thread (whose loop is also woken through the main queue).
TEST(RunLoop, PostedWorkRunsOnlyWhenTheOwnerRunsItsLoop) {
    std::promise<std::shared_ptr<RunLoop>> loopP;
    testing_support::Gate posted;
    std::atomic<bool> ran{false};
    std::atomic<bool> ranBeforeLoop{true};
    std::thread::id ranOn;
    std::thread owner([&] {
        loopP.set_value(RunLoop::current());
        (void)posted.wait("the test to post its work");
        // The work is queued, but this thread has not run its loop yet.
        ranBeforeLoop = ran.load();
        EXPECT_EQ(RunLoop::current()->runFor(0), 1u);
    });
    auto loop = loopOf(loopP);
    loop->post([&] {
        ranOn = std::this_thread::get_id();
        ran = true;
    });
    posted.open();
    const auto ownerId = owner.get_id();
    owner.join();
    EXPECT_FALSE(ranBeforeLoop);
    EXPECT_TRUE(ran);
    EXPECT_EQ(ranOn, ownerId);
}

TEST(RunLoop, RunForZeroRunsWhatIsQueuedInOrder) {
    std::thread([] {
        auto loop = RunLoop::current();
        std::vector<int> order;
        for (int i = 0; i < 3; ++i) loop->post([&order, i] { order.push_back(i); });
        EXPECT_EQ(loop->runFor(0), 3u);
        EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
        EXPECT_EQ(loop->runFor(0), 0u);
    }).join();
}

TEST(RunLoop, RunPendingLeavesWorkPostedMeanwhileForLater) {
    std::thread([] {
        auto loop = RunLoop::current();
        int runs = 0;
        std::function<void()> again;
        again = [&] {
            ++runs;
            loop->post(again);  // would never end if run at once
        };
        loop->post(again);
        EXPECT_EQ(loop->runPending(), 1u);
        EXPECT_EQ(loop->runPending(), 1u);
        EXPECT_EQ(runs, 2);
    }).join();
}

TEST(RunLoop, OnlyTheOwnerRunsTheLoop) {
    std::promise<std::shared_ptr<RunLoop>> loopP;
    std::promise<void> done;
    std::shared_future<void> doneF = done.get_future().share();
    std::thread owner([&] {
        loopP.set_value(RunLoop::current());
        (void)testing_support::ready(doneF, "the test's post");
        EXPECT_EQ(RunLoop::current()->runFor(0), 1u);
    });
    auto loop = loopOf(loopP);
    bool ran = false;
    loop->post([&] { ran = true; });
    EXPECT_EQ(loop->runFor(0), 0u);
    EXPECT_EQ(loop->runPending(), 0u);
    EXPECT_FALSE(ran);
    done.set_value();
    owner.join();
    EXPECT_TRUE(ran);
}

TEST(RunLoop, StopEndsALongRunFromAnotherThread) {
    std::promise<std::shared_ptr<RunLoop>> loopP;
    std::promise<size_t> result;
    std::thread owner([&] {
        loopP.set_value(RunLoop::current());
        result.set_value(RunLoop::current()->runFor(3600));
    });
    auto loop = loopOf(loopP);
    loop->post([] {});
    loop->stop();
    auto f = result.get_future();
    // Generous bound: only a broken stop() gets anywhere near it.
    ASSERT_EQ(f.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_LE(f.get(), 1u);
    owner.join();
}

TEST(RunLoop, StopBeforeTheRunIsKept) {
    std::thread([] {
        auto loop = RunLoop::current();
        bool ran = false;
        loop->stop();
        loop->post([&] { ran = true; });
        EXPECT_EQ(loop->runFor(5), 0u);
        EXPECT_FALSE(ran);
        // The stop was used up: the next run goes on as usual.
        EXPECT_EQ(loop->runFor(0), 1u);
        EXPECT_TRUE(ran);
    }).join();
}

TEST(RunLoop, StopFromInsideAnItemEndsTheRunAfterIt) {
    std::thread([] {
        auto loop = RunLoop::current();
        int runs = 0;
        loop->post([&] {
            ++runs;
            loop->stop();
        });
        loop->post([&] { ++runs; });
        EXPECT_EQ(loop->runFor(5), 1u);
        EXPECT_EQ(runs, 1);
        EXPECT_EQ(loop->runFor(0), 1u);
    }).join();
}

// A long wait that ends on the item that makes its condition true, and not
// on the ones before it: the way a player sleeps until its next frame yet
// wakes for what changes the frame.
TEST(RunLoop, RunForEndsOnTheItemThatMakesItsConditionTrue) {
    std::promise<std::shared_ptr<RunLoop>> loopP;
    std::promise<size_t> result;
    std::atomic<int> seen{0};
    std::atomic<bool> wanted{false};
    std::thread owner([&] {
        loopP.set_value(RunLoop::current());
        result.set_value(RunLoop::current()->runFor(3600, [&] { return wanted.load(); }));
    });
    auto loop = loopOf(loopP);
    loop->post([&] { ++seen; });
    loop->post([&] { ++seen; });
    loop->post([&] {
        ++seen;
        wanted = true;
    });
    loop->post([&] { ++seen; });  // left for the next run
    auto f = result.get_future();
    // Generous bound: only a wait that ignores its condition gets near it.
    ASSERT_EQ(f.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_EQ(f.get(), 3u);
    EXPECT_EQ(seen.load(), 3);
    owner.join();
}

TEST(RunLoop, RunForWithAConditionAlreadyTrueRunsNothingNew) {
    std::thread([] {
        auto loop = RunLoop::current();
        // Nothing queued: it returns at once instead of waiting the hour.
        EXPECT_EQ(loop->runFor(3600, [] { return true; }), 0u);
        // Something queued: the first item runs, then the condition ends it.
        int runs = 0;
        loop->post([&] { ++runs; });
        loop->post([&] { ++runs; });
        EXPECT_EQ(loop->runFor(3600, [] { return true; }), 1u);
        EXPECT_EQ(runs, 1);
        // A condition that never holds waits out its time like runFor.
        EXPECT_EQ(loop->runFor(0, [] { return false; }), 1u);
        EXPECT_EQ(runs, 2);
    }).join();
}

// How long a run sleeps, as it asks the system: a run with no end in sight
// sets no deadline at all, so a thread that waits only for work or a stop
// never wakes on its own; every other run keeps the time it asked for.
TEST(RunLoop, AnEndlessRunSleepsWithoutADeadlineAndAFiniteOneWithItsOwn) {
    constexpr double kForever = std::numeric_limits<double>::infinity();
    const struct {
        double asked;
        double least;  // the sleep reported lies in (least, most]
        double most;
    } cases[] = {
        {kForever, kForever, kForever},
        {1e300, kForever, kForever},  // far beyond what any clock counts
        {2e9, kForever, kForever},    // more than 60 years
        {5e8, 4.9e8, 5e8},            // some 16 years: still a deadline, the one asked for
        {5e6, 4.9e6, 5e6},
        {2.5, 0.0, 2.5},
    };
    testing_support::LoopSleeps sleeps("sleeps.test");
    sleeps.stopEachSleep();  // the run returns as soon as it has gone to sleep
    std::thread([&] {
        setCurrentThreadName("sleeps.test");
        auto loop = RunLoop::current();
        size_t seen = 0;
        for (const auto& c : cases) {
            EXPECT_EQ(loop->runFor(c.asked), 0u) << c.asked;
            const std::vector<double> got = sleeps.seconds();
            ASSERT_EQ(got.size(), seen + 1) << c.asked;
            const double slept = got[seen++];
            if (std::isinf(c.most)) {
                EXPECT_TRUE(std::isinf(slept) && slept > 0)
                    << "asked " << c.asked << ", slept at most " << slept;
            } else {
                EXPECT_GT(slept, c.least) << c.asked;
                EXPECT_LE(slept, c.most) << c.asked;
            }
        }
        // Nothing to sleep for: no sleep at all.
        for (const double none : {0.0, -1.0, -kForever, std::nan("")}) {
            EXPECT_EQ(loop->runFor(none), 0u) << none;
        }
        EXPECT_EQ(sleeps.seconds().size(), seen);
    }).join();
}

// A thread that sleeps for nothing but a stop ends on it whenever it comes:
// before the run, between the loop's last look and its sleep, while it
// sleeps, and while it runs an item that woke it.
TEST(RunLoop, AnEndlessRunEndsOnAStopFromAnotherThreadWheneverItComes) {
    constexpr double kForever = std::numeric_limits<double>::infinity();
    enum class When { beforeTheRun, justBeforeTheSleep, duringTheSleep, duringAnItem };
    for (const When when :
         {When::beforeTheRun, When::justBeforeTheSleep, When::duringTheSleep, When::duringAnItem}) {
        SCOPED_TRACE(static_cast<int>(when));
        testing_support::LoopSleeps sleeps("stops.test");
        if (when == When::justBeforeTheSleep) sleeps.holdEachSleep();
        std::promise<std::shared_ptr<RunLoop>> loopP;
        testing_support::Gate stopped;  // the test has made its stop
        testing_support::Gate inItem;   // the owner runs the item
        testing_support::Gate letItemGo;
        std::promise<size_t> result;
        std::shared_ptr<RunLoop> loop;
        // Should the stop be lost, another one lets the join end.
        testing_support::JoinedThread owner(
            [&] {
                sleeps.release();
                letItemGo.open();
                if (loop) loop->stop();
            },
            [&] {
                setCurrentThreadName("stops.test");
                loopP.set_value(RunLoop::current());
                if (when == When::beforeTheRun) (void)stopped.wait("the stop before the run");
                result.set_value(RunLoop::current()->runFor(kForever));
            });
        loop = loopOf(loopP);
        switch (when) {
            case When::beforeTheRun:
                loop->stop();
                stopped.open();
                break;
            case When::justBeforeTheSleep:
                // The owner has looked at its queue and its stop, and waits
                // in the hook to sleep.
                ASSERT_TRUE(sleeps.waitFor(1, "the owner to go to sleep"));
                loop->stop();
                sleeps.release();
                break;
            case When::duringTheSleep:
                ASSERT_TRUE(sleeps.waitFor(1, "the owner to go to sleep"));
                loop->stop();
                break;
            case When::duringAnItem:
                ASSERT_TRUE(sleeps.waitFor(1, "the owner to go to sleep"));
                loop->post([&] {
                    inItem.open();
                    (void)letItemGo.wait("the test to let the item go");
                });
                ASSERT_TRUE(inItem.wait("the owner to run the item"));
                loop->stop();
                letItemGo.open();
                break;
        }
        auto f = result.get_future();
        ASSERT_TRUE(testing_support::ready(f, "the run to end on the stop"));
        EXPECT_EQ(f.get(), when == When::duringAnItem ? 1u : 0u);
        owner.join();
        // Only the stop ended the sleep: the run never woke on its own.
        for (const double s : sleeps.seconds()) EXPECT_TRUE(std::isinf(s)) << s;
    }
}

TEST(RunLoop, EachThreadHasItsOwnLoopAndKeepsIt) {
    std::shared_ptr<RunLoop> a;
    std::shared_ptr<RunLoop> b;
    std::thread([&] {
        a = RunLoop::current();
        EXPECT_EQ(a, RunLoop::current());
    }).join();
    std::thread([&] { b = RunLoop::current(); }).join();
    EXPECT_NE(a, b);
}

TEST(RunLoop, WorkForAThreadThatEndedIsDropped) {
    std::shared_ptr<RunLoop> loop;
    std::thread([&] { loop = RunLoop::current(); }).join();
    auto token = std::make_shared<int>(1);
    std::weak_ptr<int> weak = token;
    loop->post([t = std::move(token)] {});
    // Nothing holds the work: it was released, not kept forever.
    EXPECT_TRUE(weak.expired());
}

// The test body runs on the process's main thread, whose loop mostly runs
// from the Qt event loop (the main queue) rather than from runFor().
TEST(RunLoop, TheMainThreadsLoopAlsoRunsFromTheMainQueue) {
    int ran = 0;
    std::thread([loop = RunLoop::current(), &ran] {
        loop->post([&ran] { ++ran; });
        loop->post([&ran] { ++ran; });
    }).join();
    EXPECT_EQ(ran, 0);
    drainMainQueue();
    EXPECT_EQ(ran, 2);
    // Later work wakes the main queue again.
    RunLoop::current()->post([&ran] { ++ran; });
    drainMainQueue();
    EXPECT_EQ(ran, 3);
}

// Quiet work waits for the loop's next run, whatever wakes it, and keeps its
// place among work posted the ordinary way.
TEST(RunLoop, QuietWorkRunsInOrderWithTheNextRun) {
    std::promise<std::shared_ptr<RunLoop>> loopP;
    std::promise<size_t> result;
    std::vector<int> order;  // written only by the owner
    std::atomic<bool> wanted{false};
    std::thread owner([&] {
        loopP.set_value(RunLoop::current());
        result.set_value(RunLoop::current()->runFor(3600, [&] { return wanted.load(); }));
    });
    auto loop = loopOf(loopP);
    loop->postQuiet([&] { order.push_back(1); });
    loop->postQuiet([&] { order.push_back(2); });
    loop->post([&] {
        order.push_back(3);
        wanted = true;
    });
    auto f = result.get_future();
    // Generous bound: only work lost from the queue gets near it.
    ASSERT_EQ(f.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_EQ(f.get(), 3u);
    owner.join();
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST(RunLoop, QuietWorkRunsFromRunPendingAndIsDroppedWithItsThread) {
    std::thread([] {
        auto loop = RunLoop::current();
        int runs = 0;
        loop->postQuiet([&] { ++runs; });
        loop->postQuiet(nullptr);  // nothing to run: not queued
        EXPECT_EQ(loop->runPending(), 1u);
        EXPECT_EQ(runs, 1);
    }).join();

    std::shared_ptr<RunLoop> ended;
    std::thread([&] { ended = RunLoop::current(); }).join();
    auto token = std::make_shared<int>(1);
    std::weak_ptr<int> weak = token;
    ended->postQuiet([t = std::move(token)] {});
    EXPECT_TRUE(weak.expired());
}

// The main thread waits in the Qt event loop: quiet work must reach it there.
TEST(RunLoop, QuietWorkForTheMainThreadStillReachesTheMainQueue) {
    int ran = 0;
    std::thread([loop = RunLoop::current(), &ran] { loop->postQuiet([&ran] { ++ran; }); }).join();
    EXPECT_EQ(ran, 0);
    drainMainQueue();
    EXPECT_EQ(ran, 1);
}

}  // namespace
}  // namespace ovik::platform
