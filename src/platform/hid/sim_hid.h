#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/threads/clock.h"
#include "platform/hid/hid_service.h"

namespace ovik::platform {

class SimHid;
class SimHandle;

// A test's hold on every exchange with the simulated devices: while held,
// each lookup, open, access check and report transfer waits until release().
// One thread may be named as the one that must never exchange anything (the
// GUI thread): its exchanges do not wait, so a fault shows as a count rather
// than a hang, and the first of them is described. A handle's close holds
// nobody, but one the guarded thread makes while the latch is held counts
// like an exchange: closing a node is device work too. Any thread.
class SimLatch {
  public:
    void hold();
    void release();
    // The thread whose exchanges are counted rather than held.
    void guard(std::thread::id thread);
    // Exchanges the guarded thread made while the latch was held, and what
    // the first of them was ("open sim:3", "devices", ...).
    size_t guardedHits() const;
    std::string firstGuardedHit() const;
    // Threads waiting on the latch now.
    size_t waiting() const;
    // Blocks until at least `n` threads wait on the latch; false when
    // `maxSeconds` pass first (a safety net, not a measure).
    bool waitForWaiting(size_t n, double maxSeconds = 10.0) const;

    // Not for callers: the simulated service passes every exchange here,
    // and every close to note().
    void pass(const char* what, const std::string& which);
    void note(const char* what, const std::string& which);

  private:
    mutable std::mutex mu_;  // guards every field below
    mutable std::condition_variable changed_;
    bool held_ = false;
    std::thread::id guarded_{};
    size_t hits_ = 0;
    std::string first_;
    size_t waiting_ = 0;
};

// What every exchange with the simulated devices of one service costs: a
// delay (a slow device or hub) and the test's latch. Shared by the service
// and its devices.
class SimPace {
  public:
    void setDelay(double seconds);
    double delay() const { return delay_.load(std::memory_order_relaxed); }
    void setLatch(std::shared_ptr<SimLatch> latch);
    // One exchange: passes the latch, then takes the delay. Nothing to do,
    // no lock taken, when neither is set.
    void exchange(const char* what, const std::string& which) const;
    // A step that waits for nothing (a close): only the latch hears of it.
    void note(const char* what, const std::string& which) const;

  private:
    std::atomic<double> delay_{0};
    std::atomic<bool> latched_{false};
    mutable std::mutex mu_;  // guards latch_
    std::shared_ptr<SimLatch> latch_;
};

// One report that went to or came from a simulated device.
enum class SimReportKind {
    output,      // setReport(output)
    setFeature,  // setReport(feature)
    getFeature,  // getReport(feature): `bytes` is the answer given
    input,       // pushInput(): the device sent it
};

struct SimReport {
    SimReportKind kind = SimReportKind::output;
    uint8_t reportId = 0;
    std::vector<uint8_t> bytes;        // laid out as setReport() takes them
    double time = 0;                   // on the SimHid's clock
    int handle = 0;                    // which open handle (1, 2, ... per device); 0 for input
    HidResult result = HidResult::ok;  // what the caller got
};

// What a simulated interface looks like. With a descriptor, the usages,
// report ids and sizes come from it; without one, the device has a single
// top-level collection (usagePage, usage) and the max sizes given here.
// `tweak` has the last word over every property.
struct SimDeviceProfile {
    uint32_t vendorId = 0;
    uint32_t productId = 0;
    std::string product{};
    std::vector<uint8_t> descriptor{};
    uint32_t usagePage = 0;
    uint32_t usage = 0;
    size_t maxInputReportSize = 64;
    size_t maxOutputReportSize = 64;
    size_t maxFeatureReportSize = 0;
    std::string manufacturer = "Sim";
    std::string serialNumber{};
    int interfaceNumber = 0;
    uint32_t versionNumber = 0x0100;
    uint32_t locationId = 0;  // 0: a location of its own, different for every device
    std::string transport = "USB";
    std::vector<HidProperty> missing{};
    std::function<void(HidDeviceInfo&)> tweak{};
};

// A simulated HID interface: scripted answers, a record of every report.
//
// Responders run on the thread that made the transfer, before the transfer
// returns, without any lock of the device held: they may push input reports
// (delivered later on each handle's scheduled run loop), queue feature
// replies, change failure modes or unplug the device.
class SimDevice : public std::enable_shared_from_this<SimDevice> {
  public:
    using Responder = std::function<void(SimDevice& dev, const SimReport& report)>;
    using FeatureSource = std::function<std::optional<std::vector<uint8_t>>(uint8_t reportId)>;

