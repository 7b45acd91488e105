#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include "support/deadline.h"

namespace ovik::testing_support {

// Work handed to a queue (or a device's answer) waits behind this until the
// test opens it; a gate that goes away opens first, so nothing is left
// waiting on it, and a waiter already inside wait() holds what it waits on
// itself, so the gate may go while it wakes. A gate the test never opens
// lets its waiter go after kWaitLimit with a failure: a test that went wrong
// fails instead of hanging on it.
class Gate {
  public:
    // Whether the gate opened within the limit.
    bool wait(const std::string& what = "the test to open a gate") {
        const std::shared_ptr<State> s = state_;
        std::unique_lock l(s->mu);
        return waitOn(
            s->cv, l, [&s] { return s->open; }, what);
    }
    void open() {
        std::lock_guard l(state_->mu);
        state_->open = true;
        state_->cv.notify_all();
    }
    ~Gate() { open(); }

  private:
    struct State {
        std::mutex mu;  // guards open
        std::condition_variable cv;
        bool open = false;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace ovik::testing_support
