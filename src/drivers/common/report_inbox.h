#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "drivers/common/link_time.h"
#include "platform/hid/hid_service.h"

namespace ovik {

// An opened interface that gathers its input reports for a request/reply
// exchange run on one thread, as the battery readers do: the reports arrive
// on the calling thread's run loop while the reader waits in slices of its
// LinkTime, and each one ends the slice it came in.
class ReportInbox {
  public:
    // Opens the interface and schedules it on the calling thread's run loop;
    // null when it cannot be opened.
    static std::unique_ptr<ReportInbox> open(const platform::HidDeviceRef& device, LinkTime& time);
    // Unhooks the callback, unschedules and closes the interface.
    ~ReportInbox();
    ReportInbox(const ReportInbox&) = delete;
    ReportInbox& operator=(const ReportInbox&) = delete;

    platform::HidHandle& handle() const { return *handle_; }

    // Forgets what came in so far (before a new request goes out).
    void clear();
    // Turns the run loop for one slice, cut short at `deadline`, and hands
    // over every report that came in since the last call, in order.
    std::vector<std::vector<uint8_t>> waitSlice(double deadline, double slice);
    // The same for a whole slice, for a reader that looks at its deadline
    // only between slices.
    std::vector<std::vector<uint8_t>> wait(double slice);

  private:
    // Only the opening thread touches it: the handle delivers on that
    // thread's run loop, so it needs no lock.
    struct Box {
        std::vector<std::vector<uint8_t>> rx;
    };
    ReportInbox(platform::HidHandleRef handle, std::shared_ptr<Box> box, LinkTime& time);

    platform::HidHandleRef handle_;
    std::shared_ptr<Box> box_;
    LinkTime& time_;
};

}  // namespace ovik
