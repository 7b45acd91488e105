/*
 * Simulates HID interfaces in memory: the service lists and opens devices, an open handle checks a
 * transfer and hands it to its device, and the device settles the outcome, records it and calls
 * its responder. The service owns the devices it added, while handles and devices point back
 * through weak pointers. A transfer goes through the shared latch and delay before it takes the
 * device's mutex. Responders, write gates, feature sources and calls into handles run with that
 * mutex released, since they may call back into the device and the mutex is not recursive.
 */
#include "platform/hid/sim_hid.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <chrono>
#include <thread>
#include <utility>

#include "platform/threads/frame_path.h"
#include "platform/hid/hid_descriptor.h"
#include "platform/hid/io_progress.h"

namespace ovik::platform {

// ---- SimLatch, SimPace -------------------------------------------------------

void SimLatch::hold() {
    std::lock_guard lock(mu_);
    // Catches the exchanges that reach pass() from now on; one already past it runs on.
    held_ = true;
}

void SimLatch::release() {
    std::lock_guard lock(mu_);
    held_ = false;
    // Wakes the threads held in pass() and those in waitForWaiting(), which share this condition
    // variable; each rechecks its own predicate.
    changed_.notify_all();
}

void SimLatch::guard(std::thread::id thread) {
    std::lock_guard lock(mu_);
    guarded_ = thread;
}

size_t SimLatch::guardedHits() const {
    std::lock_guard lock(mu_);
    return hits_;
}

std::string SimLatch::firstGuardedHit() const {
    std::lock_guard lock(mu_);
    return first_;
}

size_t SimLatch::waiting() const {
    std::lock_guard lock(mu_);
    return waiting_;
}

bool SimLatch::waitForWaiting(size_t n, double maxSeconds) const {
    std::unique_lock lock(mu_);
    // The predicate is tested before the first sleep, so n == 0 or a count already reached returns
    // true at once.
    return changed_.wait_for(lock, std::chrono::duration<double>(maxSeconds),
                             [&] { return waiting_ >= n; });
}

void SimLatch::pass(const char* what, const std::string& which) {
    std::unique_lock lock(mu_);
    if (!held_) return;
    // A default-constructed id names no thread: with no guard set, every thread waits below.
    if (guarded_ != std::thread::id() && std::this_thread::get_id() == guarded_) {
        // The count is tested before it goes up, so only the first hit sets first_; later hits
        // just add to hits_.
        if (hits_++ == 0) first_ = which.empty() ? std::string(what) : std::string(what) + " " + which;
        return;
    }
    // Counted and announced before the wait, so that waitForWaiting() can see this thread while it
    // is still blocked.
    ++waiting_;
    changed_.notify_all();
    // The wait gives up mu_, which lets release() and the counters get in. A thread that wakes to
    // find the latch held again goes on waiting.
    changed_.wait(lock, [this] { return !held_; });
    --waiting_;
    changed_.notify_all();
}

void SimLatch::note(const char* what, const std::string& which) {
    std::lock_guard lock(mu_);
    // The tests of pass() turned round: whatever pass() would have held or let through is ignored
    // here, and nothing blocks, so a handle's destructor can come this way.
    if (!held_ || guarded_ == std::thread::id() || std::this_thread::get_id() != guarded_) return;
    if (hits_++ == 0) first_ = which.empty() ? std::string(what) : std::string(what) + " " + which;
}

void SimPace::setDelay(double seconds) {
    // NaN, infinity, zero and negative values become 0, so exchange() can hand the value to
    // sleep_for() with no check but d > 0. An infinite duration would not fit the integer ticks of
    // a clock.
    delay_.store(std::isfinite(seconds) && seconds > 0 ? seconds : 0.0, std::memory_order_relaxed);
}

void SimPace::setLatch(std::shared_ptr<SimLatch> latch) {
    std::lock_guard lock(mu_);
    // The flag lets exchange() and note() skip the mutex when there is no latch. They read it
    // without the lock, so they test the pointer again after copying it.
    latched_.store(latch != nullptr);
    latch_ = std::move(latch);
}

OVIK_FRAME_PATH void SimPace::exchange(const char* what, const std::string& which) const {
    if (latched_.load()) {
        std::shared_ptr<SimLatch> latch;
        {
            // The latch is copied out so that pass() blocks without mu_; otherwise setLatch()
            // would hang for as long as a thread is held. The copy also keeps the latch alive for
            // its waiters: after setLatch() replaces it, they still wait for the old latch's
            // release().
            std::lock_guard lock(mu_);
            latch = latch_;
        }
        if (latch) latch->pass(what, which);
    }
    // The device takes its time in real time, whatever clock the service
    // was given: a slow device is slow for everyone who waits on it.
    if (const double d = delay(); d > 0) {
        // The delay starts after the latch lets go, so time spent held does not shorten it.
        std::this_thread::sleep_for(std::chrono::duration<double>(d));
    }
}

void SimPace::note(const char* what, const std::string& which) const {
    if (!latched_.load()) return;
    std::shared_ptr<SimLatch> latch;
    {
        std::lock_guard lock(mu_);
        latch = latch_;
    }
    if (latch) latch->note(what, which);
}

// An open handle on a simulated device.
class SimHandle final : public HidHandle {
  public:
    SimHandle(HidDeviceRef ref, std::weak_ptr<SimDevice> dev, int serial)
        : HidHandle(std::move(ref)), dev_(std::move(dev)), serial_(serial) {}
    // Closes here because a virtual call from the base destructor would no longer reach this
    // class's closeDevice().
    ~SimHandle() override { close(); }