    // The interface as lookups see it now (a new object after each plug()).
    HidDeviceInfo info() const;
    // The current device object; null while unplugged.
    HidDeviceRef ref() const;

    // Called for every output report / set feature report that reached the device.
    void onOutput(Responder fn);
    void onFeature(Responder fn);
    // Answers feature reads that no queued reply covers.
    void onGetFeature(FeatureSource fn);
    // A standing answer for feature reads of one report id.
    void setFeatureReply(uint8_t reportId, std::vector<uint8_t> bytes);
    // A one-shot answer, used before any other (first in, first out per id).
    void queueFeatureReply(uint8_t reportId, std::vector<uint8_t> bytes);

    // Sends an input report to every open handle; the report id is the first
    // byte when the device numbers its reports.
    void pushInput(std::vector<uint8_t> report);
    void pushInput(std::span<const uint8_t> report);

    // A muted device takes reports but never answers: responders are not
    // called and feature reads time out.
    void setMuted(bool muted);
    // The next `count` report writes (all of them with -1) end with `result`
    // without reaching the device; ok stops an endless failure.
    void failWrites(HidResult result, int count = -1);
    // The same for feature and input reads.
    void failReads(HidResult result, int count = -1);
    // Opening fails while set.
    void failOpen(bool fail);
    // Asked before each report write reaches the device, on the writing
    // thread and without the device's lock (it may change the device's
    // failure modes): a result other than ok ends that write with it, as
    // failWrites() does. An empty gate, the default, lets every write by.
    using WriteGate = std::function<HidResult()>;
    void setWriteGate(WriteGate gate);

    // Unplugging removes the device from lookups, marks every open handle
    // removed (their removal callbacks run on their loops) and notifies
    // watches. Plugging it back makes a new device object with a new
    // registry id; handles opened before stay removed.
    void unplug();
    void plug();
    bool plugged() const;

    // Every report in order, failed writes included.
    std::vector<SimReport> reports() const;
    // The output reports that reached the device.
    std::vector<SimReport> outputs() const;
    // The set feature reports that reached the device.
    std::vector<SimReport> features() const;
    void clearReports();
    // Keeps at most about the last `count` reports (0: every report, the
    // default). A program that serves simulated devices for hours sets a
    // bound so the record does not grow without end; tests that read whole
    // histories leave it unbounded.
    void setHistoryLimit(size_t count);
    // Off, the device keeps no record at all (reports(), outputs(),
    // features() and waitForOutputs() see nothing): for a program that
    // serves simulated devices and never reads their record, whose every
    // frame would otherwise pay for it.
    void setRecording(bool on);
    // Closes every handle open on the device, as the system does with the
    // devices a process held when the process ends; the device stays plugged.
    void closeHandles();
    // Handles closeHandles() found open and closed: ones their holder never
    // let go of.
    int closedForHolders() const;
    // Waits until at least `n` output reports reached the device and its
    // responder has taken them (what a simulated keyboard shows is up to
    // date), for tests whose writer is another thread; false when
    // `maxSeconds` pass first.
    bool waitForOutputs(size_t n, double maxSeconds = 10.0) const;

    // Handles open now, and opens since the device was added.
    int openCount() const;
    int opensEver() const;

    // Not for callers: used by SimHid and its handles.
    SimDevice(std::weak_ptr<SimHid> hid, SimDeviceProfile def, HidDeviceInfo info, Clock& clock,
              std::shared_ptr<const SimPace> pace = std::make_shared<SimPace>());
    // The exchange of a transfer on one of its handles (see SimPace).
    void pace(const char* what) const;
    // The close of one of its handles (see SimPace::note).
    void noteClose() const;
    HidResult write(int handle, HidReportType type, uint8_t reportId,
                    std::span<const uint8_t> bytes);
    HidRead read(int handle, HidReportType type, uint8_t reportId, std::span<uint8_t> buffer);
    std::shared_ptr<SimHandle> openHandle();
    void handleClosed(int handle);

  private:
    struct Failure {
        HidResult result = HidResult::ok;
        int left = 0;  // -1 endless
        // The result for the next transfer, counting it down.
        HidResult take();
    };
    void recordLocked(SimReport r);
    // A byte buffer for a new history entry: one left by a trimmed entry
    // when there is one, so a device whose history is bounded stops
    // allocating once the history is full.
    std::vector<uint8_t> spareLocked();

