#pragma once

#include <functional>

#include "platform/threads/clock.h"

namespace ovik {

// Turns a burst of changes into few device writes: no two runs closer than
// the gap, and a burst always ends with the last closure it was given.
class Throttle {
  public:
    // Runs `fn` on the caller's thread `seconds` from now; the answer cancels
    // it (harmless once it ran).
    using Later = std::function<std::function<void()>(double seconds, std::function<void()> fn)>;

    Throttle(double gap, platform::Clock& clock, Later later);
    ~Throttle();
    Throttle(const Throttle&) = delete;
    Throttle& operator=(const Throttle&) = delete;

    // Drops the closure still waiting from an earlier call; runs `fn` at once
    // when the gap has passed since the last run, else when it ends.
    void run(std::function<void()> fn);

  private:
    double gap_;
    platform::Clock& clock_;
    Later later_;
    bool ranOnce_ = false;
    double last_ = 0;
    std::function<void()> cancelPending_;
};

}  // namespace ovik