    HidResult setReport(HidReportType type, uint8_t reportId, std::span<const uint8_t> bytes,
                        double /*timeout*/) override {
        // The checks come before the Exchange is made, so a transfer refused here counts neither
        // as answered nor as unanswered.
        if (const HidResult g = gate(); g != HidResult::ok) return g;
        if (type == HidReportType::input || !wellFormed(reportId, bytes)) return HidResult::error;
        // The strong reference keeps the device alive until the transfer returns, through the pace
        // and the responder too.
        auto dev = dev_.lock();
        if (!dev) return HidResult::removed;
        // Open from here on, the wait in pace() included. A return without answered() counts as
        // unanswered, which covers injected failures and unplugging.
        IoProgress::Exchange exchange;
        dev->pace("write");
        const HidResult r = dev->write(serial_, type, reportId, bytes);
        if (r == HidResult::ok) exchange.answered();
        return r;
    }

    // A run of reports as the hidraw handle takes one: the handle looked at
    // once, every report checked before any goes out, then each written as
    // setReport() writes it, up to the first the device refuses.
    HidWrites setReports(HidReportType type, uint8_t reportId, std::span<const uint8_t> bytes,
                         size_t size, double timeout) override;

    HidRead getReport(HidReportType type, uint8_t reportId, std::span<uint8_t> buffer,
                      double /*timeout*/) override {
        if (const HidResult g = gate(); g != HidResult::ok) return {g, 0};
        auto dev = dev_.lock();
        if (!dev) return {HidResult::removed, 0};
        IoProgress::Exchange exchange;
        dev->pace("read");
        const HidRead r = dev->read(serial_, type, reportId, buffer);
        // A read from a muted device ends as a timeout and so counts as unanswered.
        if (r.result == HidResult::ok) exchange.answered();
        return r;
    }

    int serial() const { return serial_; }
    void feed(std::span<const uint8_t> report) { deliverInput(report); }
    void removedByDevice() { deliverRemoval(); }

  protected:
    void closeDevice() override {
        // If the device is already gone there is no count or handle list left to update.
        // noteClose() does not wait, so closing goes through even while the latch is held.
        if (auto dev = dev_.lock()) {
            dev->noteClose();
            dev->handleClosed(serial_);
        }
    }