    const std::weak_ptr<SimHid> hid_;
    const SimDeviceProfile def_;
    Clock& clock_;
    const std::shared_ptr<const SimPace> pace_;
    const std::string path_;  // for the latch's description
    mutable std::mutex mu_;  // guards every field below
    mutable std::condition_variable changed_;
    mutable int waiters_ = 0;  // threads in waitForOutputs
    // Output reports recorded whose responder has not returned yet.
    int answering_ = 0;
    HidDeviceInfo info_;
    HidDeviceRef ref_;
    bool plugged_ = true;
    bool muted_ = false;
    bool failOpen_ = false;
    std::shared_ptr<const WriteGate> writeGate_;
    // Whether a gate is set, looked at before the lock: a write to a device
    // without one takes the lock no more often than before.
    std::atomic<bool> gated_{false};
    Failure writeFail_;
    Failure readFail_;
    // Shared, so a transfer takes a reference rather than a copy of the
    // function (and whatever it captured) for every report.
    std::shared_ptr<const Responder> onOutput_;
    std::shared_ptr<const Responder> onFeature_;
    FeatureSource onGetFeature_;
    std::map<uint8_t, std::vector<uint8_t>> featureReplies_;
    std::map<uint8_t, std::deque<std::vector<uint8_t>>> queuedReplies_;
    std::vector<SimReport> reports_;
    size_t historyLimit_ = 0;
    bool recording_ = true;
    std::vector<std::vector<uint8_t>> spare_;  // buffers of trimmed entries
    struct OpenHandle {
        int serial;
        std::weak_ptr<SimHandle> handle;
    };
    std::vector<OpenHandle> handles_;
    int openCount_ = 0;
    int opensEver_ = 0;
    int closedForHolders_ = 0;
};

// The simulated HID service. Create it with create() (or make_shared), add
// devices and install it (installHid or ScopedHidService) before the code
// under test looks for devices:
//
//   FakeClock clock;
//   auto sim = SimHid::create(clock);
//   ScopedHidService use(sim);
//   auto kb = sim->add({.vendorId = 0x3837, .productId = 0x2020, .product = "K99 V3",
//                       .descriptor = HidDescriptorBuilder::vendor(0xFF00, 1, 0, 64, 64, 0)});
//   kb->onOutput([](SimDevice& d, const SimReport&) { d.pushInput({0xAA, 0xDD}); });
//   ... drive the link ...
//   EXPECT_EQ(kb->outputs()[0].bytes, expectedReport);
class SimHid final : public HidService {
  public:
    explicit SimHid(Clock& clock = Clock::system());
    static std::shared_ptr<SimHid> create(Clock& clock = Clock::system());

    std::shared_ptr<SimDevice> add(SimDeviceProfile def);
    // Every device ever added, plugged or not, in order of adding.
    std::vector<std::shared_ptr<SimDevice>> all() const;

    std::vector<HidDeviceRef> devices(const std::vector<HidMatch>& any) override;
    // How many times devices() listed the interfaces so far.
    int listings() const { return listings_.load(); }
    HidHandleRef open(const HidDeviceRef& device) override;
    bool hasAccess() override;
    // Access is granted unless a test says otherwise.
    void setAccess(bool granted);
    // The report history bound of every device added from now on (see
    // SimDevice::setHistoryLimit).
    void setHistoryLimit(size_t count);
    // The same for recording (see SimDevice::setRecording).
    void setRecording(bool on);
    // Every exchange with this service's devices from now on (a lookup, an
    // open, the access check, each report transfer; a run of reports is one
    // transfer) takes `seconds` longer, as through a slow device or hub.
    void setDelay(double seconds);
    double delay() const { return pace_->delay(); }
    // Every exchange from now on passes `latch` (none: no latch).
    void setLatch(std::shared_ptr<SimLatch> latch);

    // Not for callers: a fresh registry id, and the hot-plug notifications.
    uint64_t nextRegistryId();
    void announceAttached(const HidDeviceRef& d) { notifyAttached(d); }
    void announceRemoved(const HidDeviceRef& d) { notifyRemoved(d); }

  private:
    std::shared_ptr<SimDevice> find(const HidDeviceRef& device) const;

    Clock& clock_;
    const std::shared_ptr<SimPace> pace_ = std::make_shared<SimPace>();
    mutable std::mutex mu_;  // guards devices_, nextId_, access_, historyLimit_, recording_
    std::vector<std::shared_ptr<SimDevice>> devices_;
    uint64_t nextId_ = 0x100000001ull;
    bool access_ = true;
    size_t historyLimit_ = 0;
    bool recording_ = true;
    std::atomic<int> listings_{0};
};

}  // namespace ovik::platform
