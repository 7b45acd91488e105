#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "drivers/common/quit_hand_back.h"
#include "platform/clock.h"
#include "platform/hid/sim_hid.h"

namespace ovik::testing_support {

// Runs one call on a thread of its own while another thread's device
// exchange is held on `latch`: the latch counts this thread's exchanges
// instead of holding them, and a call that waits for the held thread fails
// the test instead of hanging it.
class HeldAsker {
  public:
    HeldAsker(platform::SimLatch& latch, std::function<void()> call)
        : thread_([this, &latch, call = std::move(call)] {
              latch.guard(std::this_thread::get_id());
              call();
              std::lock_guard lock(mu_);
              done_ = true;
              cv_.notify_all();
          }) {}
    ~HeldAsker() { join(); }
    HeldAsker(const HeldAsker&) = delete;
    HeldAsker& operator=(const HeldAsker&) = delete;

    // Whether the call came back while the latch still held (a safety net
    // of 10 s, not a measure: such a call takes no time at all).
    bool returned() {
        std::unique_lock lock(mu_);
        return cv_.wait_for(lock, std::chrono::seconds(10), [&] { return done_; });
    }
    // After the latch let go.
    void join() {
        if (thread_.joinable()) thread_.join();
    }

  private:
    std::mutex mu_;  // guards done_
    std::condition_variable cv_;
    bool done_ = false;
    std::thread thread_;
};

// The clock a quit runs on while a test holds one board's write. Its waits
// block until the test says the write ended (writeEnded()), and its time
// stands still until the quit counts that board's hand-back as done (give
// run() onDone()), so neither the wait for the write nor the quit's budget
// runs out while the test still holds it or the hand-back is on its way.
// waitForQuit() returns once the quit waits, which it does only after
// closing every fence.
class HeldQuitClock final : public platform::Clock {
  public:
    explicit HeldQuitClock(std::string tag) : tag_(std::move(tag)) {}

    double now() const override { return clock_.now(); }
    void sleepFor(double seconds) override {
        std::unique_lock lock(mu_);
        if (!waiting_) {
            waiting_ = true;
            cv_.notify_all();
        }
        // Safety nets of 10 s, not measures: a write never let go or a board
        // never handed back fails the test instead of hanging it, and time
        // runs from then on.
        if (!ended_ && !gaveUp_) {
            gaveUp_ = !cv_.wait_for(lock, std::chrono::seconds(10), [&] { return ended_; });
            endedAt_ = std::chrono::steady_clock::now();
        }
        if (!done_ && !gaveUp_ &&
            std::chrono::steady_clock::now() - endedAt_ > std::chrono::seconds(10)) {
            gaveUp_ = true;
        }
        if (done_ || gaveUp_) clock_.advance(seconds);
    }
    void writeEnded() {
        std::lock_guard lock(mu_);
        ended_ = true;
        cv_.notify_all();
    }
    QuitHandBack::DoneHook onDone() {
        return [this](const std::string& tag) {
            if (tag != tag_) return;
            std::lock_guard lock(mu_);
            done_ = true;
        };
    }
    // Whether the quit began waiting.
    bool waitForQuit() {
        std::unique_lock lock(mu_);
        return cv_.wait_for(lock, std::chrono::seconds(10), [&] { return waiting_; });
    }

  private:
    const std::string tag_;
    platform::FakeClock clock_;
    std::mutex mu_;  // guards every field below
    std::condition_variable cv_;
    bool waiting_ = false;
    bool ended_ = false;
    bool done_ = false;
    bool gaveUp_ = false;
    std::chrono::steady_clock::time_point endedAt_{};
};

}  // namespace ovik::testing_support
