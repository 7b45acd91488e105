/*
 * Reports land in a shared box through the handle's input callback, which also wakes the run loop
 * that wait() turns; wait() then empties the box to its caller. open() sets the callback before
 * scheduling the handle, and the destructor undoes both before it closes the handle.
 */
#include "drivers/common/report_inbox.h"

#include <algorithm>
#include <span>

#include "platform/threads/run_loop.h"

namespace ovik {

ReportInbox::ReportInbox(platform::HidHandleRef handle, std::shared_ptr<Box> box, LinkTime& time)
    : handle_(std::move(handle)), box_(std::move(box)), time_(time) {}

std::unique_ptr<ReportInbox> ReportInbox::open(const platform::HidDeviceRef& device,
                                               LinkTime& time) {
    platform::HidHandleRef handle = platform::hidOpen(device);
    if (!handle) return nullptr;
    auto box = std::make_shared<Box>();
    // The callback holds the box weakly, so a call after the inbox is gone drops its report.
    // `time` is held by reference and must outlive the inbox.
    handle->setInputCallback(
        [weak = std::weak_ptr<Box>(box), &time](uint8_t, std::span<const uint8_t> report) {
            auto b = weak.lock();
            if (!b) return;
            b->rx.emplace_back(report.begin(), report.end());
            time.wake();
        });
    handle->schedule(platform::RunLoop::current());
    return std::unique_ptr<ReportInbox>(new ReportInbox(std::move(handle), std::move(box), time));
}

ReportInbox::~ReportInbox() {
    handle_->setInputCallback({});
    handle_->unschedule();
    handle_->close();
}

void ReportInbox::clear() {
    box_->rx.clear();
}

std::vector<std::vector<uint8_t>> ReportInbox::waitSlice(double deadline, double slice) {
    // With 0.3 s left, a slice of 0.5 becomes 0.3; past the deadline it is 0, never negative.
    return wait(std::min(slice, std::max(0.0, deadline - time_.now())));
}

std::vector<std::vector<uint8_t>> ReportInbox::wait(double slice) {
    time_.runLoop(slice);
    std::vector<std::vector<uint8_t>> got;
    got.swap(box_->rx);
    return got;
}

}  // namespace ovik
