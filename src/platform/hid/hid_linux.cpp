// The Linux HID backend: udev finds the hidraw nodes and reports hot-plug
// events; reports go straight to the nodes. One process-wide I/O thread
// reads every opened node and the udev monitor; each handle that writes has
// a small worker thread of its own, so that a device that stops taking
// reports costs its caller the time-out it asked for and no more (the kernel
// itself may keep a USB transfer waiting for seconds).
#include <fcntl.h>
#include <libudev.h>
#include <linux/hidraw.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/hid/hid_descriptor.h"
#include "platform/hid/io_progress.h"
#include "platform/hid/hid_service.h"
#include "platform/hid/hid_sysfs.h"
#include "platform/hid/hid_wait.h"
#include "platform/threads/thread_util.h"

namespace ovik::platform {

namespace {

using SteadyClock = std::chrono::steady_clock;

// HID reports never exceed this (the kernel's HID_MAX_BUFFER_SIZE).
constexpr size_t kMaxReport = 16384;
// The report ioctls carry their length in 14 bits.
constexpr size_t kMaxIoctlLength = (1u << 14) - 1;
// A report descriptor is at most this long (HID_MAX_DESCRIPTOR_SIZE).
constexpr size_t kMaxDescriptor = 4096;

// ---- small owners -----------------------------------------------------------

// An open file descriptor, closed when the last user lets go.
struct FdBox {
    explicit FdBox(int f) : fd(f) {}
    ~FdBox() {
        if (fd >= 0) ::close(fd);
    }
    FdBox(const FdBox&) = delete;
    FdBox& operator=(const FdBox&) = delete;
    const int fd;
};

struct UdevDeleter {
    void operator()(udev* u) const { udev_unref(u); }
    void operator()(udev_enumerate* e) const { udev_enumerate_unref(e); }
    void operator()(udev_device* d) const { udev_device_unref(d); }
    void operator()(udev_monitor* m) const { udev_monitor_unref(m); }
};
template <typename T>
using UdevPtr = std::unique_ptr<T, UdevDeleter>;

HidResult resultOfErrno(int err) {
    switch (err) {
        case ETIMEDOUT:
        case EAGAIN:
            return HidResult::timeout;
        case ENODEV:
        case ENXIO:
        case ESHUTDOWN:
            return HidResult::removed;
        case EBADF:
            return HidResult::notOpen;
        default:
            return HidResult::error;
    }
}

double secondsUntil(SteadyClock::time_point t) {
    return std::chrono::duration<double>(t - SteadyClock::now()).count();
}

// The longest wait that has a deadline, some 30 years (see hidTransferWait).
constexpr double kLongestDeadline = 1e9;
// A transfer's deadline when it has none.
constexpr SteadyClock::time_point kNoDeadline = SteadyClock::time_point::max();

// Waits on `cv` until `done` holds or the deadline passes (kNoDeadline:
// until `done` holds); whether `done` held.
template <typename Done>
bool waitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
               SteadyClock::time_point deadline, Done done) {
    if (deadline == kNoDeadline) {
        cv.wait(lock, done);
        return true;
    }
    return cv.wait_until(lock, deadline, done);
}

// poll()'s time-out for a wait of `seconds` (> 0): whole milliseconds, never
// short of it, and no more than an int holds (the caller polls again).
int pollMs(double seconds) {
    const double ms = std::ceil(seconds * 1000);
    return ms < double(std::numeric_limits<int>::max()) ? static_cast<int>(ms)
                                                        : std::numeric_limits<int>::max();
}

// ---- the I/O thread ---------------------------------------------------------

// Something the I/O thread watches: a readable descriptor and what to do then.
class IoSource {
  public:
    virtual ~IoSource() = default;
    virtual int fd() const = 0;
    virtual void onReady(uint32_t events) = 0;
};

// One thread for the whole process, waiting on every opened node and the
// udev monitor. It lives until the process ends.
class IoHub {
  public:
    static IoHub& instance() {
        // Never destroyed: sources may be removed from any thread at any
        // time, up to the end of the process.
        static IoHub* hub = new IoHub();
        return *hub;
    }

