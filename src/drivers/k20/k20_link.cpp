#include "drivers/k20/k20_link.h"

#include <algorithm>
#include <chrono>

#include "boards/lights_log.h"
#include "drivers/common/hex_dump.h"
#include "platform/ovik_run.h"
#include "platform/thread_util.h"

namespace ovik {

namespace {

// How long one wait slice may last: a reply is seen right after the slice
// it arrived in.
constexpr double kSlice = 0.01;
constexpr double kIdleSeconds = 86400;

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
        // Idle, the thread sleeps until work is posted: a speaker that is
        // not there costs no wake. The stop is asked of this turn too: the
        // loop's own stop request is taken by whichever turn of the loop
        // runs the stop, and that may be one a job makes while it waits for
        // a reply, which leaves this one asleep.
        loop_->runFor(kIdleSeconds, [this] {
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
    {
        std::lock_guard lock(diagLock_);
        debugRx_.push_back(stored);
        while (debugRx_.size() > kDebugRx) debugRx_.pop_front();
    }
    if (stored[4] == K20::notify[0] && stored[5] == K20::notify[1]) {
        Notify fn;
        {
            std::lock_guard lock(notifyLock_);
            fn = onNotify_;
        }
        if (fn) fn(stored[6]);
        return;
    }
    rx_.push_back(std::move(stored));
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
    rx_.clear();
    const platform::HidResult written =
        core_.dev()->setReport(platform::HidReportType::output, K20::rid, report);
    if (written != platform::HidResult::ok) {
        core_.sendFailed(written);
        return std::nullopt;
    }
    if (!want) return Bytes{};
    const auto match = [&](const Bytes& r) {
        return r.size() >= 8 && r[4] == (*want)[0] && r[5] == (*want)[1] && r[6] == param;
    };
    const double deadline = nowSeconds() + timeout;
    for (;;) {
        // Once the quit began the exchange is over, answered or not: the
        // quit closes the speaker after it.
        if (core_.quitting()) return std::nullopt;
        for (const Bytes& r : rx_) {
            if (!match(r)) continue;
            const size_t length = std::max<size_t>(r[3], 1);
            const size_t end = std::min(r.size(), size_t(6) + length);
            return Bytes(r.begin() + 7, r.begin() + std::ptrdiff_t(std::max<size_t>(end, 7)));
        }
        const double left = deadline - nowSeconds();
        if (left <= 0) return std::nullopt;
        const size_t seen = rx_.size();
        loop_->runFor(std::min(kSlice, left), [&] { return rx_.size() != seen; });
    }
}

std::optional<K20Link::Bytes> K20Link::query(uint8_t param) {
    return send(K20::request, param, {}, false, K20::request, kQueryTimeout);
}

void K20Link::set(uint8_t param, std::span<const uint8_t> payload) {
    (void)send(K20::set, param, payload, false, std::nullopt);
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
    std::lock_guard lock(diagLock_);
    return {debugRx_.begin(), debugRx_.end()};
}

}  // namespace ovik
