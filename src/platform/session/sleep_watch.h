#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace ovik::platform {

// The machine going to sleep and waking up. Handlers run on the main thread,
// in the order they were added, and stay registered for the life of the
// watch. The Linux backend listens to logind's PrepareForSleep signal on the
// system bus; tests install the fake and drive it by hand.
class SleepWatch {
  public:
    struct Handlers {
        std::function<void()> willSleep;
        std::function<void()> didWake;
    };

    virtual ~SleepWatch() = default;
    void add(Handlers h);

  protected:
    // Backends call these on the main thread.
    void fireWillSleep();
    void fireDidWake();

  private:
    std::vector<Handlers> copy() const;

    mutable std::mutex mu_;  // guards handlers_
    std::vector<Handlers> handlers_;
};

// A watch that a test tells when the machine sleeps and wakes.
class FakeSleepWatch final : public SleepWatch {
  public:
    void sleep() { fireWillSleep(); }
    void wake() { fireDidWake(); }
};

// The installed watch; until one is installed, the logind backend (which
// hears nothing when there is no system bus).
SleepWatch& sleepWatch();
void installSleepWatch(std::shared_ptr<SleepWatch> watch);

std::shared_ptr<SleepWatch> makeLogindSleepWatch();

}  // namespace ovik::platform
