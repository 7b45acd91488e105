#include "platform/hid/hid_service.h"

#include <algorithm>
#include <atomic>
#include <utility>

#include "platform/hid/io_progress.h"
#include "platform/threads/frame_path.h"
#include "platform/threads/serial_queue.h"

namespace ovik::platform {

// ---- HidHandle --------------------------------------------------------------

HidHandle::HidHandle(HidDeviceRef device) : device_(std::move(device)) {}

HidHandle::~HidHandle() = default;

void HidHandle::setInputCallback(HidInputCallback fn) {
    std::lock_guard lock(mu_);
    auto next = std::make_shared<Callbacks>(*callbacks_);
    next->input = std::move(fn);
    callbacks_ = std::move(next);
}

void HidHandle::setRemovalCallback(HidRemovalCallback fn) {
    std::lock_guard lock(mu_);
    auto next = std::make_shared<Callbacks>(*callbacks_);
    next->removal = std::move(fn);
    callbacks_ = std::move(next);
}

void HidHandle::schedule(std::shared_ptr<RunLoop> loop) {
    if (!loop) {
        unschedule();
        return;
    }
    // The handle does not keep the loop alive: a loop whose thread ended
    // simply receives nothing more.
    schedule([weak = std::weak_ptr<RunLoop>(loop)](std::function<void()> fn) {
        if (auto l = weak.lock()) l->post(std::move(fn));
    });
}

void HidHandle::schedule(SerialQueue& queue) {
    schedule([q = &queue](std::function<void()> fn) { q->async(std::move(fn)); });
}

void HidHandle::schedule(HidExecutor executor) {
    std::shared_ptr<const HidExecutor> removal;
    uint64_t gen = 0;
    {
        std::lock_guard lock(mu_);
        if (state_ == State::closed) return;
        executor_ = executor ? std::make_shared<const HidExecutor>(std::move(executor)) : nullptr;
        ++generation_;
        // A device that went away before anyone listened still reports it.
        if (state_ == State::removed) {
            removalPosted_ = false;
            removal = takeRemovalLocked(gen);
        }
    }
    postRemoval(removal, gen);
}

void HidHandle::unschedule() {
    std::lock_guard lock(mu_);
    executor_ = nullptr;
    ++generation_;
}

void HidHandle::close() {
    {
        std::lock_guard lock(mu_);
        if (state_ == State::closed) return;
        state_ = State::closed;
        executor_ = nullptr;
        ++generation_;
    }
    closeDevice();
}

bool HidHandle::isOpen() const {
    std::lock_guard lock(mu_);
    return state_ == State::open;
}

OVIK_FRAME_PATH bool HidHandle::isRemoved() const {
    std::lock_guard lock(mu_);
    return state_ == State::removed;
}

HidWrites HidHandle::setReports(HidReportType type, uint8_t reportId,
                                std::span<const uint8_t> bytes, size_t size, double timeout) {
    if (size == 0 || bytes.empty() || bytes.size() % size != 0) return {HidResult::error, 0};
    HidWrites w{HidResult::ok, 0};
    for (size_t at = 0; at < bytes.size(); at += size) {
        w.result = setReport(type, reportId, bytes.subspan(at, size), timeout);
        if (w.result != HidResult::ok) break;
        ++w.sent;
    }
    return w;
}

void HidHandle::setHold(TransferHold hold) {
    std::lock_guard lock(mu_);
    hold_ = hold ? std::make_shared<const TransferHold>(std::move(hold)) : nullptr;
}

OVIK_FRAME_PATH HidResult HidHandle::gate() const {
    std::shared_ptr<const TransferHold> hold;
    {
        std::lock_guard lock(mu_);
        switch (state_) {
            case State::open:
                break;
            case State::removed:
                return HidResult::removed;
            case State::closed:
                return HidResult::notOpen;
        }
        hold = hold_;
    }
    // Outside the lock: the hold may look at whatever it likes.
    if (hold && (*hold)()) return HidResult::notPermitted;
    return HidResult::ok;
}

void HidHandle::deliverInput(std::span<const uint8_t> report) {
    std::shared_ptr<const HidExecutor> exec;
    uint64_t gen = 0;
    {
        std::lock_guard lock(mu_);
        if (state_ == State::closed || !executor_ || !callbacks_->input) return;
        exec = executor_;
        gen = generation_;
    }
    const uint8_t id = device_->info().usesReportIds && !report.empty() ? report[0] : 0;
    // The executor runs outside the lock: one that runs work in place must
    // not find the handle locked.
    (*exec)([weak = weak_from_this(), gen, id,
             bytes = std::vector<uint8_t>(report.begin(), report.end())] {
        auto self = weak.lock();
        if (!self) return;
        std::shared_ptr<const Callbacks> cbs;
        {
            std::lock_guard l(self->mu_);
            if (self->state_ == State::closed || self->generation_ != gen) return;
            cbs = self->callbacks_;
        }
        if (!cbs->input) return;
        // A reply handled on the thread that waits for it: that thread's
        // work is answered.
        IoProgress::note();
        cbs->input(id, bytes);
    });
}

void HidHandle::deliverRemoval() {
    std::shared_ptr<const HidExecutor> removal;
    uint64_t gen = 0;
    {
        std::lock_guard lock(mu_);
        if (state_ != State::open) return;
        state_ = State::removed;
        removal = takeRemovalLocked(gen);
    }
    postRemoval(removal, gen);
}

std::shared_ptr<const HidExecutor> HidHandle::takeRemovalLocked(uint64_t& gen) {
    if (removalPosted_ || !executor_) return nullptr;
    removalPosted_ = true;
    gen = generation_;
    return executor_;
}

void HidHandle::postRemoval(const std::shared_ptr<const HidExecutor>& exec, uint64_t gen) {
    if (!exec) return;
    (*exec)([weak = weak_from_this(), gen] {
        auto self = weak.lock();
        if (!self) return;
        std::shared_ptr<const Callbacks> cbs;
        {
            std::lock_guard l(self->mu_);
            if (self->state_ != State::removed || self->generation_ != gen) return;
            cbs = self->callbacks_;
        }
        if (cbs->removal) cbs->removal();
    });
}

// ---- HidService watches -----------------------------------------------------

struct HidService::WatchState {
    std::vector<HidMatch> any;
    HidWatchCallbacks callbacks;
    HidExecutor executor;
    std::atomic<bool> active{true};
};

class HidService::WatchToken final : public HidWatch {
  public:
    explicit WatchToken(std::shared_ptr<WatchState> state) : state_(std::move(state)) {}
    ~WatchToken() override { cancel(); }
    void cancel() override { state_->active = false; }

