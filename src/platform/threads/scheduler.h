#pragma once

#include <functional>
#include <memory>

namespace ovik {

// One-shot and repeating jobs on the main thread. The application shell takes
// one so that its timed work (the resumption jobs, the arrival debounce, the
// periodic timers, the developer-switch delays) can be driven step by step
// in tests instead of waiting for real time.
class Scheduler {
  public:
    // A pending one-shot job; cancel() keeps it from running (harmless once it
    // ran). Dropping the handle does not cancel the job.
    class Job {
      public:
        virtual ~Job() = default;
        virtual void cancel() = 0;
    };

    virtual ~Scheduler() = default;
    // Runs `fn` once, `seconds` from now.
    virtual std::shared_ptr<Job> after(double seconds, std::function<void()> fn) = 0;
    // Runs `fn` every `seconds` until the scheduler goes away.
    virtual void every(double seconds, std::function<void()> fn) = 0;
};

}  // namespace ovik
