#include "drivers/k20/k20_link.h"

#include <QSaveFile>
#include <QString>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <limits>
#include <memory>
#include <sstream>

#include "log/lights_log.h"
#include "drivers/common/hex_dump.h"
#include "drivers/k20/k20_proto.h"
#include "platform/hid/hid_service.h"
#include "platform/session/ovik_run.h"
#include "platform/threads/run_loop.h"
#include "platform/files/runtime_dir.h"
#include "platform/threads/thread_util.h"

namespace ovik {

namespace {

// How long one wait slice may last: a reply is seen right after the slice
// it arrived in.
constexpr double kSlice = 0.01;

// The process-wide input counters: the link thread writes them, the state
// dump and the probe read them from other threads.
std::mutex rawLock;  // guards rawCountValue, rawLastValue
uint64_t rawCountValue = 0;
K20::Bytes rawLastValue;

double nowSeconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

namespace K20 {

bool isPresent() {
    // Developer snapshots touch no device.
    if (platform::OvikRun::snapshot()) return false;
    platform::HidMatch m;
    m.vendorId = vid;
    m.productId = pid;
    return !platform::hidDevices({m}).empty();
}

}  // namespace K20

K20Link::K20Link()
    : core_({.tag = "K20",
             // Every exchange tries the speaker anew; whoever asked says what
             // the user sees when it is not there.
             .retryGap = 0},
            {.find = [] { return find(); },
             .input = [this](std::span<const uint8_t> report) { onInput(report); }}) {
    awaitNothing();
    std::promise<void> ready;
    auto started = ready.get_future();
    thread_ = std::thread([this, &ready] { loop(ready); });
    started.wait();
}

K20Link::~K20Link() {
    stop();
}

void K20Link::stop() {
    if (!thread_.joinable()) return;
    {
        std::lock_guard lock(qlock_);
        stopping_ = true;
        jobs_.clear();
    }
    // The device is closed on its own thread, then the loop ends.
    loop_->post([this] {
        close();
        loop_->stop();
    });
    thread_.join();
}

void K20Link::loop(std::promise<void>& ready) {
    platform::setCurrentThreadName("k20.link");
    loop_ = platform::RunLoop::current();
    ready.set_value();
    for (;;) {
        {
            std::lock_guard lock(qlock_);
            if (stopping_) break;
        }
        // Idle, the thread sleeps with no deadline until work is posted: a
        // speaker that is not there costs no wake. The stop is asked of this
        // turn too: the loop's own stop request is taken by whichever turn of
        // the loop runs the stop, and that may be one a job makes while it
        // waits for a reply, which leaves this one asleep.
        loop_->runFor(std::numeric_limits<double>::infinity(), [this] {
            std::lock_guard lock(qlock_);
            return stopping_;
        });
    }
    // A stop that came from the destructor ends the loop after close().
    loop_->runPending();
    close();
}

void K20Link::async(Job job) {
    {
        std::lock_guard lock(qlock_);
        if (stopping_) return;
        jobs_.push_back(std::move(job));
    }
    loop_->post([this] { drain(); });
}

void K20Link::drain() {
    // A job that waits for a reply turns this loop, which also runs the
    // drain requests queued meanwhile: those must not start the next job
    // inside the one that waits. The outer drain takes them afterwards.
    if (draining_) return;
    draining_ = true;
    for (;;) {
        Job job;
        {
            std::lock_guard lock(qlock_);
            if (jobs_.empty() || stopping_) break;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        job();
    }
    draining_ = false;
}

platform::HidDeviceRef K20Link::find() {
    // Developer snapshots touch no device.
    if (platform::OvikRun::snapshot()) return nullptr;
    platform::HidMatch m;
    m.vendorId = K20::vid;
    m.productId = K20::pid;
    for (const auto& d : platform::hidDevices({m})) {
        // The speaker's other interface takes 35-byte reports and is left
        // alone; when this one cannot be opened, that is the answer.
        if (d->info().maxOutputReportSize == K20::reportSize) return d;
    }
    return nullptr;
}

void K20Link::close() {
    (void)core_.write([this] {
        core_.drop();
        return true;
    });
}

bool K20Link::isOpen() const {
    return core_.dev() != nullptr;
}

void K20Link::onInput(std::span<const uint8_t> report) {
    {
        std::lock_guard lock(rawLock);
        ++rawCountValue;
        rawLastValue.assign(report.begin(), report.begin() + std::min<size_t>(report.size(), 10));
    }
    if (report.size() < 9 || report[0] != K20::rid || report[1] != 0xAA) return;
    // Stored without the report id: AA at 0, length at 3, pair at 4 and 5,
    // parameter at 6, payload from 7.
    Bytes stored(report.begin() + 1, report.end());
    debugRx_.push(stored);
    if (stored[4] == K20::notify[0] && stored[5] == K20::notify[1]) {
        Notify fn;
        {
            std::lock_guard lock(notifyLock_);
            fn = onNotify_;
        }
        if (fn) fn(stored[6]);
        return;
    }
    replies_.push(stored);
}

void K20Link::awaitNothing() {
    replies_.keepOnly([](const Bytes&) { return false; });
    replies_.clear();
}

std::optional<K20Link::Bytes> K20Link::send(K20::Pair cmd, uint8_t param,
                                            std::span<const uint8_t> payload, bool check,
                                            std::optional<K20::Pair> want, double timeout) {
    if (!K20::allowed(cmd, param)) {
        LightsLog::write("[K20] 不发送不认识的命令 " + HexDump::hex(cmd, 2) + " 参数 " +
                         HexDump::hex(std::span(&param, 1), 1));
        return std::nullopt;
    }
    const auto report = K20::frame(cmd, param, payload, check);
    if (!report) {
        LightsLog::write("[K20] 负载 " + std::to_string(payload.size()) + " 字节超出一帧,不发送");
        return std::nullopt;
    }
    std::optional<Bytes> answer;
    (void)core_.write([&] {
        answer = exchange(param, *report, want, timeout);
        return true;
    });
    return answer;
}

std::optional<K20Link::Bytes> K20Link::exchange(uint8_t param,
                                                const std::array<uint8_t, K20::reportSize>& report,
                                                std::optional<K20::Pair> want, double timeout) {
    if (!core_.ensureOpen()) return std::nullopt;
    // Only the replies to this question are kept from now on, none that
    // came before it.
    if (want) {
        replies_.keepOnly([pair = *want, param](const Bytes& r) {
            return r.size() >= 8 && r[4] == pair[0] && r[5] == pair[1] && r[6] == param;
        });
    }
    const std::optional<Bytes> answer = awaitReply(report, want.has_value(), timeout);
    awaitNothing();
    return answer;
}

std::optional<K20Link::Bytes> K20Link::awaitReply(
    const std::array<uint8_t, K20::reportSize>& report, bool awaited, double timeout) {
    const platform::HidResult written =
        core_.dev()->setReport(platform::HidReportType::output, K20::rid, report);
    if (written != platform::HidResult::ok) {
        core_.sendFailed(written);
        return std::nullopt;
    }
    if (!awaited) return Bytes{};
    const double deadline = nowSeconds() + timeout;
    for (;;) {
        // Once the quit began the exchange is over, answered or not: the
        // quit closes the speaker after it.
        if (core_.quitting()) return std::nullopt;
        if (const std::optional<Bytes> r = replies_.front()) {
            const size_t length = std::max<size_t>((*r)[3], 1);
            const size_t end = std::min(r->size(), size_t(6) + length);
            return Bytes(r->begin() + 7, r->begin() + std::ptrdiff_t(std::max<size_t>(end, 7)));
        }
        const double left = deadline - nowSeconds();
        if (left <= 0) return std::nullopt;
        loop_->runFor(std::min(kSlice, left), [&] { return replies_.size() != 0; });
    }
}

std::optional<K20Link::Bytes> K20Link::query(uint8_t param) {
    return send(K20::request, param, {}, false, K20::request, kQueryTimeout);
}

bool K20Link::set(uint8_t param, std::span<const uint8_t> payload) {
    return send(K20::set, param, payload, false, std::nullopt).has_value();
}

void K20Link::setOnNotify(Notify fn) {
    std::lock_guard lock(notifyLock_);
    onNotify_ = std::move(fn);
}

uint64_t K20Link::rawCount() {
    std::lock_guard lock(rawLock);
    return rawCountValue;
}

K20Link::Bytes K20Link::rawLast() {
    std::lock_guard lock(rawLock);
    return rawLastValue;
}

std::vector<K20Link::Bytes> K20Link::debugRx() const {
    return debugRx_.all();
}

}  // namespace ovik

namespace ovik {

namespace {

using platform::HidResult;

// Lower-case hex, the bytes joined by blanks.
std::string hex(std::span<const uint8_t> bytes, size_t n) {
    std::string s;
    char two[3];
    for (size_t i = 0; i < std::min(n, bytes.size()); ++i) {
        std::snprintf(two, sizeof two, "%02x", bytes[i]);
        if (!s.empty()) s += ' ';
        s += two;
    }
    return s;
}

// A transfer's outcome by the name of its result.
std::string rc(HidResult r) {
    switch (r) {
        case HidResult::ok:
            return "ok";
        case HidResult::timeout:
            return "timeout";
        case HidResult::notOpen:
            return "notOpen";
        case HidResult::removed:
            return "removed";
        case HidResult::error:
            return "error";
        case HidResult::notPermitted:
            return "notPermitted";
    }
    return "error";
}

// Opening's outcome: "ok", else the errno the system left (EACCES when the
// udev rule is missing), or "error" when it left none.
std::string openRc(bool opened, int err) {
    if (opened) return "ok";
    if (err != 0) {
        if (const char* name = ::strerrorname_np(err)) return name;
    }
    return "error";
}

std::vector<platform::HidDeviceRef> speakers() {
    platform::HidMatch m;
    m.vendorId = K20::vid;
    m.productId = K20::pid;
    auto found = platform::hidDevices({m});
    // The service answers in no set order; keep one the user can compare.
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
        return a->info().interfaceNumber < b->info().interfaceNumber;
    });
    return found;
}

long long property(const platform::HidDeviceRef& d, const char* name) {
    return d->info().number(name).value_or(-1);
}

}  // namespace

int K20Probe::run(std::ostream& out, double listenSeconds) {
    const auto found = speakers();
    for (const auto& d : found) {
        char page[16];
        std::snprintf(page, sizeof page, "%X", unsigned(property(d, "PrimaryUsagePage")));
        out << "接口 usagePage=0x" << page << " in=" << property(d, "MaxInputReportSize")
            << " out=" << property(d, "MaxOutputReportSize") << "\n";
    }
    // Receive counters: index 0 the 35-byte interface, 1 the 64-byte one.
    // The callbacks run on this thread's loop, turned below.
    struct Count {
        int n[2] = {0, 0};
        std::string last[2];
    };
    auto count = std::make_shared<Count>();
    std::vector<platform::HidHandleRef> opened;
    for (size_t i = 0; i < found.size() && i < 2; ++i) {
        errno = 0;
        auto h = platform::hidOpen(found[i]);
        const int openErr = errno;
        out << "open[" << i << "] rc=" << openRc(h != nullptr, openErr)
            << " out=" << property(found[i], "MaxOutputReportSize") << "\n";
        if (!h) continue;
        const int k = h->info().maxOutputReportSize == K20::reportSize ? 1 : 0;
        h->setInputCallback([count, k](uint8_t, std::span<const uint8_t> report) {
            ++count->n[k];
            count->last[k] = hex(report, 10);
        });
        h->schedule(platform::RunLoop::current());
        opened.push_back(std::move(h));
    }
    const auto wide = std::find_if(opened.begin(), opened.end(), [](const auto& h) {
        return h->info().maxOutputReportSize == K20::reportSize;
    });
    if (wide != opened.end()) {
        const auto frame = K20::frame(K20::request, K20::blockBase, {}, false);
        const HidResult r = (*wide)->setReport(platform::HidReportType::output, K20::rid, *frame);
        out << "SetReport rc=" << rc(r) << " out=" << hex(*frame, 10) << "\n";
    }
    out.flush();
    (void)platform::RunLoop::current()->runFor(listenSeconds);
    out << "两个接口收到的报告数(35字节口, 64字节口): [" << count->n[0] << ", " << count->n[1]
        << "] [\"" << count->last[0] << "\", \"" << count->last[1] << "\"]\n";

    bool answered = false;
    {
        K20Link link;
        for (const uint8_t block : {K20::blockBase, K20::blockScreen, K20::blockLyric}) {
            const auto answer = link.call([&link, block] { return link.query(block); });
            out << "query(" << int(block) << ") → ";
            if (answer) {
                answered = true;
                out << answer->size() << " 字节 " << hex(*answer, 12) << "\n";
            } else {
                out << "无应答\n";
            }
        }
        out << "最近收到的原始帧: [";
        const auto rx = link.debugRx();
        for (size_t i = 0; i < rx.size(); ++i)
            out << (i ? ", " : "") << "\"" << hex(rx[i], 10) << "\"";
        out << "] raw=" << K20Link::rawCount() << "\n";
    }

    if (wide != opened.end()) {
        std::vector<uint8_t> buffer(K20::reportSize, 0);
        buffer[0] = K20::rid;
        const auto read = (*wide)->getReport(platform::HidReportType::input, K20::rid, buffer, 0.2);
        out << "GetReport rc=" << rc(read.result) << " n=" << read.length << " " << hex(buffer, 12)
            << "\n";
        out << "设备权限: " << (platform::hidHasAccess() ? "true" : "false") << "\n";
    }
    for (auto& h : opened) h->close();
    // Without a speaker the report above is all zeros and no answers; the
    // last line says why.
    if (found.empty()) {
        out << "没有找到 K20 GT 音箱(USB 3837:60C6)" << std::endl;
        return 1;
    }
    out.flush();
    return answered ? 0 : 2;
}

int k20ProbeSwitchBody(const std::vector<std::string>& args) {
    std::string path;
    if (const char* p = std::getenv(K20Probe::kOutVar); p != nullptr && *p != '\0') {
        path = p;
    } else if (std::find(args.begin(), args.end(), "--to-file") != args.end()) {
        // Not a fixed name in /tmp, where another user could plant a link.
        const auto dir = platform::runtimeDir();
        if (!dir) {
            std::cerr << "没有只属于本用户的运行目录,无法写 " << K20Probe::kFileName << std::endl;
            return 1;
        }
        path = (*dir / K20Probe::kFileName).string();
    }
    if (path.empty()) return K20Probe::run(std::cout);
    std::ostringstream text;
    const int status = K20Probe::run(text);
    QSaveFile file(QString::fromStdString(path));
    const std::string body = text.str();
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(body.data(), qint64(body.size())) != qint64(body.size()) || !file.commit()) {
        std::cerr << "探测结果写不进 " << path << std::endl;
        return 1;
    }
    return status;
}

}  // namespace ovik
