#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

#include "drivers/common/link_time.h"
#include "platform/threads/clock.h"
#include "platform/threads/run_loop.h"

namespace ovik::sim {

// The links' clock and waits on a fake clock: every wait first lets the
// thread's run loop deliver what is queued (replies the simulated device
// pushed while it was written to), then moves the clock on by the wait. No
// call ever blocks, so a link that never hears back still ends its waits at
// its own deadlines. Records the waits so tests can read the gaps.
class FakeLinkTime final : public LinkTime {
  public:
    explicit FakeLinkTime(platform::FakeClock& clock) : clock_(clock) {}

    double now() const override { return clock_.now(); }
    void pace(double seconds) override {
        if (record) paces.push_back(seconds);
        step(seconds);
    }
    void runLoop(double seconds) override {
        ++slices;
        step(seconds);
    }
    void sleep(double seconds) override {
        if (record) sleeps.push_back(seconds);
        step(seconds);
    }

    // A helper thread's wait (a keeper's) ends when `done()` holds or once
    // advance() has moved the clock to its deadline, whether the wait began
    // before that or after; never by real time passing, nor by the clock
    // moving otherwise (a test's own steps, the player's waits). So what a
    // keeper does follows the test's advance() calls alone. The link's lock
    // is let go while the wait is listed, so advance() never waits for a
    // lock the waiter holds.
    void waitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, double deadline,
                   const std::function<bool()>& done) override {
        Waiter w{&cv, lock.mutex()};
        lock.unlock();
        {
            std::lock_guard g(waitersMu_);
            waiters_.push_back(&w);
        }
        lock.lock();
        cv.wait(lock, [&] { return done() || advancedTo_.load() >= deadline; });
        lock.unlock();
        {
            std::lock_guard g(waitersMu_);
            std::erase(waiters_, &w);
        }
        lock.lock();
    }
    // Moves the clock on and ends the helper threads' waits it reaches.
    void advance(double seconds) {
        std::lock_guard g(waitersMu_);
        clock_.advance(seconds);
        advancedTo_.store(clock_.now());
        for (Waiter* w : waiters_) {
            // Taken and let go, so a waiter between its check and its wait
            // cannot miss the notification.
            { std::lock_guard held(*w->mutex); }
            w->cv->notify_all();
        }
    }

    platform::FakeClock& clock() { return clock_; }

    bool record = true;  // benchmarks switch the lists off
    std::vector<double> paces;
    std::vector<double> sleeps;
    int slices = 0;

  private:
    struct Waiter {
        std::condition_variable* cv;
        std::mutex* mutex;
    };

    void step(double seconds) {
        platform::RunLoop::current()->runPending();
        clock_.advance(seconds);
    }

    platform::FakeClock& clock_;
    std::mutex waitersMu_;  // guards waiters_
    std::vector<Waiter*> waiters_;
    // The clock's time after the last advance(); before any, the distant past.
    std::atomic<double> advancedTo_{LinkTime::past};
};

}  // namespace ovik::sim