  private:
    const std::weak_ptr<SimDevice> dev_;
    const int serial_;
};

OVIK_FRAME_PATH HidWrites SimHandle::setReports(HidReportType type, uint8_t reportId,
                                                std::span<const uint8_t> bytes, size_t size,
                                                double /*timeout*/) {
    if (const HidResult g = gate(); g != HidResult::ok) return {g, 0};
    // The size is tested before the modulo, which would otherwise divide by zero. With size 64,
    // 192 bytes are three reports, while 200 bytes leave a remainder of 8 and are refused whole.
    if (type == HidReportType::input || size == 0 || bytes.empty() || bytes.size() % size != 0) {
        return {HidResult::error, 0};
    }
    for (size_t at = 0; at < bytes.size(); at += size) {
        if (!wellFormed(reportId, bytes.subspan(at, size))) return {HidResult::error, 0};
    }
    auto dev = dev_.lock();
    if (!dev) return {HidResult::removed, 0};
    // The run is handed over at once: one exchange.
    IoProgress::Exchange exchange;
    dev->pace("write");
    HidWrites w{HidResult::ok, 0};
    // Stops at the first refusal and keeps its result beside the count sent before it: if the
    // third of four reports times out, the caller gets {timeout, 2}.
    for (size_t at = 0; at < bytes.size(); at += size) {
        w.result = dev->write(serial_, type, reportId, bytes.subspan(at, size));
        if (w.result != HidResult::ok) break;
        ++w.sent;
    }
    // One accepted report is enough to show that the device answered, even when a later one in the
    // run was refused.
    if (w.sent > 0) exchange.answered();
    return w;
}

// ---- SimDevice --------------------------------------------------------------

OVIK_FRAME_PATH HidResult SimDevice::Failure::take() {
    // Changes the countdown, so the device's mutex must be held. {timeout, 2} gives timeout,
    // timeout, then ok as left goes 2, 1, 0; -1 is not counted down and goes on failing.
    if (left == 0 || result == HidResult::ok) return HidResult::ok;
    if (left > 0) --left;
    return result;
}

// Members are initialised in the order the class declares them, so path_ copies the path before
// info is moved into info_; keep path_ declared first. A null pace is replaced by an idle one, so
// pace() need not test it.
SimDevice::SimDevice(std::weak_ptr<SimHid> hid, SimDeviceProfile def, HidDeviceInfo info,
                     Clock& clock, std::shared_ptr<const SimPace> pace)
    : hid_(std::move(hid)),
      def_(std::move(def)),
      clock_(clock),
      pace_(pace ? std::move(pace) : std::make_shared<SimPace>()),
      path_(info.path),
      info_(std::move(info)) {
    ref_ = std::make_shared<const HidDevice>(info_, hid_);
}

OVIK_FRAME_PATH void SimDevice::pace(const char* what) const {
    pace_->exchange(what, path_);
}

void SimDevice::noteClose() const {
    pace_->note("close", path_);
}

HidDeviceInfo SimDevice::info() const {
    std::lock_guard lock(mu_);
    return info_;
}

HidDeviceRef SimDevice::ref() const {
    std::lock_guard lock(mu_);
    return ref_;
}

void SimDevice::onOutput(Responder fn) {
    std::lock_guard lock(mu_);
    // An empty function is stored as null, which write() reads as no responder. A write already
    // under way holds its own reference and finishes with the responder it picked up.
    onOutput_ = fn ? std::make_shared<const Responder>(std::move(fn)) : nullptr;
}

void SimDevice::onFeature(Responder fn) {
    std::lock_guard lock(mu_);
    onFeature_ = fn ? std::make_shared<const Responder>(std::move(fn)) : nullptr;
}

void SimDevice::onGetFeature(FeatureSource fn) {
    std::lock_guard lock(mu_);
    onGetFeature_ = std::move(fn);
}

void SimDevice::setFeatureReply(uint8_t reportId, std::vector<uint8_t> bytes) {
    std::lock_guard lock(mu_);
    featureReplies_[reportId] = std::move(bytes);
}

void SimDevice::queueFeatureReply(uint8_t reportId, std::vector<uint8_t> bytes) {
    std::lock_guard lock(mu_);
    queuedReplies_[reportId].push_back(std::move(bytes));
}

void SimDevice::setMuted(bool muted) {
    std::lock_guard lock(mu_);
    muted_ = muted;
}

void SimDevice::failWrites(HidResult result, int count) {
    std::lock_guard lock(mu_);
    // Replaces whatever was left of an earlier failure; the counts do not add up.
    writeFail_ = {result, count};
}

void SimDevice::failReads(HidResult result, int count) {
    std::lock_guard lock(mu_);
    readFail_ = {result, count};
}

void SimDevice::failOpen(bool fail) {
    std::lock_guard lock(mu_);
    failOpen_ = fail;
}

void SimDevice::setWriteGate(WriteGate gate) {
    std::lock_guard lock(mu_);
    writeGate_ = gate ? std::make_shared<const WriteGate>(std::move(gate)) : nullptr;
    // Set while the lock is held and after the pointer. write() looks at the flag without the
    // lock, then fetches the pointer under it and copes with null if the gate was removed in
    // between.
    gated_.store(writeGate_ != nullptr, std::memory_order_release);
}

bool SimDevice::plugged() const {
    std::lock_guard lock(mu_);
    return plugged_;
}

OVIK_FRAME_PATH void SimDevice::recordLocked(SimReport r) {
    // Needs mu_ held, as the suffix says; the time is taken under the same lock that fixes the
    // entry's place in the record.
    if (!recording_) return;
    r.time = clock_.now();
    reports_.push_back(std::move(r));
    // Trimmed in batches, so that keeping the bound costs a constant share
    // of each report rather than a shift of the whole record every time.
    if (historyLimit_ > 0 && reports_.size() >= 2 * historyLimit_) {
        // With a limit of 100 nothing happens until the 200th entry; then the oldest 100 go, so
        // the record moves between 100 and 199 entries.
        const auto cut = reports_.end() - static_cast<std::ptrdiff_t>(historyLimit_);
        // Their buffers serve the entries to come (at most a history's worth).
        for (auto it = reports_.begin(); it != cut && spare_.size() < historyLimit_; ++it) {
            spare_.push_back(std::move(it->bytes));
        }
        reports_.erase(reports_.begin(), cut);
    }
    // Nobody waits in a running program: its frames pass without a wake-up.
    if (waiters_ > 0) changed_.notify_all();
}

OVIK_FRAME_PATH std::vector<uint8_t> SimDevice::spareLocked() {
    if (spare_.empty()) return {};
    // The buffer still holds old bytes. Callers overwrite it with assign(), which reuses its
    // capacity.
    std::vector<uint8_t> b = std::move(spare_.back());
    spare_.pop_back();
    return b;
}

void SimDevice::setHistoryLimit(size_t count) {
    std::lock_guard lock(mu_);
    historyLimit_ = count;
    // Trims to exactly `count` at once, unlike recordLocked(), which lets the record grow towards
    // twice the limit. A limit of 0 trims nothing.
    if (count > 0 && reports_.size() > count) {
        reports_.erase(reports_.begin(), reports_.end() - static_cast<std::ptrdiff_t>(count));
    }
}

void SimDevice::setRecording(bool on) {
    std::lock_guard lock(mu_);
    recording_ = on;
    if (!on) {
        reports_.clear();
        reports_.shrink_to_fit();
        spare_.clear();
    }
}

void SimDevice::closeHandles() {
    std::vector<std::shared_ptr<SimHandle>> open;
    {
        std::lock_guard lock(mu_);
        for (const auto& o : handles_) {
            // Handles whose owner is gone are skipped and not counted. The strong references go
            // into a vector outside the locked block, because dropping the last one runs the
            // handle's destructor, which needs this mutex.
            if (auto h = o.handle.lock()) open.push_back(std::move(h));
        }
        closedForHolders_ += int(open.size());
    }
    // Closing reports back to handleClosed(), which takes the lock.
    for (const auto& h : open) h->close();
}

int SimDevice::closedForHolders() const {
    std::lock_guard lock(mu_);
    return closedForHolders_;
}

OVIK_FRAME_PATH HidResult SimDevice::write(int handle, HidReportType type, uint8_t reportId,
                                           std::span<const uint8_t> bytes) {
    // The copy handed to the responder keeps its buffer on the writing
    // thread from one write to the next. A responder that writes again finds
    // the buffer taken and uses a fresh one.
    thread_local std::vector<uint8_t> scratch;
    SimReport report;
    report.bytes = std::move(scratch);
    struct GiveBack {
        SimReport& r;
        ~GiveBack() {
            // Runs on every way out of write(), the early return on failure included. clear()
            // drops the bytes but keeps the capacity for the next write.
            scratch = std::move(r.bytes);
            scratch.clear();
        }
    } giveBack{report};
    report.kind = type == HidReportType::output ? SimReportKind::output : SimReportKind::setFeature;
    report.reportId = reportId;
    report.bytes.assign(bytes.begin(), bytes.end());
    report.handle = handle;
    std::shared_ptr<const Responder> responder;
    bool answered = false;
    HidResult gated = HidResult::ok;
    if (gated_.load(std::memory_order_acquire)) {
        std::shared_ptr<const WriteGate> gate;
        {
            std::lock_guard lock(mu_);
            gate = writeGate_;
        }
        if (gate) gated = (*gate)();
    }
    {
        std::lock_guard lock(mu_);
        // The order matters: an unplugged device wins over the gate, and the gate over
        // failWrites(). take() is reached only when both let the write by, so a write the gate
        // refused does not use up a counted failure.
        report.result = !plugged_                 ? HidResult::removed
                        : gated != HidResult::ok ? gated
                                                 : writeFail_.take();
        if (recording_) {
            // The record gets an entry of its own, since `report` is still needed by the responder
            // and its buffer goes back to the thread afterwards.
            SimReport entry;
            entry.kind = report.kind;
            entry.reportId = report.reportId;
            entry.bytes = spareLocked();
            entry.bytes.assign(bytes.begin(), bytes.end());
            entry.handle = report.handle;
            entry.result = report.result;
            recordLocked(std::move(entry));
        }
        if (report.result != HidResult::ok) return report.result;
        // When muted, the responder stays null and the write still returns ok, as from a device
        // that takes reports in silence.
        if (!muted_) responder = type == HidReportType::output ? onOutput_ : onFeature_;
        // A waiter for this output waits for the responder too: the report
        // is recorded before the device has acted on it.
        answered = responder && recording_ && type == HidReportType::output;
        // Raised under the same lock that recorded the output, so a waiter cannot see the entry
        // without this offset. With recording off there is no entry to offset.
        if (answered) ++answering_;
    }
    if (responder) (*responder)(*this, report);
    if (answered) {
        std::lock_guard lock(mu_);
        --answering_;
        // The wake-up from recordLocked() came while this output was still offset, so waiters need
        // a second one now that it counts.
        if (waiters_ > 0) changed_.notify_all();
    }
    return HidResult::ok;
}

HidRead SimDevice::read(int handle, HidReportType type, uint8_t reportId,
                        std::span<uint8_t> buffer) {
    if (type != HidReportType::feature) return {HidResult::error, 0};
    SimReport report;
    report.kind = SimReportKind::getFeature;
    report.reportId = reportId;
    report.handle = handle;
    std::optional<std::vector<uint8_t>> answer;
    FeatureSource source;
    {
        std::lock_guard lock(mu_);
        // Muted is tested before readFail_, so reads that time out this way leave a counted
        // failure untouched.
        report.result = !plugged_ ? HidResult::removed
                        : muted_  ? HidResult::timeout
                                  : readFail_.take();
        if (report.result == HidResult::ok) {
            auto q = queuedReplies_.find(reportId);
            // An id whose replies are used up keeps its empty queue in the map, hence the second
            // test.
            if (q != queuedReplies_.end() && !q->second.empty()) {
                answer = std::move(q->second.front());
                q->second.pop_front();
            } else {
                source = onGetFeature_;
            }
        }
        if (report.result != HidResult::ok) {
            recordLocked(report);
            return {report.result, 0};
        }
    }
    // Called without the lock, so the source may use the device. The order is queued reply,
    // source, standing reply: with A queued, a source that returns nothing and B standing, the
    // first read gives A and the next B.
    if (!answer && source) answer = source(reportId);
    std::lock_guard lock(mu_);
    if (!answer) {
        auto standing = featureReplies_.find(reportId);
        if (standing != featureReplies_.end()) answer = standing->second;
    }
    if (!answer) {
        // The device has no such report.
        report.result = HidResult::error;
        recordLocked(report);
        return {HidResult::error, 0};
    }
    // A longer answer is cut to the caller's buffer and still ends ok: 64 bytes into a 32-byte
    // buffer give n = 32, and the record keeps those 32.
    const size_t n = std::min(answer->size(), buffer.size());
    std::copy_n(answer->begin(), n, buffer.begin());
    report.bytes.assign(answer->begin(), answer->begin() + static_cast<std::ptrdiff_t>(n));
    recordLocked(report);
    return {HidResult::ok, n};
}

void SimDevice::pushInput(std::vector<uint8_t> report) {
    pushInput(std::span<const uint8_t>(report));
}

void SimDevice::pushInput(std::span<const uint8_t> report) {
    // Devices that answer every report push many: the handles are gathered
    // without allocating for the usual one or two.
    std::array<std::shared_ptr<SimHandle>, 4> few;
    size_t nFew = 0;
    std::vector<std::shared_ptr<SimHandle>> more;
    {
        std::lock_guard lock(mu_);
        if (!plugged_) return;
        SimReport r;
        r.kind = SimReportKind::input;
        // The id is copied out, not stripped: the recorded bytes still start with it. Unnumbered
        // or empty reports are recorded under id 0.
        r.reportId = info_.usesReportIds && !report.empty() ? report[0] : 0;
        // A buffer of the trimmed record, as for written reports.
        r.bytes = spareLocked();
        r.bytes.assign(report.begin(), report.end());
        recordLocked(std::move(r));
        for (const auto& o : handles_) {
            auto h = o.handle.lock();
            if (!h) continue;
            if (nFew < few.size()) {
                // The first four handles go into the array and further ones into the vector. Both
                // outlive the locked block, so a handle whose last owner lets go meanwhile is
                // destroyed after the mutex is free.
                few[nFew++] = std::move(h);
            } else {
                more.push_back(std::move(h));
            }
        }
    }
    for (size_t i = 0; i < nFew; ++i) few[i]->feed(report);
    for (const auto& h : more) h->feed(report);
}

std::shared_ptr<SimHandle> SimDevice::openHandle() {
    std::lock_guard lock(mu_);
    if (!plugged_ || failOpen_) return nullptr;
    // Serials start at 1, which leaves 0 to mark input reports in the record.
    auto h = std::make_shared<SimHandle>(ref_, weak_from_this(), ++opensEver_);
    ++openCount_;
    std::erase_if(handles_, [](const OpenHandle& o) { return o.handle.expired(); });
    handles_.push_back({opensEver_, h});
    return h;
}

void SimDevice::handleClosed(int handle) {
    std::lock_guard lock(mu_);
    --openCount_;
    // Only weak pointers are looked at here: taking a strong one could make
    // this thread the last owner of another handle while the lock is held.
    std::erase_if(handles_, [handle](const OpenHandle& o) {
        // The serial finds a handle closed while its owner still holds it; expired() sweeps out
        // those already being destroyed.
        return o.serial == handle || o.handle.expired();
    });
}

void SimDevice::unplug() {
    std::vector<std::shared_ptr<SimHandle>> targets;
    HidDeviceRef old;
    {
        std::lock_guard lock(mu_);
        if (!plugged_) return;
        plugged_ = false;
        // Taken out under the lock, so lookups stop finding the device before any handle or watch
        // hears of the removal. The old object is kept because the announcement must name it.
        old = std::exchange(ref_, nullptr);
        for (const auto& o : handles_) {
            if (auto h = o.handle.lock()) targets.push_back(std::move(h));
        }
        changed_.notify_all();
    }
    for (const auto& h : targets) h->removedByDevice();
    if (auto hid = hid_.lock()) hid->announceRemoved(old);
}

void SimDevice::plug() {
    auto hid = hid_.lock();
    // Fetched before the device's mutex is taken, so the service's mutex is not locked inside it.
    // A call on a device already plugged in therefore uses up an id, and ids can have gaps.
    const uint64_t id = hid ? hid->nextRegistryId() : 0;
    HidDeviceRef now;
    {
        std::lock_guard lock(mu_);
        if (plugged_) return;
        plugged_ = true;
        info_.registryId = id;
        // SimHid::find() compares object identity, so a reference from before the unplugging no
        // longer opens the device.
        ref_ = std::make_shared<const HidDevice>(info_, hid_);
        now = ref_;
        changed_.notify_all();
    }
    if (hid) hid->announceAttached(now);
}

std::vector<SimReport> SimDevice::reports() const {
    std::lock_guard lock(mu_);
    return reports_;
}

std::vector<SimReport> SimDevice::outputs() const {
    std::lock_guard lock(mu_);
    std::vector<SimReport> out;
    for (const auto& r : reports_) {
        if (r.kind == SimReportKind::output && r.result == HidResult::ok) out.push_back(r);
    }
    return out;
}

std::vector<SimReport> SimDevice::features() const {
    std::lock_guard lock(mu_);
    std::vector<SimReport> out;
    for (const auto& r : reports_) {
        if (r.kind == SimReportKind::setFeature && r.result == HidResult::ok) out.push_back(r);
    }
    return out;
}

void SimDevice::clearReports() {
    std::lock_guard lock(mu_);
    reports_.clear();
}

bool SimDevice::waitForOutputs(size_t n, double maxSeconds) const {
    std::unique_lock lock(mu_);
    ++waiters_;
    // Declared after the lock and so destroyed before it: waiters_ goes down with mu_ still held,
    // on success and on time-out.
    struct Leave {
        int& n;
        ~Leave() { --n; }
    } leave{waiters_};
    return changed_.wait_for(lock, std::chrono::duration<double>(maxSeconds), [&] {
        // Counted afresh from the record at each wake-up, so outputs cleared or trimmed away no
        // longer count. With three recorded and one still in its responder, 3 - 1 = 2, and a wait
        // for three goes on.
        const auto reached = std::count_if(reports_.begin(), reports_.end(), [](const auto& r) {
            return r.kind == SimReportKind::output && r.result == HidResult::ok;
        });
        // Outputs still in their responder do not count yet.
        return reached - answering_ >= static_cast<std::ptrdiff_t>(n);
    });
}

int SimDevice::openCount() const {
    std::lock_guard lock(mu_);
    return openCount_;
}

int SimDevice::opensEver() const {
    std::lock_guard lock(mu_);
    return opensEver_;
}

// ---- SimHid -----------------------------------------------------------------

SimHid::SimHid(Clock& clock) : clock_(clock) {}

std::shared_ptr<SimHid> SimHid::create(Clock& clock) {
    return std::make_shared<SimHid>(clock);
}

uint64_t SimHid::nextRegistryId() {
    std::lock_guard lock(mu_);
    return nextId_++;
}

std::shared_ptr<SimDevice> SimHid::add(SimDeviceProfile def) {
    HidDeviceInfo info;
    info.vendorId = def.vendorId;
    info.productId = def.productId;
    info.product = def.product;
    info.manufacturer = def.manufacturer;
    info.serialNumber = def.serialNumber;
    info.transport = def.transport;
    info.interfaceNumber = def.interfaceNumber;
    info.versionNumber = def.versionNumber;
    if (!def.descriptor.empty()) {
        applyDescriptor(parseHidDescriptor(def.descriptor), def.descriptor, info);
    } else {
        info.primaryUsagePage = def.usagePage;
        info.primaryUsage = def.usage;
        info.usagePairs = {{def.usagePage, def.usage}};
        info.maxInputReportSize = def.maxInputReportSize;
        info.maxOutputReportSize = def.maxOutputReportSize;
        info.maxFeatureReportSize = def.maxFeatureReportSize;
        // Without a descriptor, reports are unnumbered and listed under id 0; a maximum size of 0
        // means the device has no report of that kind.
        if (def.maxInputReportSize > 0) info.inputReportIds = {0};
        if (def.maxOutputReportSize > 0) info.outputReportIds = {0};
        if (def.maxFeatureReportSize > 0) info.featureReportIds = {0};
        info.setMissing(HidProperty::reportDescriptor);
    }
    size_t index = 0;
    {
        std::lock_guard lock(mu_);
        index = devices_.size() + 1;
    }
    info.registryId = nextRegistryId();
    info.path = "sim:" + std::to_string(index);
    // Without a location of its own, the third device gets 0x14000000 | (3 << 12) = 0x14003000.
    info.locationId =
        def.locationId != 0 ? def.locationId : 0x14000000u | static_cast<uint32_t>(index << 12);
    for (HidProperty p : def.missing) info.setMissing(p);
    if (def.tweak) def.tweak(info);

    // shared_from_this() throws unless a shared_ptr owns the service, so a SimHid on the stack
    // cannot add devices. def and info are moved from here and must not be read below.
    auto dev = std::make_shared<SimDevice>(std::static_pointer_cast<SimHid>(shared_from_this()),
                                           std::move(def), std::move(info), clock_, pace_);
    size_t limit = 0;
    bool recording = true;
    {
        std::lock_guard lock(mu_);
        devices_.push_back(dev);
        limit = historyLimit_;
        recording = recording_;
    }
    // Applied before the announcement, so a watch that starts using the device at once already
    // finds its limits in place.
    if (limit > 0) dev->setHistoryLimit(limit);
    if (!recording) dev->setRecording(false);
    notifyAttached(dev->ref());
    return dev;
}

std::vector<std::shared_ptr<SimDevice>> SimHid::all() const {
    std::lock_guard lock(mu_);
    return devices_;
}

std::vector<HidDeviceRef> SimHid::devices(const std::vector<HidMatch>& any) {
    pace_->exchange("devices", {});
    // Counted after the latch and the delay, so a lookup still held does not show in listings().
    listings_.fetch_add(1);
    std::vector<HidDeviceRef> out;
    for (const auto& d : all()) {
        // Taken once and then used throughout, so an unplug in the middle cannot turn it null
        // between the test and the push.
        auto ref = d->ref();
        if (ref && matchesAny(any, ref->info())) out.push_back(std::move(ref));
    }
    return out;
}

std::shared_ptr<SimDevice> SimHid::find(const HidDeviceRef& device) const {
    for (const auto& d : all()) {
        if (d->ref() == device) return d;
    }
    return nullptr;
}

HidHandleRef SimHid::open(const HidDeviceRef& device) {
    if (!device) return nullptr;
    auto dev = find(device);
    if (!dev) return nullptr;
    // The device may be unplugged during this wait; openHandle() checks again under the lock and
    // then returns null.
    dev->pace("open");
    return dev->openHandle();
}

bool SimHid::hasAccess() {
    // The check lists the devices and opens the keyboards' nodes.
    pace_->exchange("access", {});
    std::lock_guard lock(mu_);
    return access_;
}

void SimHid::setDelay(double seconds) {
    pace_->setDelay(seconds);
}

void SimHid::setLatch(std::shared_ptr<SimLatch> latch) {
    pace_->setLatch(std::move(latch));
}

void SimHid::setAccess(bool granted) {
    std::lock_guard lock(mu_);
    access_ = granted;
}

void SimHid::setHistoryLimit(size_t count) {
    std::lock_guard lock(mu_);
    historyLimit_ = count;
}

void SimHid::setRecording(bool on) {
    std::lock_guard lock(mu_);
    recording_ = on;
}

}  // namespace ovik::platform