    // Watches the source until remove(); 0 when it cannot be watched.
    uint64_t add(std::shared_ptr<IoSource> src) {
        std::lock_guard lock(mu_);
        if (epoll_ < 0) return 0;
        const uint64_t id = nextId_++;
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.u64 = id;
        if (::epoll_ctl(epoll_, EPOLL_CTL_ADD, src->fd(), &ev) != 0) return 0;
        sources_[id] = std::move(src);
        return id;
    }

    // After this returns the source gets no new events; a call already under
    // way may still finish (it holds its own reference).
    void remove(uint64_t id) {
        std::shared_ptr<IoSource> gone;
        {
            std::lock_guard lock(mu_);
            auto it = sources_.find(id);
            if (it == sources_.end()) return;
            ::epoll_ctl(epoll_, EPOLL_CTL_DEL, it->second->fd(), nullptr);
            gone = std::move(it->second);
            sources_.erase(it);
        }
        // `gone` is released outside the lock.
    }

  private:
    IoHub() : epoll_(::epoll_create1(EPOLL_CLOEXEC)) {
        if (epoll_ >= 0) std::thread([this] { run(); }).detach();
    }

    void run() {
        setCurrentThreadName("ovik.hid.io");
        std::array<epoll_event, 16> events{};
        for (;;) {
            const int n = ::epoll_wait(epoll_, events.data(), static_cast<int>(events.size()), -1);
            if (n < 0) {
                if (errno == EINTR) continue;
                return;
            }
            for (int i = 0; i < n; ++i) {
                std::shared_ptr<IoSource> src;
                {
                    std::lock_guard lock(mu_);
                    auto it = sources_.find(events[static_cast<size_t>(i)].data.u64);
                    if (it != sources_.end()) src = it->second;
                }
                if (src) src->onReady(events[static_cast<size_t>(i)].events);
            }
        }
    }

    const int epoll_;
    std::mutex mu_;  // guards sources_, nextId_ and the epoll registrations
    std::map<uint64_t, std::shared_ptr<IoSource>> sources_;
    uint64_t nextId_ = 1;
};

// ---- bounded transfers ------------------------------------------------------

enum class Op { write, setFeature, getFeature, getInput };

// Runs one report transfer at a time on a thread of its own; callers wait
// for it at most their time-out. A transfer left behind finishes on its own
// and the next caller waits for it (again within its own time-out). A run of
// output reports is one transfer: the caller and the thread hand over once
// for the whole run, not twice for every report.
class IoWorker {
  public:
    IoWorker(std::shared_ptr<FdBox> fd, size_t maxReport) : s_(std::make_shared<Shared>()) {
        s_->fd = std::move(fd);
        // Room for the largest report and its id byte: transfers of the
        // sizes the device declares never allocate.
        s_->buf.reserve(std::max<size_t>(maxReport, 64) + 1);
    }
    ~IoWorker() { shutdown(); }

