#pragma once

#include <memory>

#include "platform/hid/sim_hid.h"

namespace ovik::testing_support {

// A latch that holds every exchange with `hid`'s devices for as long as it
// lives. However the test ends (a failed assertion returns early), it lets
// go and comes off the service before anything declared ahead of it (a link
// whose thread waits on it, the program) is destroyed: declare it after
// those, and any thread that waits on it after it.
class HeldLatch {
  public:
    explicit HeldLatch(platform::SimHid& hid) : hid_(hid) {
        latch_->hold();
        hid_.setLatch(latch_);
    }
    ~HeldLatch() {
        latch_->release();
        hid_.setLatch(nullptr);
    }
    HeldLatch(const HeldLatch&) = delete;
    HeldLatch& operator=(const HeldLatch&) = delete;

    platform::SimLatch& operator*() const { return *latch_; }
    platform::SimLatch* operator->() const { return latch_.get(); }

  private:
    platform::SimHid& hid_;
    const std::shared_ptr<platform::SimLatch> latch_ = std::make_shared<platform::SimLatch>();
};

}  // namespace ovik::testing_support
