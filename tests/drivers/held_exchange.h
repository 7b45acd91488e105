#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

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

}  // namespace ovik::testing_support