    // For writes, `each` cuts `in` into reports of that many bytes (0: one
    // report) and the length returned counts the reports that went out.
    HidRead transfer(Op op, uint8_t reportId, std::span<const uint8_t> in, std::span<uint8_t> out,
                     double timeout, size_t each = 0) {
        const bool writing = op == Op::write || op == Op::setFeature;
        if (writing && each != 0 && (in.empty() || in.size() % each != 0)) {
            return {HidResult::error, 0};
        }
        const size_t count = writing && each != 0 ? in.size() / each : 1;
        const auto wait = hidTransferWait(timeout, count);
        const auto deadline = wait ? SteadyClock::now() + *wait : kNoDeadline;
        Shared& s = *s_;
        std::unique_lock lock(s.mu);
        if (!waitUntil(s.cv, lock, deadline, [&] { return s.slot == Slot::idle || s.closed; })) {
            return {HidResult::timeout, 0};
        }
        if (s.closed) return {HidResult::notOpen, 0};
        if (!s.started) {
            s.started = true;
            std::thread([shared = s_] { run(shared); }).detach();
        }
        // The buffer as the node takes it: unnumbered reports get a 0 id byte
        // in front.
        const bool prefix = reportId == 0;
        if (writing) {
            s.buf.clear();
            const size_t step = each != 0 ? each : in.size();
            size_t at = 0;
            do {
                if (prefix) s.buf.push_back(0);
                s.buf.insert(s.buf.end(), in.begin() + static_cast<std::ptrdiff_t>(at),
                             in.begin() + static_cast<std::ptrdiff_t>(at + step));
                at += step;
            } while (at < in.size());
            s.each = step + (prefix ? 1 : 0);
        } else {
            s.buf.assign(out.size() + (prefix ? 1 : 0), 0);
            if (!s.buf.empty()) s.buf[0] = reportId;
            s.each = s.buf.size();
        }
        if (s.each > kMaxIoctlLength || s.buf.empty()) return {HidResult::error, 0};
        s.op = op;
        s.deadline = deadline;
        s.reportWait = hidTransferWait(timeout, 1);
        s.slot = Slot::queued;
        s.cv.notify_all();
        if (!waitUntil(s.cv, lock, deadline, [&] { return s.slot == Slot::done; })) {
            if (s.slot == Slot::queued) {
                s.slot = Slot::idle;  // never started: take it back
                s.cv.notify_all();
            } else {
                s.abandoned = true;  // the worker frees the slot when the device lets go
            }
            return {HidResult::timeout, 0};
        }
        HidRead r{s.result, writing ? s.got : 0};
        if (r.result == HidResult::ok && (op == Op::getFeature || op == Op::getInput)) {
            const size_t skip = prefix ? 1 : 0;
            const size_t got = s.got > skip ? s.got - skip : 0;
            r.length = std::min(got, out.size());
            std::copy_n(s.buf.begin() + static_cast<std::ptrdiff_t>(skip), r.length, out.begin());
        }
        s.slot = Slot::idle;
        s.cv.notify_all();
        return r;
    }

    void shutdown() {
        std::lock_guard lock(s_->mu);
        s_->closed = true;
        // Without a thread nobody else holds the node through this worker.
        if (!s_->started) s_->fd.reset();
        s_->cv.notify_all();
    }

  private:
    enum class Slot { idle, queued, running, done };
    struct Shared {
        std::mutex mu;  // guards every field below
        std::condition_variable cv;
        Slot slot = Slot::idle;
        bool started = false;
        bool closed = false;
        bool abandoned = false;
        Op op = Op::write;
        SteadyClock::time_point deadline;                 // the whole transfer's, or kNoDeadline
        std::optional<SteadyClock::duration> reportWait;  // each report's of a run; none: none
        std::vector<uint8_t> buf;  // a write's reports laid end to end, `each` bytes apart
        size_t each = 0;
        size_t got = 0;  // bytes read, or reports written
        HidResult result = HidResult::ok;
        std::shared_ptr<FdBox> fd;
    };

    static void run(std::shared_ptr<Shared> shared) {
        setCurrentThreadName("ovik.hid.write");
        Shared& s = *shared;
        std::unique_lock lock(s.mu);
        for (;;) {
            s.cv.wait(lock, [&] { return s.slot == Slot::queued || s.closed; });
            if (s.slot == Slot::queued && s.closed) {
                s.result = HidResult::notOpen;
                s.slot = Slot::done;
                s.cv.notify_all();
                continue;
            }
            if (s.slot != Slot::queued) break;  // closed, nothing left to do
            s.slot = Slot::running;
            lock.unlock();
            // While running, the slot's fields belong to this thread alone.
            size_t got = 0;
            const HidResult r = perform(s, got);
            lock.lock();
            s.result = r;
            s.got = got;
            if (s.abandoned) {
                s.abandoned = false;
                s.slot = Slot::idle;
            } else {
                s.slot = Slot::done;
            }
            s.cv.notify_all();
        }
        s.fd.reset();
    }

