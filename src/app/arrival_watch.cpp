/*
 * Turns bursts of HID notices into single delayed calls of the two callbacks. start() wires
 * PresenceNews and the HID service to attached() and detached(), which each cancel their own
 * pending job and schedule a new one. Arrivals and removals wait separately, so neither delays the
 * other. The lambdas reach the object through a weak pointer to self_, which expires with it.
 */
#include "app/arrival_watch.h"

#include <utility>

#include "boards/presence_news.h"
#include "platform/threads/main_queue.h"

namespace ovik {

ArrivalWatch::ArrivalWatch(Scheduler& scheduler, std::function<void()> arrived,
                           std::function<void()> removed)
    : scheduler_(scheduler),
      arrived_(std::move(arrived)),
      removed_(std::move(removed)),
      self_(std::make_shared<ArrivalWatch*>(this)) {}

ArrivalWatch::~ArrivalWatch() = default;

void ArrivalWatch::start(platform::HidExecutor exec) {
    const auto weak = std::weak_ptr<ArrivalWatch*>(self_);
    // A presence test that had to ask a device on a worker answered: the
    // boards are looked at again as after an arrival.
    PresenceNews::listen([weak] {
        if (const auto self = weak.lock()) (*self)->attached();
    });
    auto service = platform::hidService();
    // The presence listener above stays in place even without a HID service, so attached() can
    // still be called.
    if (!service) return;
    if (!exec) exec = [](std::function<void()> fn) { platform::dispatchMain(std::move(fn)); };
    // Devices present now do not count as arrivals.
    watch_ = service->watch({},
                            {.attached =
                                 [weak](const platform::HidDeviceRef&) {
                                     if (const auto self = weak.lock()) (*self)->attached();
                                 },
                             .removed =
                                 [weak](const platform::HidDeviceRef&) {
                                     if (const auto self = weak.lock()) (*self)->detached();
                                 }},
                            std::move(exec), false);
}

void ArrivalWatch::attached() {
    // Restarts the wait: notices at 0, 0.4 and 1.0 s give one call at 2.5 s, the first two jobs
    // having been cancelled.
    if (arrivedWork_) arrivedWork_->cancel();
    arrivedWork_ = scheduler_.after(kSettle, [weak = std::weak_ptr<ArrivalWatch*>(self_)] {
        if (const auto self = weak.lock()) (*self)->arrived_();
    });
}

void ArrivalWatch::detached() {
    if (removedWork_) removedWork_->cancel();
    removedWork_ = scheduler_.after(kSettle, [weak = std::weak_ptr<ArrivalWatch*>(self_)] {
        if (const auto self = weak.lock()) (*self)->removed_();
    });
}

}  // namespace ovik
