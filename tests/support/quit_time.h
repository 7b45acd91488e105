#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

#include "drivers/common/quit_hand_back.h"
#include "platform/threads/clock.h"
#include "support/deadline.h"

namespace ovik::testing_support {

// The quit's time for a test: it stands still while a hand-back is on its
// way, so that a hand-back is given up only when it waits on something,
// never because the machine is slow. Each hand-back that ends lets the quit
// look again; one that has not ended after kPatience fails the test, and
// from then on the time runs. The patience is a safety net, not a measure,
// and shorter than a gate's, so that a hand-back waiting on a gated device
// shows as such. Give run() onDone().
class QuitTime final : public platform::Clock {
  public:
    static constexpr std::chrono::seconds kPatience{5};
    static_assert(kPatience < kWaitLimit);

    double now() const override { return clock_.now(); }
    void sleepFor(double s) override {
        std::unique_lock lock(mu_);
        if (!ranOut_ && !cv_.wait_for(lock, kPatience, [this] { return ended_ != seen_; })) {
            ADD_FAILURE() << "the quit waited " << kPatience.count()
                          << " s for a hand-back that did not end";
            ranOut_ = true;
        }
        seen_ = ended_;
        if (ranOut_) clock_.advance(s);
    }
    QuitHandBack::DoneHook onDone() {
        return [this](const std::string&) {
            {
                std::lock_guard lock(mu_);
                ++ended_;
            }
            cv_.notify_all();
        };
    }

  private:
    platform::FakeClock clock_;
    std::mutex mu_;  // guards the fields below
    std::condition_variable cv_;
    int ended_ = 0;
    int seen_ = 0;
    bool ranOut_ = false;
};

}  // namespace ovik::testing_support
