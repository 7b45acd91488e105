// The tap's start and stop on their own queue: the newest request is what is
// carried out, every request is answered on the main thread after it, and
// what must follow the last start (quit, a stop signal's hand-back) runs
// after a start already queued.
#include "keymap/km_tap_control.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "keymap/slow_tap_start.h"
#include "platform/threads/thread_check.h"
#include "support/deadline.h"

namespace ovik {
namespace {

// A queue and a main thread the test runs by hand.
struct Hand {
    std::deque<std::function<void()>> queue;
    std::deque<std::function<void()>> main;
    std::vector<std::string> calls;  // start / stop / settled, in order
    std::string error;               // what the start leaves as its error

    KMTapControl::Env env() {
        KMTapControl::Env e;
        e.start = [this] { calls.push_back("start"); };
        e.stop = [this] { calls.push_back("stop"); };
        e.startError = [this] { return error; };
        e.queue = [this](std::function<void()> fn) { queue.push_back(std::move(fn)); };
        // As a serial queue's sync(): what is queued runs first.
        e.queueAndWait = [this](std::function<void()> fn, double) {
            runQueue();
            fn();
            return true;
        };
        e.toMain = [this](std::function<void()> fn) { main.push_back(std::move(fn)); };
        return e;
    }
    void runQueue() {
        while (!queue.empty()) {
            auto fn = std::move(queue.front());
            queue.pop_front();
            fn();
        }
    }
    void runMain() {
        while (!main.empty()) {
            auto fn = std::move(main.front());
            main.pop_front();
            fn();
        }
    }
};

std::vector<std::string> g_broken;  // the rules broken, in order

// A request from a thread other than the main one breaks the control's rule
// and reaches the thread check's handler; one from the main thread does not.
TEST(TapControl, ARequestOffTheMainThreadIsReportedInDebugBuilds) {
    if (!platform::kThreadChecks) GTEST_SKIP() << "checks are compiled out of this build";
    g_broken.clear();
    const auto before = platform::setThreadCheckFailure(
        [](const char* rule, const platform::CallSite&) { g_broken.push_back(rule); });
    Hand h;
    KMTapControl c(h.env());
    c.want(true);
    EXPECT_TRUE(g_broken.empty());
    std::thread([&c] { c.want(false); }).join();
    (void)platform::setThreadCheckFailure(before);
    EXPECT_EQ(g_broken, (std::vector<std::string>{"main thread"}));
}

TEST(TapControl, OnlyTheNewestRequestIsCarriedOut) {
    struct Case {
        std::vector<bool> asked;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {{true}, {"start"}},
        {{false}, {"stop"}},
        // A start overtaken by a stop is never made.
        {{true, false}, {"stop"}},
        {{false, true}, {"start"}},
        {{true, false, true}, {"start"}},
        {{true, true, false, false}, {"stop"}},
    };
    for (const Case& c : cases) {
        Hand h;
        KMTapControl control(h.env());
        for (const bool on : c.asked) control.want(on);
        EXPECT_TRUE(h.calls.empty()) << "nothing on the asking thread";
        EXPECT_EQ(h.queue.size(), 1u) << "one job for the whole burst";
        h.runQueue();
        EXPECT_EQ(h.calls, c.calls) << c.asked.size();
    }
}

TEST(TapControl, EveryRequestIsAnsweredOnTheMainThreadAfterItIsCarriedOut) {
    Hand h;
    h.error = "/dev/uinput: Permission denied";
    KMTapControl control(h.env());
    std::vector<std::string> answers;
    control.want(false, [&](const std::string& e) { answers.push_back("a:" + e); });
    control.want(true, [&](const std::string& e) { answers.push_back("b:" + e); });
    h.runQueue();
    EXPECT_TRUE(answers.empty()) << "answers come on the main thread";
    h.runMain();
    // Both were overtaken by, and answered with, the start that was made.
    EXPECT_EQ(answers, (std::vector<std::string>{"a:/dev/uinput: Permission denied",
                                                 "b:/dev/uinput: Permission denied"}));
    // A request after that job is carried out by a job of its own.
    control.want(false, [&](const std::string& e) { answers.push_back("c:" + e); });
    h.runQueue();
    h.runMain();
    EXPECT_EQ(answers.back(), "c:") << "a stop leaves no start error";
    EXPECT_EQ(h.calls, (std::vector<std::string>{"start", "stop"}));
}

TEST(TapControl, WorkSettledAfterAQueuedStartRunsAfterIt) {
    Hand h;
    KMTapControl control(h.env());
    control.want(true);
    EXPECT_TRUE(control.settle([&] { h.calls.push_back("settled"); }, 1.0));
    EXPECT_EQ(h.calls, (std::vector<std::string>{"start", "settled"}));
}

TEST(TapControl, AfterCloseAQueuedStartStopsAndNoLaterStartIsMade) {
    Hand h;
    KMTapControl control(h.env());
    control.want(true);
    control.close();
    EXPECT_TRUE(control.closed());
    // The queued job found the control closed: it stopped, and the close
    // stopped again once it had run.
    EXPECT_EQ(h.calls, (std::vector<std::string>{"stop", "stop"}));
    control.want(true);
    h.runQueue();
    EXPECT_EQ(h.calls.back(), "stop");
    EXPECT_EQ(std::count(h.calls.begin(), h.calls.end(), "start"), 0);
}

TEST(TapControl, ACloseAfterAStartStopsTheTapItStarted) {
    Hand h;
    KMTapControl control(h.env());
    control.want(true);
    h.runQueue();
    control.close();
    EXPECT_EQ(h.calls, (std::vector<std::string>{"start", "stop"}));
}

}  // namespace
}  // namespace ovik

namespace ovik {
namespace {

using testing_support::SlowTapStart;

// The quit does not wait on a start that hangs: it says so, and the stop
// still comes after that start once it ends. A second close meanwhile
// neither waits nor queues another stop.
TEST(TapControlQuit, CloseGivesUpOnAHangingStartAndTheStopStillFollowsIt) {
    SlowTapStart s(0.01);
    s.control->want(true);
    ASSERT_TRUE(s.entered.wait("the start to begin"));
    s.control->close();
    s.control->close();
    EXPECT_TRUE(s.control->closed());
    EXPECT_EQ(s.calls(), (std::vector<std::string>{"start"}));
    EXPECT_EQ(s.log(), (std::vector<std::string>{"[改键] 接管键盘还没做完,退出不再等它;"
                                                 "进程一结束系统就收回键盘和虚拟键盘"}));
    s.letGo.open();
    ASSERT_TRUE(s.drained());
    EXPECT_EQ(s.calls(), (std::vector<std::string>{"start", "stop"}));
}

// A start that ends within the wait is waited for, as before: the keyboards
// are back when the close returns, and nothing is logged.
TEST(TapControlQuit, CloseWaitsForAStartThatEndsInTime) {
    SlowTapStart s(30);
    s.control->want(true);
    ASSERT_TRUE(s.entered.wait("the start to begin"));
    // The start ends while (or just before) the close waits.
    testing_support::JoinedThread opener([&s] { s.letGo.open(); }, [&s] { s.letGo.open(); });
    s.control->close();
    EXPECT_EQ(s.calls(), (std::vector<std::string>{"start", "stop"}));
    EXPECT_TRUE(s.log().empty());
}

}  // namespace
}  // namespace ovik