    static HidResult perform(Shared& s, size_t& got) {
        const int fd = s.fd ? s.fd->fd : -1;
        if (fd < 0) return HidResult::notOpen;
        if (s.op == Op::write || s.op == Op::setFeature) {
            // Reports in order, each within its own time-out; `got` counts
            // those that went out.
            got = 0;
            for (size_t at = 0; at + s.each <= s.buf.size(); at += s.each) {
                size_t wrote = 0;
                const auto deadline = s.reportWait
                                          ? std::min(s.deadline, SteadyClock::now() + *s.reportWait)
                                          : s.deadline;
                const HidResult r =
                    performOne(s.op, fd, deadline, s.buf.data() + at, s.each, wrote);
                if (r != HidResult::ok) return r;
                if (wrote != s.each) return HidResult::error;
                ++got;
            }
            return HidResult::ok;
        }
        return performOne(s.op, fd, s.deadline, s.buf.data(), s.buf.size(), got);
    }

    static HidResult performOne(Op op, int fd, SteadyClock::time_point deadline, uint8_t* data,
                                size_t len, size_t& got) {
        for (;;) {
            const double left = secondsUntil(deadline);
            if (left <= 0) return HidResult::timeout;
            if (op == Op::write) {
                pollfd p{fd, POLLOUT, 0};
                const int ready = ::poll(&p, 1, deadline == kNoDeadline ? -1 : pollMs(left));
                if (ready < 0) {
                    if (errno == EINTR) continue;
                    return resultOfErrno(errno);
                }
                // Run out: the deadline is looked at again above (a poll
                // that could not hold all of a long wait goes on).
                if (ready == 0) continue;
                if ((p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) return HidResult::removed;
            }
            ssize_t n = -1;
            switch (op) {
                case Op::write:
                    n = ::write(fd, data, len);
                    break;
                case Op::setFeature:
                    n = ::ioctl(fd, HIDIOCSFEATURE(len), data);
                    break;
                case Op::getFeature:
                    n = ::ioctl(fd, HIDIOCGFEATURE(len), data);
                    break;
                case Op::getInput:
                    n = ::ioctl(fd, HIDIOCGINPUT(len), data);
                    break;
            }
            if (n >= 0) {
                got = static_cast<size_t>(n);
                return HidResult::ok;
            }
            if (errno == EINTR) continue;
            if (errno == EAGAIN) {
                // Busy: wait a moment and try again until the deadline.
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                continue;
            }
            return resultOfErrno(errno);
        }
    }

    std::shared_ptr<Shared> s_;
};

// ---- handles ----------------------------------------------------------------

class LinuxHidHandle;

// Reads a node's input reports on the I/O thread.
class NodeSource final : public IoSource {
  public:
    NodeSource(std::shared_ptr<FdBox> fd, std::weak_ptr<LinuxHidHandle> handle)
        : fd_(std::move(fd)), handle_(std::move(handle)) {}
    int fd() const override { return fd_->fd; }
    void onReady(uint32_t events) override;
    uint64_t id = 0;

  private:
    std::shared_ptr<FdBox> fd_;
    std::weak_ptr<LinuxHidHandle> handle_;
};

class LinuxHidHandle final : public HidHandle {
  public:
    LinuxHidHandle(HidDeviceRef dev, std::shared_ptr<FdBox> fd)
        : HidHandle(std::move(dev)), fd_(fd) {
        const auto& i = info();
        worker_ = std::make_unique<IoWorker>(
            std::move(fd),
            std::max({i.maxInputReportSize, i.maxOutputReportSize, i.maxFeatureReportSize}));
    }
    ~LinuxHidHandle() override { close(); }

