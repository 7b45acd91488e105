/*
 * Exercises SerialQueue: order, exclusion, waiting, delayed work, draining, and the queues shared
 * by label. Most tests submit closures that write to local variables and then call an empty sync()
 * as a barrier, after which the test thread can read those variables without a lock. A Gate holds
 * the worker at a chosen point, and a FakeClock makes delayed work due without real waiting.
 */
#include "platform/threads/serial_queue.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <vector>

#include "platform/threads/thread_util.h"
#include "support/deadline.h"

namespace ovik::platform {
namespace {

using namespace std::chrono_literals;

// A gate a queue item can wait at until the test opens it; the wait is
// bounded only as a safety net against a hung test.
class Gate {
  public:
    // The flag stays set, so a wait() that begins after this returns at once.
    void open() {
        std::lock_guard l(mu_);
        open_ = true;
        cv_.notify_all();
    }
    // Returns false if the gate is still shut after 30 seconds. The predicate covers both spurious
    // wake-ups and a gate opened before the wait began.
    bool wait() {
        std::unique_lock l(mu_);
        return cv_.wait_for(l, 30s, [&] { return open_; });
    }

  private:
    std::mutex mu_;  // guards open_
    std::condition_variable cv_;
    bool open_ = false;
};

TEST(SerialQueueTest, RunsItemsOneAtATimeInSubmissionOrder) {
    SerialQueue q("test.order");
    std::vector<int> seen;  // touched only on the queue
    std::atomic<int> inFlight{0};
    std::atomic<int> maxInFlight{0};
    for (int i = 0; i < 2000; ++i) {
        q.async([&, i] {
            const int now = ++inFlight;
            int prev = maxInFlight.load();
            // Raises the maximum without a lock: a failed exchange reloads prev, and the loop ends
            // once prev is at least now.
            while (now > prev && !maxInFlight.compare_exchange_weak(prev, now)) {
            }
            seen.push_back(i);
            --inFlight;
        });
    }
    ASSERT_TRUE(q.sync([] {}));
    ASSERT_EQ(seen.size(), 2000u);
    for (int i = 0; i < 2000; ++i) ASSERT_EQ(seen[i], i);
    EXPECT_EQ(maxInFlight.load(), 1);
}

TEST(SerialQueueTest, ManySubmittersNeverOverlapAndKeepEachOnesOrder) {
    SerialQueue q("test.many");
    // This vector and the overlapped flag have no lock on purpose; only the queue's promise to run
    // one item at a time protects them.
    std::vector<std::pair<int, int>> seen;
    std::atomic<int> inFlight{0};
    bool overlapped = false;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 300; ++i) {
                q.async([&, t, i] {
                    if (++inFlight != 1) overlapped = true;
                    seen.emplace_back(t, i);
                    --inFlight;
                });
            }
        });
    }
    // The submitters must be finished before the barrier, or sync() could run ahead of items not
    // yet submitted.
    for (auto& th : threads) th.join();
    ASSERT_TRUE(q.sync([] {}));
    EXPECT_FALSE(overlapped);
    ASSERT_EQ(seen.size(), 1200u);
    std::vector<int> next(4, 0);
    for (auto [t, i] : seen) {
        // The threads may interleave freely, but for each of them the numbers must come as 0, 1, 2
        // and so on up to 299.
        ASSERT_EQ(i, next[t]) << "thread " << t;
        ++next[t];
    }
}

TEST(SerialQueueTest, SyncRunsOnTheQueueAfterEarlierWorkAndWaits) {
    SerialQueue q("test.sync");
    Gate gate;
    std::vector<int> order;
    q.async([&] {
        gate.wait();
        order.push_back(1);
    });
    // A second thread has to open the gate, because sync() below blocks this one until the gated
    // item has ended.
    testing_support::JoinedThread opener({}, [&] { gate.open(); });
    std::thread::id ranOn;
    ASSERT_TRUE(q.sync([&] {
        ranOn = std::this_thread::get_id();
        order.push_back(2);
    }));
    opener.join();
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    EXPECT_NE(ranOn, std::this_thread::get_id());
}

TEST(SerialQueueTest, SyncFromTheQueueItselfRunsInPlace) {
    SerialQueue q("test.reentrant");
    std::vector<int> order;
    ASSERT_TRUE(q.sync([&] {
        EXPECT_TRUE(q.isCurrent());
        order.push_back(1);
        // Waiting here for a queued item would deadlock, as the worker would wait for itself.
        // Running in place puts the 2 between the 1 and the 3.
        EXPECT_TRUE(q.sync([&] { order.push_back(2); }));
        order.push_back(3);
    }));
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
    EXPECT_FALSE(q.isCurrent());
}

