#pragma once

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/threads/run_loop.h"
#include "support/deadline.h"
#include "support/gate.h"

namespace ovik::testing_support {

// How long the run loops of threads named `threadName` were about to sleep
// each time they went to sleep, in seconds (infinity: no deadline), as the
// loop's sleep hook reports them while this lives. Nothing is timed: the
// figure is what the loop asked the system for. One at a time.
class LoopSleeps {
  public:
    explicit LoopSleeps(std::string threadName) : state_(std::make_shared<State>()) {
        state_->name = std::move(threadName);
        {
            std::lock_guard g(slot().mu);
            slot().state = state_;
        }
        previous_ = platform::RunLoop::setSleepHookForTesting(&onSleep);
    }
    ~LoopSleeps() {
        (void)platform::RunLoop::setSleepHookForTesting(previous_);
        std::lock_guard g(slot().mu);
        slot().state.reset();
        state_->hold.open();
    }
    LoopSleeps(const LoopSleeps&) = delete;
    LoopSleeps& operator=(const LoopSleeps&) = delete;

    // Each sleep of the named threads also stops the sleeping loop, so a
    // runFor() that goes to sleep returns at once.
    void stopEachSleep() { state_->stopEach = true; }
    // The named threads wait in the hook, just before they sleep, until
    // release(): a stop made meanwhile comes between the loop's last look
    // and its sleep.
    void holdEachSleep() { state_->holding = true; }
    void release() { state_->hold.open(); }

    // Waits until the named threads went to sleep `n` times in all; false,
    // with a failure, when that does not happen within kWaitLimit.
    bool waitFor(size_t n, const std::string& what) {
        std::unique_lock l(state_->mu);
        return waitOn(
            state_->cv, l, [&] { return state_->seconds.size() >= n; }, what);
    }
    std::vector<double> seconds() const {
        std::lock_guard l(state_->mu);
        return state_->seconds;
    }

  private:
    struct State {
        std::string name;
        std::atomic<bool> stopEach{false};
        std::atomic<bool> holding{false};
        Gate hold;
        mutable std::mutex mu;  // guards seconds
        std::condition_variable cv;
        std::vector<double> seconds;
    };
    struct Slot {
        std::mutex mu;  // guards state
        std::shared_ptr<State> state;
    };
    static Slot& slot() {
        // Never destroyed: loops of detached threads may sleep at exit.
        static Slot* s = new Slot;
        return *s;
    }
    static void onSleep(double seconds) {
        std::shared_ptr<State> s;
        {
            std::lock_guard g(slot().mu);
            s = slot().state;
        }
        if (!s) return;
        char name[16] = {};
        if (::pthread_getname_np(::pthread_self(), name, sizeof name) != 0 || s->name != name) {
            return;
        }
        {
            std::lock_guard l(s->mu);
            s->seconds.push_back(seconds);
        }
        s->cv.notify_all();
        if (s->holding) (void)s->hold.wait("the test to let a loop go to sleep");
        if (s->stopEach) platform::RunLoop::current()->stop();
    }

    std::shared_ptr<State> state_;
    platform::RunLoop::SleepHook previous_ = nullptr;
};

// Runs `fn` (a destructor that joins a thread, say) on a thread of its own
// and waits for it to end. One that has not ended within kWaitLimit fails
// the test, and the run ends there: its thread cannot be joined.
inline void endsWithin(const std::string& what, std::function<void()> fn) {
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> ended = done->get_future();
    std::thread([done, fn = std::move(fn)] {
        fn();
        done->set_value();
    }).detach();
    if (ended.wait_for(kWaitLimit) != std::future_status::ready) {
        std::fprintf(stderr, "%s did not end within %lld s\n", what.c_str(),
                     static_cast<long long>(kWaitLimit.count()));
        std::fflush(nullptr);
        std::_Exit(1);
    }
}

}  // namespace ovik::testing_support
