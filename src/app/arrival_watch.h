#pragma once

#include <functional>
#include <memory>

#include "platform/hid/hid_service.h"
#include "platform/threads/scheduler.h"

namespace ovik {

// The HID arrival watch of the application. A burst of arrivals (a
// keyboard's several interfaces, a receiver and its devices) leads to one
// `arrived` call kSettle seconds after the last of them, a burst of removals
// to one `removed` call the same way. A presence test that had to ask a
// device on a worker and answered counts as an arrival. Devices present when
// the watch starts are no arrivals. Main thread only; nothing is called once
// the watch is gone.
class ArrivalWatch {
  public:
    static constexpr double kSettle = 1.5;

    ArrivalWatch(Scheduler& scheduler, std::function<void()> arrived,
                 std::function<void()> removed);
    ~ArrivalWatch();
    ArrivalWatch(const ArrivalWatch&) = delete;
    ArrivalWatch& operator=(const ArrivalWatch&) = delete;

    // Starts watching; `exec` brings the service's notices to the main
    // thread (null: the main queue).
    void start(platform::HidExecutor exec);
    // One arrival, or one removal, of the burst under way.
    void attached();
    void detached();

  private:
    Scheduler& scheduler_;
    std::function<void()> arrived_, removed_;
    std::shared_ptr<platform::HidWatch> watch_;
    std::shared_ptr<Scheduler::Job> arrivedWork_;  // the pending call of `arrived`
    std::shared_ptr<Scheduler::Job> removedWork_;  // the pending call of `removed`
    // Notices hold it weakly: one that comes after the watch went is dropped.
    std::shared_ptr<ArrivalWatch*> self_;
};

}  // namespace ovik