TEST(SerialQueueTest, DelayedWorkRunsWhenItsTimeComesOnTheClock) {
    FakeClock clock;
    SerialQueue q("test.after", clock);
    std::vector<std::string> order;
    // Submitted out of time order on purpose: the 5-second item goes in first but must run last,
    // and the two due at 2 seconds must keep their order of submission.
    q.asyncAfter(5.0, [&] { order.push_back("late5"); });
    q.asyncAfter(2.0, [&] { order.push_back("late2"); });
    q.asyncAfter(2.0, [&] { order.push_back("late2b"); });
    q.asyncAfter(0.0, [&] { order.push_back("now"); });
    q.async([&] { order.push_back("plain"); });
    ASSERT_TRUE(q.sync([] {}));
    EXPECT_EQ(order, (std::vector<std::string>{"now", "plain"}));

    // One millisecond short of the 2-second items, so nothing new may run yet.
    clock.advance(1.999);
    ASSERT_TRUE(q.sync([] {}));
    EXPECT_EQ(order.size(), 2u);

    clock.advance(0.001);
    // The marker is submitted after the delayed items fell due, so they must run before it.
    ASSERT_TRUE(q.sync([&] { order.push_back("marker"); }));
    EXPECT_EQ(order, (std::vector<std::string>{"now", "plain", "late2", "late2b", "marker"}));

    clock.advance(10);
    ASSERT_TRUE(q.sync([] {}));
    EXPECT_EQ(order.back(), "late5");
}

TEST(SerialQueueTest, WorkerPicksUpDueWorkWithoutFurtherSubmissions) {
    FakeClock clock;
    SerialQueue q("test.timer", clock);
    std::promise<void> ran;
    q.asyncAfter(3.0, [&] { ran.set_value(); });
    clock.advance(3.0);
    // Nothing else is submitted: the worker re-checks the clock by itself.
    EXPECT_EQ(ran.get_future().wait_for(30s), std::future_status::ready);
}

TEST(SerialQueueTest, DestructionDrainsQueuedWorkAndDropsWorkNotDue) {
    FakeClock clock;
    auto q = std::make_unique<SerialQueue>("test.drain", clock);
    // unique_ptr::reset() clears the pointer before it destroys: items use this.
    SerialQueue* raw = q.get();
    Gate gate;
    std::atomic<int> ran{0};
    std::atomic<bool> lateRan{false};
    std::atomic<bool> refusedRan{false};
    bool syncDuringDrain = true;
    bool sawDraining = false;
    q->async([&] {
        gate.wait();
        // The destructor is under way by now: wait for it to say so.
        for (int i = 0; i < 30000 && raw->state() != SerialQueue::State::Draining; ++i) {
            // The loop is capped at 30000 sleeps of a millisecond, about 30 seconds, so a state
            // that does not change fails the test instead of hanging it.
            std::this_thread::sleep_for(1ms);
        }
        sawDraining = raw->state() == SerialQueue::State::Draining;
        // Both calls come from the queue's own worker during the drain. The async item must be
        // dropped, and sync() must return false without running its work.
        raw->async([&] { refusedRan = true; });
        syncDuringDrain = raw->sync([&] { refusedRan = true; });
    });
    for (int i = 0; i < 50; ++i) q->async([&] { ++ran; });
    // The fake clock is not moved in this test, so this item cannot fall due and has to be
    // dropped.
    q->asyncAfter(60.0, [&] { lateRan = true; });

    // Destruction waits for the gated item, so it needs its own thread while this one opens the
    // gate.
    std::thread destroyer([&] { q.reset(); });
    gate.open();
    destroyer.join();

    EXPECT_TRUE(sawDraining);
    EXPECT_EQ(ran.load(), 50);
    EXPECT_FALSE(lateRan.load());
    EXPECT_FALSE(refusedRan.load());
    EXPECT_FALSE(syncDuringDrain);
}

