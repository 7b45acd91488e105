#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/threads/clock.h"

namespace ovik::platform {

// A named serial queue: one worker thread, named after the label, runs the
// submitted work one item at a time in submission order.
//
// Delayed work (asyncAfter) joins the queue once its time has come on the
// queue's clock. The worker watches for that itself, and every submission also
// checks first, so with a FakeClock a test moves the clock and then submits
// (a sync() is enough) to see the delayed work run ahead of that submission.
//
// Destruction drains: every item submitted with async()/sync() before the
// destructor began runs to its end, then the worker stops. Delayed work whose
// time has not come on the clock by then is dropped without running. Work
// submitted once destruction has begun (from any thread, the queue's own
// included) is refused: async() drops it and sync() returns false. A queue
// must not be destroyed by its own work.
class SerialQueue {
  public:
    enum class State { Running, Draining, Stopped };

    explicit SerialQueue(std::string label, Clock& clock = Clock::system());
    ~SerialQueue();
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    const std::string& label() const { return label_; }
    // The clock delayed work is timed on.
    Clock& clock() const { return clock_; }

    // Queue the work and return at once.
    void async(std::function<void()> fn);
    // Queue the work and wait until it has run. Called on the queue's own
    // thread, the work runs at once in place (waiting for itself would never
    // end). False when the queue is shutting down and the work did not run.
    [[nodiscard]] bool sync(std::function<void()> fn);
    // Queue the work to run once `seconds` have passed on the queue's clock.
    void asyncAfter(double seconds, std::function<void()> fn);

    // Refuses new work as the destructor does and waits, at most `seconds`
    // of real time, for the work already queued to run; true (and the
    // worker joined) when it did. A queue still busy then keeps draining on
    // its own.
    [[nodiscard]] bool drainFor(double seconds);

    // True on the queue's worker thread.
    bool isCurrent() const;
    State state() const;
    // Delayed work still waiting for its time (timers that would wake the
    // worker later).
    size_t delayedCount() const;

  private:
    struct Delayed {
        double due;
        std::function<void()> fn;
    };

    void run();
    // Moves delayed work whose time has come to the end of ready_; mu_ held.
    void promoteDueLocked(double now);
    void promoteDueLocked();

    const std::string label_;
    Clock& clock_;
    mutable std::mutex mu_;  // guards state_, ready_, delayed_
    std::condition_variable cv_;
    State state_ = State::Running;
    std::deque<std::function<void()>> ready_;
    std::vector<Delayed> delayed_;  // sorted by due time, ties in submission order
    std::thread worker_;
    std::thread::id workerId_;
};

// The process's queues for background work that must not run on the GUI
// thread (file transfers, device jobs of the windows, clip decoding): one
// queue per label, made on first use and kept until the quit drains it.
// Any thread.
SerialQueue& sharedQueue(const std::string& label);
// The quit's last step: every shared queue refuses new work, and the work
// they hold gets until `seconds` of real time have passed to run. True when
// every queue drained; a queue still busy then ends with the process.
[[nodiscard]] bool drainSharedQueues(double seconds);

}  // namespace ovik::platform
