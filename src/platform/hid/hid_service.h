#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "platform/hid/hid_types.h"
#include "platform/threads/run_loop.h"

namespace ovik::platform {

class HidService;
class SerialQueue;

// How long a report transfer may keep its caller waiting unless it says
// otherwise. A device that takes no report for this long gives
// HidResult::timeout.
inline constexpr double kHidIoTimeout = 1.0;

// A found HID interface: its properties and the service it belongs to. The
// lookup hands out one object per interface while it stays plugged in, so two
// lookups of the same interface give equal pointers; a device plugged in
// again is a new object. Holding one opens nothing.
class HidDevice final {
  public:
    HidDevice(HidDeviceInfo info, std::weak_ptr<HidService> service)
        : info_(std::move(info)), service_(std::move(service)) {}
    const HidDeviceInfo& info() const { return info_; }
    std::shared_ptr<HidService> service() const { return service_.lock(); }

  private:
    const HidDeviceInfo info_;
    const std::weak_ptr<HidService> service_;
};
using HidDeviceRef = std::shared_ptr<const HidDevice>;

// Runs a callback somewhere: a run loop's post, a serial queue's async.
using HidExecutor = std::function<void(std::function<void()>)>;
// One input report as the device sent it: numbered reports start with their
// id byte, and `reportId` repeats it (0 for a device without report ids).
using HidInputCallback = std::function<void(uint8_t reportId, std::span<const uint8_t> report)>;
using HidRemovalCallback = std::function<void()>;

struct HidRead {
    HidResult result = HidResult::error;
    size_t length = 0;  // bytes placed in the buffer
};

// What a run of reports did: the result of the transfer that ended it (ok
// when every report went out) and how many reports went out before it.
struct HidWrites {
    HidResult result = HidResult::error;
    size_t sent = 0;
};

// An opened HID interface. Every open gives its own handle, with its own
// callbacks; opening an interface twice (a second channel, a hand-back at
// quit) is fine, and each handle receives every input report. A handle may
// also be shared: it is reference-counted, its transfers may come from any
// thread, and it closes when close() is called or the last holder lets go.
//
// Callbacks run only on the run loop (or queue) the handle was scheduled on,
// and only while that thread runs its loop. Input reports read while the
// handle is not scheduled are dropped. After close() nothing more is
// delivered, not even work already queued.
class HidHandle : public std::enable_shared_from_this<HidHandle> {
  public:
    virtual ~HidHandle();
    HidHandle(const HidHandle&) = delete;
    HidHandle& operator=(const HidHandle&) = delete;

    const HidDeviceRef& device() const { return device_; }
    const HidDeviceInfo& info() const { return device_->info(); }

    // Sends an output or feature report. For report id 0 `bytes` is the
    // report body alone; for a numbered report `bytes` starts with the id
    // (anything else is refused with `error`). Waits at most `timeout`
    // seconds, however the device behaves; a report that timed out may
    // still reach the device later, and the next transfer waits for it.
    [[nodiscard]] virtual HidResult setReport(HidReportType type, uint8_t reportId,
                                              std::span<const uint8_t> bytes,
                                              double timeout = kHidIoTimeout) = 0;
    // Sends a run of reports of `size` bytes each, laid end to end in `bytes`
    // (each laid out as setReport() takes it), in order, and stops at the
    // first that fails. Each report may take `timeout` seconds, the run at
    // most that many times its length. A backend that hands transfers to a
    // thread of its own hands the whole run over at once, not report by
    // report. An empty run, or bytes that are no whole number of reports,
    // give `error` with nothing sent.
    [[nodiscard]] virtual HidWrites setReports(HidReportType type, uint8_t reportId,
                                               std::span<const uint8_t> bytes, size_t size,
                                               double timeout = kHidIoTimeout);
    // Reads a feature (or input) report into `buffer`, laid out like the
    // bytes of setReport(): for a numbered report the id comes first.
    [[nodiscard]] virtual HidRead getReport(HidReportType type, uint8_t reportId,
                                            std::span<uint8_t> buffer,
                                            double timeout = kHidIoTimeout) = 0;

    // Replaces the callbacks; an empty function clears one.
    void setInputCallback(HidInputCallback fn);
    void setRemovalCallback(HidRemovalCallback fn);
    // Delivers callbacks on this run loop (the calling thread's by default),
    // on a serial queue, or through any executor. Scheduling again moves the
    // delivery; what was queued for the old target is dropped. The queue (or
    // whatever the executor posts to) must outlive the scheduling: unschedule
    // or close first.
    void schedule(std::shared_ptr<RunLoop> loop = RunLoop::current());
    void schedule(SerialQueue& queue);
    void schedule(HidExecutor executor);
    void unschedule();

    // Asked before each transfer reaches the device, on the transferring
    // thread and outside the handle's lock: true refuses that transfer with
    // notPermitted before it begins (the link core ends a frame at its next
    // report this way once the quit began). Empty, the default, refuses
    // nothing.
    using TransferHold = std::function<bool()>;
    void setHold(TransferHold hold);

    // Closes the interface for every holder of this handle. Further
    // transfers give notOpen. Safe to call more than once, from any thread.
    void close();
    bool isOpen() const;
    // The device was unplugged while this handle was open.
    bool isRemoved() const;

  protected:
    explicit HidHandle(HidDeviceRef device);