// A bounded drain: while an item holds the worker the drain gives up and
// refuses new work; once the item ends a drain runs what was queued and
// joins the worker.
TEST(SerialQueueTest, DrainForRefusesNewWorkAndFinishesOnlyWhenTheQueuedWorkRan) {
    SerialQueue q("test.drainfor");
    Gate gate;
    std::atomic<int> ran{0};
    std::atomic<bool> lateRan{false};
    q.async([&] { gate.wait(); });
    q.async([&] { ++ran; });
    // A limit of zero gives up at once, yet the queue is left draining, so the submissions that
    // follow are refused.
    EXPECT_FALSE(q.drainFor(0.0)) << "the first item still holds the worker";
    EXPECT_EQ(q.state(), SerialQueue::State::Draining);
    q.async([&] { lateRan = true; });
    EXPECT_FALSE(q.sync([&] { lateRan = true; }));
    gate.open();
    EXPECT_TRUE(q.drainFor(30.0));
    EXPECT_EQ(q.state(), SerialQueue::State::Stopped);
    EXPECT_EQ(ran.load(), 1);
    EXPECT_FALSE(lateRan.load());
    // Drained once, a drain has nothing left to wait for.
    EXPECT_TRUE(q.drainFor(0.0));
}

TEST(SerialQueueTest, DrainForFromTheQueuesOwnWorkRefusesToWaitForItself) {
    SerialQueue q("test.drainself");
    // Starts as true, so the false expected below can only come from drainFor().
    bool drained = true;
    ASSERT_TRUE(q.sync([&] { drained = q.drainFor(30.0); }));
    EXPECT_FALSE(drained);
    // A drain refused for this reason must leave the queue open for work.
    EXPECT_EQ(q.state(), SerialQueue::State::Running);
}

TEST(SerialQueueTest, ASharedQueueIsOnePerLabel) {
    SerialQueue& a = sharedQueue("ovik.test.shared-a");
    EXPECT_EQ(&sharedQueue("ovik.test.shared-a"), &a);
    SerialQueue& b = sharedQueue("ovik.test.shared-b");
    EXPECT_NE(&b, &a);
    EXPECT_EQ(a.label(), "ovik.test.shared-a");
    bool ran = false;
    ASSERT_TRUE(a.sync([&] { ran = a.isCurrent() && !b.isCurrent(); }));
    EXPECT_TRUE(ran);
}

// The quit's drain ends every shared queue for the rest of the process, so it
// runs in a child process of its own: queued work runs, later work is
// refused, and a queue held past the time is reported.
TEST(SerialQueueDeathTest, TheQuitsDrainRunsQueuedWorkAndReportsAQueueStillBusy) {
    // The threadsafe style starts the test binary afresh for the child, so it does not inherit a
    // fork taken among running worker threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child's memory is lost to the parent, so the exit code carries the verdict. The count
    // must be 20 + 1 = 21; the refused item would add 100 if it ran.
    EXPECT_EXIT(
        {
            std::atomic<int> ran{0};
            for (int i = 0; i < 20; ++i) sharedQueue("ovik.test.quit-a").async([&] { ++ran; });
            sharedQueue("ovik.test.quit-b").async([&] { ++ran; });
            const bool all = drainSharedQueues(30.0);
            const bool refused = !sharedQueue("ovik.test.quit-a").sync([&] { ran += 100; });
            std::exit(all && refused && ran == 21 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    // The verdict is reversed here: the child exits with 0 only if the drain reports that it did
    // not finish.
    EXPECT_EXIT(
        {
            Gate gate;  // never opened: the work holds its queue to the end
            sharedQueue("ovik.test.quit-held").async([&] { gate.wait(); });
            std::exit(drainSharedQueues(0.0) ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(SerialQueueTest, DestructionRunsDelayedWorkThatIsAlreadyDue) {
    FakeClock clock;
    std::atomic<bool> ran{false};
    {
        SerialQueue q("test.due", clock);
        q.asyncAfter(1.0, [&] { ran = true; });
        // The item falls due just before the queue is destroyed. Either the worker or the
        // destructor's drain may get to it, but it must have run by the end of this block.
        clock.advance(1.0);
    }
    EXPECT_TRUE(ran.load());
}

TEST(SerialQueueTest, WorkerThreadCarriesTheLabel) {
    const std::string label = "lights.log.with.a.long.label";
    SerialQueue q(label);
    EXPECT_EQ(q.label(), label);
    char name[64] = {};
    // Asked on the worker, because pthread_self() names the calling thread. Linux keeps at most 15
    // characters of a thread name and this label has 28, so the comparison is with the cut form.
    ASSERT_TRUE(q.sync([&] { pthread_getname_np(pthread_self(), name, sizeof name); }));
    EXPECT_EQ(std::string(name), threadNameCut(label));
}

}  // namespace
}  // namespace ovik::platform
