#pragma once

#include <condition_variable>
#include <mutex>

namespace ovik::testing_support {

// Work handed to a queue waits behind this until the test opens it; a gate
// that goes away opens first, so nothing is left waiting on it.
class Gate {
  public:
    void wait() {
        std::unique_lock l(mu_);
        cv_.wait(l, [this] { return open_; });
    }
    void open() {
        std::lock_guard l(mu_);
        open_ = true;
        cv_.notify_all();
    }
    ~Gate() { open(); }

  private:
    std::mutex mu_;  // guards open_
    std::condition_variable cv_;
    bool open_ = false;
};

}  // namespace ovik::testing_support