    // Starts reading input reports; false when the node cannot be watched.
    bool watch() {
        auto src = std::make_shared<NodeSource>(
            fd_, std::static_pointer_cast<LinuxHidHandle>(shared_from_this()));
        sourceId_ = IoHub::instance().add(src);
        src->id = sourceId_;
        return sourceId_ != 0;
    }

    HidResult setReport(HidReportType type, uint8_t reportId, std::span<const uint8_t> bytes,
                        double timeout) override {
        if (const HidResult g = gate(); g != HidResult::ok) return g;
        if (type == HidReportType::input || !wellFormed(reportId, bytes)) return HidResult::error;
        const Op op = type == HidReportType::output ? Op::write : Op::setFeature;
        IoProgress::Exchange exchange;
        return finish(worker_->transfer(op, reportId, bytes, {}, timeout), exchange).result;
    }

    HidWrites setReports(HidReportType type, uint8_t reportId, std::span<const uint8_t> bytes,
                         size_t size, double timeout) override {
        if (const HidResult g = gate(); g != HidResult::ok) return {g, 0};
        if (type == HidReportType::input || size == 0 || bytes.empty() ||
            bytes.size() % size != 0) {
            return {HidResult::error, 0};
        }
        for (size_t at = 0; at < bytes.size(); at += size) {
            if (!wellFormed(reportId, bytes.subspan(at, size))) return {HidResult::error, 0};
        }
        const Op op = type == HidReportType::output ? Op::write : Op::setFeature;
        IoProgress::Exchange exchange;
        const HidRead r =
            finish(worker_->transfer(op, reportId, bytes, {}, timeout, size), exchange);
        return {r.result, r.length};
    }

    HidRead getReport(HidReportType type, uint8_t reportId, std::span<uint8_t> buffer,
                      double timeout) override {
        if (const HidResult g = gate(); g != HidResult::ok) return {g, 0};
        if (type == HidReportType::output || buffer.empty()) return {HidResult::error, 0};
        const Op op = type == HidReportType::feature ? Op::getFeature : Op::getInput;
        IoProgress::Exchange exchange;
        return finish(worker_->transfer(op, reportId, {}, buffer, timeout), exchange);
    }

    void fromIo(std::span<const uint8_t> report) { deliverInput(report); }
    void goneFromIo() { deliverRemoval(); }

  protected:
    void closeDevice() override {
        if (sourceId_ != 0) IoHub::instance().remove(sourceId_);
        worker_->shutdown();
        fd_.reset();
    }

  private:
    // A transfer that found the device gone marks the handle removed; only
    // one the device took counts as answered.
    HidRead finish(HidRead r, IoProgress::Exchange& exchange) {
        if (r.result == HidResult::ok) exchange.answered();
        if (r.result == HidResult::removed) deliverRemoval();
        return r;
    }

