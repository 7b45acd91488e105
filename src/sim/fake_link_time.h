#pragma once

#include <vector>

#include "drivers/common/link_time.h"
#include "platform/clock.h"
#include "platform/run_loop.h"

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

    platform::FakeClock& clock() { return clock_; }

    bool record = true;  // benchmarks switch the lists off
    std::vector<double> paces;
    std::vector<double> sleeps;
    int slices = 0;

  private:
    void step(double seconds) {
        platform::RunLoop::current()->runPending();
        clock_.advance(seconds);
    }

    platform::FakeClock& clock_;
};

}  // namespace ovik::sim