    // Backends report what the device did, from any thread.
    void deliverInput(std::span<const uint8_t> report);
    // Marks the handle removed and queues the removal callback (once).
    void deliverRemoval();
    // The result a transfer gets before it reaches the device, when the
    // handle is closed or removed, or held (setHold); ok when it may go on.
    HidResult gate() const;
    // Report bytes as setReport() takes them: a numbered report starts with
    // its id.
    static bool wellFormed(uint8_t reportId, std::span<const uint8_t> bytes) {
        return reportId == 0 || (!bytes.empty() && bytes[0] == reportId);
    }
    // Releases the backend's resources; called once, by close(). Backends
    // call close() from their destructor.
    virtual void closeDevice() = 0;

  private:
    enum class State { open, removed, closed };
    struct Callbacks {
        HidInputCallback input;
        HidRemovalCallback removal;
    };
    // Takes what a removal delivery needs, or nothing when none is due.
    std::shared_ptr<const HidExecutor> takeRemovalLocked(uint64_t& gen);
    void postRemoval(const std::shared_ptr<const HidExecutor>& exec, uint64_t gen);

    const HidDeviceRef device_;
    mutable std::mutex mu_;  // guards state_, callbacks_, executor_, generation_, removalPosted_, hold_
    State state_ = State::open;
    std::shared_ptr<const TransferHold> hold_;
    std::shared_ptr<const Callbacks> callbacks_ = std::make_shared<Callbacks>();
    std::shared_ptr<const HidExecutor> executor_;  // shared so a delivery copies no function
    uint64_t generation_ = 0;  // raised by every (un)schedule and close: stale work is dropped
    bool removalPosted_ = false;
};
using HidHandleRef = std::shared_ptr<HidHandle>;

// Attach and removal notifications for the interfaces that match.
struct HidWatchCallbacks {
    std::function<void(const HidDeviceRef&)> attached{};
    std::function<void(const HidDeviceRef&)> removed{};
};

// A running watch; notifications stop when it is cancelled or destroyed.
class HidWatch {
  public:
    virtual ~HidWatch() = default;
    virtual void cancel() = 0;
};

// The HID service of the process: device lookup, opening, hot-plug watches
// and the access check. The Linux backend (udev + hidraw) is installed at
// start-up; tests install SimHid.
class HidService : public std::enable_shared_from_this<HidService> {
  public:
    virtual ~HidService();

    // The interfaces present now that match any of `any` (every interface
    // when `any` is empty), in no particular order.
    virtual std::vector<HidDeviceRef> devices(const std::vector<HidMatch>& any) = 0;
    // Opens one of this service's devices (without exclusive access); null
    // when it cannot be opened.
    [[nodiscard]] virtual HidHandleRef open(const HidDeviceRef& device) = 0;
    // Whether the user may read keyboards' HID interfaces (the counterpart of
    // the Input Monitoring permission). Asks nothing and changes nothing.
    virtual bool hasAccess() = 0;

    // Notifies on `loop` (or through `executor`, which must queue the work
    // rather than run it in place) of every matching interface that is
    // plugged in or removed from now on; with `includePresent`, the
    // interfaces present now are reported as attached first.
    [[nodiscard]] std::shared_ptr<HidWatch> watch(std::vector<HidMatch> any,
                                                  HidWatchCallbacks callbacks, HidExecutor executor,
                                                  bool includePresent = false);
    [[nodiscard]] std::shared_ptr<HidWatch> watch(
        std::vector<HidMatch> any, HidWatchCallbacks callbacks,
        std::shared_ptr<RunLoop> loop = RunLoop::current(), bool includePresent = false);

  protected:
    // Backends report hot-plug events here, from any thread.
    void notifyAttached(const HidDeviceRef& device);
    void notifyRemoved(const HidDeviceRef& device);

  private:
    struct WatchState;
    class WatchToken;
    std::mutex watchMu_;  // guards watches_
    std::vector<std::weak_ptr<WatchState>> watches_;
};

// The installed service. Until one is installed there is none that finds any
// device: the program installs makeLinuxHid() at start-up, tests a SimHid, so
// a test can never reach a real keyboard by accident.
std::shared_ptr<HidService> hidService();
void installHid(std::shared_ptr<HidService> service);

// Installs a service for the life of a scope and puts the previous one back.
class ScopedHidService {
  public:
    explicit ScopedHidService(std::shared_ptr<HidService> service);
    ~ScopedHidService();
    ScopedHidService(const ScopedHidService&) = delete;
    ScopedHidService& operator=(const ScopedHidService&) = delete;

  private:
    std::shared_ptr<HidService> previous_;
};

// Shorthands for the installed service.
std::vector<HidDeviceRef> hidDevices(const std::vector<HidMatch>& any);
bool hidHasAccess();
// Opens a device through the service it came from; null when it cannot be
// opened or that service is gone.
[[nodiscard]] HidHandleRef hidOpen(const HidDeviceRef& device);

// The Linux backend: udev enumeration and hot-plug, hidraw I/O.
std::shared_ptr<HidService> makeLinuxHid();

// The file name of the udev rule that grants access to the hidraw nodes.
inline constexpr const char* kHidRuleFile = "70-ovik-hidraw.rules";
// What the access request shows on Linux, where nothing can be granted from
// inside the program: how to install the udev rule, with the path of the
// shipped rule file when it is found.
std::string hidAccessHowTo();

}  // namespace ovik::platform