    std::shared_ptr<FdBox> fd_;
    std::unique_ptr<IoWorker> worker_;
    uint64_t sourceId_ = 0;
};

void NodeSource::onReady(uint32_t events) {
    // Only the I/O thread gets here, one source at a time.
    static std::array<uint8_t, kMaxReport> buf;
    auto handle = handle_.lock();
    bool gone = false;
    // A bounded batch keeps one busy device from starving the others.
    for (int i = 0; i < 64; ++i) {
        const ssize_t n = ::read(fd_->fd, buf.data(), buf.size());
        if (n > 0) {
            if (handle) handle->fromIo({buf.data(), static_cast<size_t>(n)});
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) break;
        gone = true;  // an error or end of file: the device went away
        break;
    }
    if (!gone && (events & (EPOLLHUP | EPOLLERR)) != 0) gone = true;
    if (gone) {
        IoHub::instance().remove(id);
        if (handle) handle->goneFromIo();
    }
}

// ---- reading udev -----------------------------------------------------------

std::string attr(udev_device* d, const char* name) {
    const char* v = d ? udev_device_get_sysattr_value(d, name) : nullptr;
    return v ? std::string(v) : std::string();
}

std::vector<uint8_t> readDescriptor(const char* hidSyspath) {
    std::ifstream f(std::string(hidSyspath) + "/report_descriptor", std::ios::binary);
    std::vector<uint8_t> bytes;
    if (!f) return bytes;
    std::array<char, kMaxDescriptor> buf{};
    f.read(buf.data(), static_cast<std::streamsize>(buf.size()));
    bytes.assign(buf.begin(), buf.begin() + f.gcount());
    return bytes;
}

std::atomic<uint64_t> g_fallbackId{1ull << 63};

// The properties of a hidraw node, from the node and its hid, USB interface
// and USB device parents.
std::optional<HidDeviceInfo> infoOf(udev_device* raw) {
    const char* node = udev_device_get_devnode(raw);
    udev_device* hid = udev_device_get_parent_with_subsystem_devtype(raw, "hid", nullptr);
    if (!node || !hid) return std::nullopt;
    const char* hidId = udev_device_get_property_value(hid, "HID_ID");
    const auto id = hidId ? parseHidId(hidId) : std::nullopt;
    if (!id) return std::nullopt;

    HidDeviceInfo info;
    info.path = node;
    info.vendorId = id->vendor;
    info.productId = id->product;
    info.transport = hidTransport(id->bus);
    if (info.transport.empty()) info.setMissing(HidProperty::transport);
    const char* sysname = udev_device_get_sysname(hid);
    const auto instance = sysname ? parseHidInstance(sysname) : std::nullopt;
    info.registryId = instance ? *instance : g_fallbackId++;

    const auto descriptor = readDescriptor(udev_device_get_syspath(hid));
    if (!descriptor.empty()) {
        applyDescriptor(parseHidDescriptor(descriptor), descriptor, info);
    } else {
        for (auto p : {HidProperty::reportDescriptor, HidProperty::primaryUsagePage,
                       HidProperty::primaryUsage, HidProperty::maxInputReportSize,
                       HidProperty::maxOutputReportSize, HidProperty::maxFeatureReportSize}) {
            info.setMissing(p);
        }
    }

    udev_device* intf = udev_device_get_parent_with_subsystem_devtype(raw, "usb", "usb_interface");
    udev_device* usb = udev_device_get_parent_with_subsystem_devtype(raw, "usb", "usb_device");
    if (const auto n = parseHex(attr(intf, "bInterfaceNumber"))) {
        info.interfaceNumber = static_cast<int>(*n);
    }
    const char* hidName = udev_device_get_property_value(hid, "HID_NAME");
    const char* hidUniq = udev_device_get_property_value(hid, "HID_UNIQ");
    info.product = usb ? attr(usb, "product") : std::string();
    if (info.product.empty() && hidName) info.product = hidName;
    if (info.product.empty()) info.setMissing(HidProperty::product);
    info.manufacturer = attr(usb, "manufacturer");
    if (info.manufacturer.empty()) info.setMissing(HidProperty::manufacturer);
    info.serialNumber = attr(usb, "serial");
    if (info.serialNumber.empty() && hidUniq) info.serialNumber = hidUniq;
    if (info.serialNumber.empty()) info.setMissing(HidProperty::serialNumber);
    if (const auto v = parseHex(attr(usb, "bcdDevice"))) {
        info.versionNumber = *v;
    } else {
        info.setMissing(HidProperty::versionNumber);
    }
    const auto bus = parseDec(attr(usb, "busnum"));
    const std::string devpath = attr(usb, "devpath");
    if (bus && !devpath.empty()) {
        info.locationId = usbLocationId(*bus, devpath);
    } else {
        info.setMissing(HidProperty::locationId);
    }
    return info;
}

// Every hidraw node now: (its sysfs path, its properties).
std::vector<std::pair<std::string, HidDeviceInfo>> scanNodes() {
    std::vector<std::pair<std::string, HidDeviceInfo>> out;
    UdevPtr<udev> u(udev_new());
    if (!u) return out;
    UdevPtr<udev_enumerate> e(udev_enumerate_new(u.get()));
    if (!e) return out;
    udev_enumerate_add_match_subsystem(e.get(), "hidraw");
    udev_enumerate_scan_devices(e.get());
    for (udev_list_entry* entry = udev_enumerate_get_list_entry(e.get()); entry;
         entry = udev_list_entry_get_next(entry)) {
        const char* path = udev_list_entry_get_name(entry);
        UdevPtr<udev_device> raw(udev_device_new_from_syspath(u.get(), path));
        if (!raw) continue;
        if (auto info = infoOf(raw.get())) out.emplace_back(path, std::move(*info));
    }
    return out;
}

// ---- the service ------------------------------------------------------------

class LinuxHid;

// Hot-plug events from udev, read on the I/O thread.
class MonitorSource final : public IoSource {
  public:
    MonitorSource(UdevPtr<udev> u, UdevPtr<udev_monitor> mon, std::weak_ptr<LinuxHid> owner)
        : udev_(std::move(u)), mon_(std::move(mon)), owner_(std::move(owner)) {}
    int fd() const override { return udev_monitor_get_fd(mon_.get()); }
    void onReady(uint32_t events) override;

