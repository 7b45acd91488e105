/*
 * Exercises dispatchMain, dispatchMainAfter and drainMainQueue in the two states the queue can be
 * in. Without a QCoreApplication, calls are kept until a drain or until an application appears;
 * with one, they run on its thread, through the event loop or a drain. The first two tests need a
 * process without an application and skip themselves otherwise, while the others create one if
 * none exists.
 */
#include "platform/threads/main_queue.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QThread>
#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace ovik::platform {
namespace {

// Runs the main thread's event loop until `done` holds; the deadline only
// keeps a broken build from hanging.
bool spinUntil(const std::function<bool()>& done) {
    QDeadlineTimer deadline(30'000);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        // Without WaitForMoreEvents this returns once nothing is pending, so the loop polls. The
        // 10 ms cap brings control back to the condition and the deadline even under a steady
        // stream of events.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

TEST(MainQueueTest, WithoutAnApplicationWorkWaitsForDrain) {
    if (QCoreApplication::instance() != nullptr) GTEST_SKIP() << "an application already exists";
    std::vector<std::string> order;
    dispatchMain([&] { order.push_back("a"); });
    // The 30 seconds are not waited for: without an application the drain runs "b" in its posting
    // place, between "a" and "c".
    dispatchMainAfter(30.0, [&] { order.push_back("b"); });
    std::thread other([&] { dispatchMain([&] { order.push_back("c"); }); });
    // Joining here fixes the order: "c" is queued after "b" and before "d".
    other.join();
    dispatchMain([&] {
        order.push_back("d");
        // Posted while the drain is running, yet the same drain must still run it, after
        // everything queued earlier.
        dispatchMain([&] { order.push_back("nested"); });
    });
    EXPECT_TRUE(order.empty());

    drainMainQueue();
    EXPECT_EQ(order, (std::vector<std::string>{"a", "b", "c", "d", "nested"}));
    // A second drain finds nothing, so the size stays at 5: each call ran once.
    drainMainQueue();
    EXPECT_EQ(order.size(), 5u);
}

TEST(MainQueueTest, WorkKeptBeforeTheApplicationRunsOnceItExists) {
    if (QCoreApplication::instance() != nullptr) GTEST_SKIP() << "an application already exists";
    // QCoreApplication keeps references to argc and argv, so both must outlive it.
    static int argc = 1;
    static char arg0[] = "test_platform";
    static char* argv[] = {arg0, nullptr};
    std::vector<std::string> order;
    dispatchMain([&] { order.push_back("before"); });
    dispatchMainAfter(0.01, [&] { order.push_back("before-delayed"); });
    QCoreApplication app(argc, argv);
    // Nothing else is dispatched: the application's arrival hands them over.
    ASSERT_TRUE(spinUntil([&] { return order.size() == 2; }));
    EXPECT_EQ(order, (std::vector<std::string>{"before", "before-delayed"}));
}

TEST(MainQueueTest, WorkRunsOnTheApplicationThreadInOrder) {
    std::unique_ptr<QCoreApplication> owned;
    static int argc = 1;
    static char arg0[] = "test_platform";
    static char* argv[] = {arg0, nullptr};

    // Kept from before the application existed, handed over when it appears.
    std::vector<int> order;
    std::atomic<bool> early{false};
    if (QCoreApplication::instance() == nullptr) {
        dispatchMain([&] { early = true; });
        owned = std::make_unique<QCoreApplication>(argc, argv);
    } else {
        // With an application already there the handover cannot be staged, so the flag is set to
        // let the wait below finish.
        early = true;
    }
    const std::thread::id mainId = std::this_thread::get_id();

    std::atomic<int> done{0};
    // A plain vector is enough: the closures that fill it are expected on the same thread that
    // later reads it.
    std::vector<std::thread::id> ranOn;
    std::thread worker([&] {
        for (int i = 0; i < 20; ++i) {
            dispatchMain([&, i] {
                order.push_back(i);
                ranOn.push_back(std::this_thread::get_id());
                ++done;
            });
        }
    });
    // This thread runs no events while it joins, so dispatchMain must return without waiting for
    // its work.
    worker.join();
    ASSERT_TRUE(spinUntil([&] { return done.load() == 20 && early.load(); }));
    std::vector<int> expected(20);
    for (int i = 0; i < 20; ++i) expected[i] = i;
    EXPECT_EQ(order, expected);
    for (auto id : ranOn) EXPECT_EQ(id, mainId);
}

TEST(MainQueueTest, DelayedWorkRunsOnTheApplicationThread) {
    std::unique_ptr<QCoreApplication> owned;
    static int argc = 1;
    static char arg0[] = "test_platform";
    static char* argv[] = {arg0, nullptr};
    if (QCoreApplication::instance() == nullptr) {
        owned = std::make_unique<QCoreApplication>(argc, argv);
    }
    const std::thread::id mainId = std::this_thread::get_id();
    std::atomic<bool> ran{false};
    std::thread::id ranOn;
    // From a plain std::thread, which has no event loop of its own.
    std::thread worker([&] {
        dispatchMainAfter(0.02, [&] {
            // Written before the atomic flag, so whoever sees ran as true also sees this id.
            ranOn = std::this_thread::get_id();
            ran = true;
        });
    });
    worker.join();
    ASSERT_TRUE(spinUntil([&] { return ran.load(); }));
    EXPECT_EQ(ranOn, mainId);
}

TEST(MainQueueTest, DrainRunsPostedCallsOnTheApplicationThread) {
    std::unique_ptr<QCoreApplication> owned;
    static int argc = 1;
    static char arg0[] = "test_platform";
    static char* argv[] = {arg0, nullptr};
    if (QCoreApplication::instance() == nullptr) {
        owned = std::make_unique<QCoreApplication>(argc, argv);
    }
    std::vector<int> order;
    dispatchMain([&] { order.push_back(1); });
    dispatchMain([&] { order.push_back(2); });
    // No event loop turn is needed: the drain itself runs both calls before it returns.
    drainMainQueue();
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

}  // namespace
}  // namespace ovik::platform