  private:
    std::shared_ptr<WatchState> state_;
};

HidService::~HidService() = default;

std::shared_ptr<HidWatch> HidService::watch(std::vector<HidMatch> any, HidWatchCallbacks callbacks,
                                            std::shared_ptr<RunLoop> loop, bool includePresent) {
    HidExecutor exec;
    if (loop) {
        exec = [weak = std::weak_ptr<RunLoop>(loop)](std::function<void()> fn) {
            if (auto l = weak.lock()) l->post(std::move(fn));
        };
    }
    return watch(std::move(any), std::move(callbacks), std::move(exec), includePresent);
}

std::shared_ptr<HidWatch> HidService::watch(std::vector<HidMatch> any, HidWatchCallbacks callbacks,
                                            HidExecutor executor, bool includePresent) {
    auto state = std::make_shared<WatchState>();
    state->any = std::move(any);
    state->callbacks = std::move(callbacks);
    state->executor = std::move(executor);
    {
        std::lock_guard lock(watchMu_);
        // Forget watches that ended before adding one.
        std::erase_if(watches_, [](const auto& w) { return w.expired(); });
        watches_.push_back(state);
    }
    if (includePresent && state->executor) {
        for (const auto& dev : devices(state->any)) {
            state->executor([state, dev] {
                if (state->active && state->callbacks.attached) state->callbacks.attached(dev);
            });
        }
    }
    return std::make_shared<WatchToken>(std::move(state));
}

void HidService::notifyAttached(const HidDeviceRef& device) {
    std::vector<std::shared_ptr<WatchState>> live;
    {
        std::lock_guard lock(watchMu_);
        for (const auto& w : watches_) {
            if (auto s = w.lock()) live.push_back(std::move(s));
        }
    }
    for (const auto& s : live) {
        if (!s->active || !s->executor || !matchesAny(s->any, device->info())) continue;
        s->executor([s, device] {
            if (s->active && s->callbacks.attached) s->callbacks.attached(device);
        });
    }
}

void HidService::notifyRemoved(const HidDeviceRef& device) {
    std::vector<std::shared_ptr<WatchState>> live;
    {
        std::lock_guard lock(watchMu_);
        for (const auto& w : watches_) {
            if (auto s = w.lock()) live.push_back(std::move(s));
        }
    }
    for (const auto& s : live) {
        if (!s->active || !s->executor || !matchesAny(s->any, device->info())) continue;
        s->executor([s, device] {
            if (s->active && s->callbacks.removed) s->callbacks.removed(device);
        });
    }
}

// ---- the installed service --------------------------------------------------

namespace {

// Stands in until a real service is installed: there are no devices.
class NoHid final : public HidService {
  public:
    std::vector<HidDeviceRef> devices(const std::vector<HidMatch>&) override { return {}; }
    HidHandleRef open(const HidDeviceRef&) override { return nullptr; }
    bool hasAccess() override { return true; }
};

std::mutex g_serviceMu;  // guards g_service
std::shared_ptr<HidService> g_service;

}  // namespace

std::shared_ptr<HidService> hidService() {
    std::lock_guard lock(g_serviceMu);
    if (!g_service) g_service = std::make_shared<NoHid>();
    return g_service;
}

void installHid(std::shared_ptr<HidService> service) {
    std::shared_ptr<HidService> old;
    {
        std::lock_guard lock(g_serviceMu);
        old = std::exchange(g_service, std::move(service));
    }
    // `old` goes here, outside the lock.
}

ScopedHidService::ScopedHidService(std::shared_ptr<HidService> service) : previous_(hidService()) {
    installHid(std::move(service));
}

ScopedHidService::~ScopedHidService() {
    installHid(std::move(previous_));
}

std::vector<HidDeviceRef> hidDevices(const std::vector<HidMatch>& any) {
    return hidService()->devices(any);
}

bool hidHasAccess() {
    return hidService()->hasAccess();
}

HidHandleRef hidOpen(const HidDeviceRef& device) {
    if (!device) return nullptr;
    auto service = device->service();
    return service ? service->open(device) : nullptr;
}

}  // namespace ovik::platform