  private:
    UdevPtr<udev> udev_;
    UdevPtr<udev_monitor> mon_;
    std::weak_ptr<LinuxHid> owner_;
};

class LinuxHid final : public HidService {
  public:
    ~LinuxHid() override {
        if (monitorId_ != 0) IoHub::instance().remove(monitorId_);
    }

    // Starts watching udev, then records what is plugged in now.
    void start() {
        UdevPtr<udev> u(udev_new());
        UdevPtr<udev_monitor> mon(u ? udev_monitor_new_from_netlink(u.get(), "udev") : nullptr);
        if (mon &&
            udev_monitor_filter_add_match_subsystem_devtype(mon.get(), "hidraw", nullptr) == 0 &&
            udev_monitor_enable_receiving(mon.get()) == 0) {
            auto src = std::make_shared<MonitorSource>(
                std::move(u), std::move(mon),
                std::static_pointer_cast<LinuxHid>(shared_from_this()));
            monitorId_ = IoHub::instance().add(src);
        }
        refresh(false);
    }

    std::vector<HidDeviceRef> devices(const std::vector<HidMatch>& any) override {
        std::vector<HidDeviceRef> out;
        for (const auto& d : refresh(true)) {
            if (matchesAny(any, d->info())) out.push_back(d);
        }
        return out;
    }

    HidHandleRef open(const HidDeviceRef& device) override {
        if (!device || device->service().get() != this) return nullptr;
        const int fd = ::open(device->info().path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) return nullptr;
        auto handle = std::make_shared<LinuxHidHandle>(device, std::make_shared<FdBox>(fd));
        if (!handle->watch()) return nullptr;
        return handle;
    }

    bool hasAccess() override {
        std::vector<HidAccessProbe> probes;
        for (const auto& [path, info] : scanNodes()) {
            HidAccessProbe p;
            p.usbKeyboard = info.transport == "USB" &&
                            std::any_of(info.usagePairs.begin(), info.usagePairs.end(),
                                        [](const auto& u) { return u.page == 1 && u.usage == 6; });
            if (p.usbKeyboard) {
                const int fd = ::open(info.path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
                p.opened = fd >= 0;
                if (fd >= 0) ::close(fd);
            }
            probes.push_back(p);
        }
        return hidAccessGranted(probes);
    }

    void onHotplug(const char* action, udev_device* raw) {
        const char* sys = udev_device_get_syspath(raw);
        if (!action || !sys) return;
        const std::string syspath = sys;
        std::lock_guard order(refreshMu_);
        if (std::strcmp(action, "add") == 0) {
            if (auto info = infoOf(raw)) {
                auto [ref, fresh] = intern(syspath, std::move(*info));
                if (fresh) notifyAttached(ref);
            }
        } else if (std::strcmp(action, "remove") == 0) {
            HidDeviceRef gone;
            {
                std::lock_guard lock(mu_);
                auto it = present_.find(syspath);
                if (it == present_.end()) return;
                gone = std::move(it->second);
                present_.erase(it);
            }
            notifyRemoved(gone);
        }
    }

  private:
    // The device object of a node: the known one while it is the same kernel
    // device, else a new one.
    std::pair<HidDeviceRef, bool> intern(const std::string& syspath, HidDeviceInfo info) {
        std::lock_guard lock(mu_);
        auto it = present_.find(syspath);
        if (it != present_.end() && it->second->info().registryId == info.registryId) {
            return {it->second, false};
        }
        auto ref = std::make_shared<const HidDevice>(std::move(info), weak_from_this());
        present_[syspath] = ref;
        return {ref, true};
    }

    // Scans the nodes, brings present_ up to date and returns the devices.
    // Changes found here rather than by the monitor are notified too.
    std::vector<HidDeviceRef> refresh(bool notify) {
        // One scan at a time, and none across a hot-plug event: a scan that
        // began before a change must not undo it when it ends.
        std::lock_guard order(refreshMu_);
        const auto nodes = scanNodes();
        std::vector<HidDeviceRef> now;
        std::vector<HidDeviceRef> added;
        std::vector<HidDeviceRef> removed;
        for (const auto& [syspath, info] : nodes) {
            auto [ref, fresh] = intern(syspath, info);
            if (fresh) added.push_back(ref);
            now.push_back(std::move(ref));
        }
        {
            std::lock_guard lock(mu_);
            for (auto it = present_.begin(); it != present_.end();) {
                const bool seen = std::any_of(nodes.begin(), nodes.end(),
                                              [&](const auto& n) { return n.first == it->first; });
                if (seen) {
                    ++it;
                } else {
                    removed.push_back(std::move(it->second));
                    it = present_.erase(it);
                }
            }
        }
        if (notify) {
            for (const auto& d : removed) notifyRemoved(d);
            for (const auto& d : added) notifyAttached(d);
        }
        return now;
    }

    std::mutex refreshMu_;  // orders scans and hot-plug events; taken before mu_
    std::mutex mu_;         // guards present_
    std::map<std::string, HidDeviceRef> present_;  // by the node's sysfs path
    uint64_t monitorId_ = 0;
};

void MonitorSource::onReady(uint32_t /*events*/) {
    for (;;) {
        UdevPtr<udev_device> dev(udev_monitor_receive_device(mon_.get()));
        if (!dev) break;
        if (auto owner = owner_.lock())
            owner->onHotplug(udev_device_get_action(dev.get()), dev.get());
    }
}

}  // namespace

std::optional<std::chrono::steady_clock::duration> hidTransferWait(double timeout, size_t reports) {
    const double one = std::isfinite(timeout) && timeout > 0 ? timeout : kHidIoTimeout;
    const double wait = one * static_cast<double>(reports);
    // The clock counts nanoseconds in 64 bits, some 292 years: a longer wait
    // would not convert. Far below that a deadline means nothing any more.
    if (!(wait <= kLongestDeadline)) return std::nullopt;
    return std::chrono::duration_cast<SteadyClock::duration>(std::chrono::duration<double>(wait));
}

std::shared_ptr<HidService> makeLinuxHid() {
    auto hid = std::make_shared<LinuxHid>();
    hid->start();
    return hid;
}

}  // namespace ovik::platform
