/*
 * Finds the i98, checks its identity by two feature-report queries and streams colour frames to
 * it. A frame passes through pace(), which waits for its slot, then sendFrame() under the core's
 * write, which opens the device if needed, packs the report, drops a recent duplicate, waits for
 * the write guard and sends. Setup claims the interface, and the core's gone hook releases it.
 * Measured write times feed back into the slot length. A failed identity check, write or deadline
 * sets a fault that nothing in the class clears.
 */
#include "drivers/kzzi/kzzi_link.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "boards/game_eco.h"
#include "boards/hid_find.h"
#include "boards/key_activity.h"
#include "drivers/common/hid_helpers.h"
#include "drivers/common/iface_gate.h"
#include "drivers/common/io_fail.h"
#include "drivers/common/text_format.h"

namespace ovik {

namespace {

std::mutex presenceLock;  // guards cachedAt and cached
// Negative until the first real look, so the initial false is not taken for a cached answer.
double cachedAt = -1;
bool cached = false;

}  // namespace

// ------------------------------------------------------------ keyboard

namespace KzziI98 {

// An interface already held under this tag wins over a new search. Otherwise product name, a
// feature report size of 519 to 521 bytes and a free gate must all agree; null means no match.
platform::HidDeviceRef iface() {
    if (auto held = ByGate::held(tag, vid, pid)) return held;
    platform::HidMatch m;
    m.vendorId = vid;
    m.productId = pid;
    m.primaryUsagePage = 0xFF00;
    m.primaryUsage = 1;
    for (const auto& d : HidFind::devices(m)) {
        const size_t n = d->info().maxFeatureReportSize;
        if (nameOK(d->info().product) && n >= 519 && n <= 521 && ByGate::freeFor(d, tag)) return d;
    }
    return nullptr;
}

// A null device or a reported size of 0 falls back to 520 bytes.
size_t reportLength(const platform::HidDeviceRef& d) {
    const size_t n = d ? d->info().maxFeatureReportSize : 0;
    return n > 0 ? n : 520;
}

std::optional<Bytes> get(platform::HidHandle& h, uint8_t cmd, LinkTime& time) {
    const size_t L = reportLength(h.device());
    if (h.setReport(platform::HidReportType::feature, 0x06, query(cmd, L)) !=
        platform::HidResult::ok) {
        return std::nullopt;
    }
    // The answer is fetched by a separate read of the same report id, so the keyboard gets 30 ms
    // to prepare it.
    time.sleep(0.03);
    Bytes buf(L, 0);
    buf[0] = 0x06;
    const platform::HidRead r = h.getReport(platform::HidReportType::feature, 0x06, buf);
    if (r.result != platform::HidResult::ok) return std::nullopt;
    // Cut to the length actually read, so that reply() judges the size received and not the size
    // of the buffer.
    buf.resize(r.length);
    return buf;
}

bool identify(platform::HidHandle& h, LinkTime& time) {
    const auto a = get(h, 0x82, time);
    if (!a) return false;
    const auto b = get(h, 0x83, time);
    if (!b) return false;
    return identity(a, b);
}

// Goes from cheap to costly: an interface this tag owns counts as present without any exchange,
// then the cached answer, and only then an open and two queries. A failed open is cached as absent
// too.
bool isPresent(LinkTime& time) {
    const auto d = iface();
    if (!d) return false;
    if (ByGate::owner(d) == std::string(tag)) return true;
    const double now = time.now();
    {
        std::lock_guard hold(presenceLock);
        // An answer lasts 5 seconds: one stored at 100.0 still serves at 104.9, and at 105.0 the
        // keyboard is asked again.
        if (cachedAt >= 0 && now - cachedAt < 5.0) return cached;
    }
    // Another user is in the middle of an exchange with this interface: the
    // last answer stands, and the next look asks again.
    const ExchangeTurns::Turn turn = ByGate::exchanges().tryTake(d);
    if (!turn) {
        std::lock_guard hold(presenceLock);
        return cached;
    }
    bool found = false;
    if (auto h = platform::hidOpen(d)) {
        found = identify(*h, time);
        h->close();
    }
    std::lock_guard hold(presenceLock);
    cachedAt = now;
    cached = found;
    return found;
}

void resetForTesting() {
    std::lock_guard hold(presenceLock);
    cachedAt = -1;
    cached = false;
}

}  // namespace KzziI98

// ------------------------------------------------------------ clock

double I98FrameClock::pace() {
    // Waits for the next slot and returns the seconds spent. With the mark at 10.00 and an
    // interval of 0.04, a call at 10.01 waits until 10.04; a call at 10.06 goes on at once and
    // marks the slot late. The first call only sets the mark.
    const double t0 = now();
    if (mark < 0) {
        lateSlot = false;
    } else {
        const double interval = std::max(gap, step);
        lateSlot = (t0 - mark) > interval;
        // The rest is computed anew after each wait, so a wait that returns early is continued;
        // the small tolerance ends the loop despite rounding.
        for (double rest = mark + interval - now(); rest > 1e-6; rest = mark + interval - now()) {
            wait(rest);
        }
    }
    mark = now();
    return mark - t0;
}

double I98FrameClock::guardWrite() {
    const double t0 = now();
    if (lastWrite >= 0) {
        const double interval = std::max(gap, step);
        for (double rest = lastWrite + interval - now(); rest > 1e-6;
             rest = lastWrite + interval - now()) {
            wait(rest);
        }
    }
    lastWrite = now();
    // After a late slot the next one counts from the write. With the slot at 10.06 and the
    // previous write at 10.03, the guard holds until 10.07 and the next slot falls at 10.11, not
    // 10.10, where the guard would have to wait again.
    if (lateSlot && lastWrite > t0) mark = lastWrite;
    lateSlot = false;
    return lastWrite - t0;
}

void I98FrameClock::reset() {
    mark = lastWrite = -1;
    lateSlot = false;
    gap = step;
}

// ------------------------------------------------------------ link

I98Link::I98Link(std::shared_ptr<LinkTime> time, const KeyActivity* activity)
    : time_(std::move(time)),
      typingWatch_(activity ? *activity : KeyActivity::shared(), KzziI98::tag),
      clock_([t = time_] { return t->now(); }, [t = time_](double s) { t->pace(s); }),
      core_({.tag = KzziI98::tag,
             .time = time_,
             // Looked for at every frame until it is there.
             .retryGap = 0,
             // The keyboard sends nothing; a lost one fails the next write,
             // which stops the link as any failed write does.
             .inputInPlace = true},
            {.find = [] { return KzziI98::iface(); },
             .opened = [this](platform::HidHandle& h) { return setUp(h); },
             .gone =
                 [this] {
                     if (claimed_) ByGate::release(claimed_);
                     claimed_.reset();
                     // Forgetting the last report keeps the first frame after a reopening from
                     // being skipped as a duplicate.
                     previous_.reset();
                 }}) {}

I98Link::~I98Link() {
    (void)core_.write([this] {
        dropDevice();
        return true;
    });
}

// Chooses the slot length: 1/15 s within 0.6 s of typing, otherwise 0.04 s, stretched to three
// times the average write time and capped at 0.15 s. An average of 20 ms gives 0.06 s when idle,
// while typing keeps its longer 0.067 s.
void I98Link::pace() {
    typing_ = typingWatch_.below(0.6);
    const double base = typing_ ? 1.0 / 15 : 0.04;
    double gap = base;
    if (sendEma_ > 0 && base <= 3 * sendEma_ / 1000) gap = 3 * sendEma_ / 1000;
    clock_.gap = std::min(gap, 0.15);
    waitMs_ += clock_.pace() * 1000;
}

bool I98Link::beforeRender(const std::function<bool()>& /*newPress*/) {
    pace();
    // Tells send() that this frame's slot was already waited for; without it each frame would be
    // paced twice.
    prepared_ = true;
    return true;
}

bool I98Link::setUp(platform::HidHandle& h) {
    bool ok = false;
    {
        const ExchangeTurns::Turn turn = ByGate::exchanges().tryTake(h.device());
        // A model read of this interface is on its way: not now, and no
        // fault either; the next frame looks again.
        if (!turn) {
            h.close();
            return false;
        }
        ok = KzziI98::identify(h, *time_);
    }
    if (!ok) {
        h.close();
        stop("B10.09/126槽身份不匹配，停止，未发颜色");
        return false;
    }
    claimed_ = h.device();
    ByGate::claim(claimed_, KzziI98::tag);
    core_.setConnected(true);
    log("perf-v3 B10.09 08-only RAM已启用；25fps单一采样前时钟(打字0.6秒内15fps,"
        "间隔≥3倍写入耗时)；全RGB，0.2秒静态去重；未发04/06配置命令");
    // The two queries sleep 30 ms each, longer than a basic slot, so the next slot is counted from
    // here and not taken as late.
    clock_.mark = time_->now();
    return true;
}

void I98Link::stop(const std::string& line) {
    fault_.store(true, std::memory_order_release);
    ++errors_;
    log(line);
}

void I98Link::dropDevice() {
    // Closing this handle leaves another user's exchange on its own handle
    // as it is.
    if (platform::HidHandle* d = core_.dev()) d->close();
    core_.drop();
}

// Logs at most once in 10 seconds, then clears the interval's sums; the error count and the moving
// average carry on.
void I98Link::stats(double t) {
    if (statsAt_ < 0 || t - statsAt_ < 10) return;
    const double s = t - statsAt_;
    std::vector<double> sorted = sendSamples_;
    std::sort(sorted.begin(), sorted.end());
    const size_t n = sorted.size();
    const double avg = n ? sendMs_ / double(n) : 0;
    // Nearest rank: with 10 samples, ceil(9.5) is 10, so index 9, the largest, is taken.
    const double p95 = n ? sorted[size_t(std::ceil(0.95 * double(n))) - 1] : 0;
    log(format(
        "perf-v3 %.1f秒 renderFps=%.1f writeFps=%.1f cacheFps=%.1f attempts=%d writes=%d "
        "cache=%d packAvgMs=%.3f sendAvgMs=%.2f sendP95Ms=%.2f sendMaxMs=%.2f waitMs=%.1f "
        "typingWrites=%d gapAvgMs=%.1f gapMaxMs=%.1f sendEmaMs=%.1f errors=%d fault=%s",
        s, attempts_ / s, sent_ / s, skips_ / s, attempts_, sent_, skips_,
        attempts_ ? packMs_ / attempts_ : 0.0, avg, p95, maxMs_, waitMs_, typingWrites_,
        gapN_ ? gapSum_ / gapN_ : 0.0, gapMax_, sendEma_, errors_, faulted() ? "true" : "false"));
    statsAt_ = t;
    maxMs_ = packMs_ = sendMs_ = waitMs_ = gapSum_ = gapMax_ = 0;
    attempts_ = sent_ = skips_ = typingWrites_ = gapN_ = 0;
    sendSamples_.clear();
}

bool I98Link::send(const Frame& frame) {
    // The pacing waits before the frame, holding nothing the quit waits for.
    if (!prepared_) pace();
    prepared_ = false;
    return core_.write([&] { return sendFrame(frame); });
}

// False means faulted, not open, quitting or a failed write; a frame left out on purpose returns
// true.
bool I98Link::sendFrame(const Frame& frame) {
    const double now = time_->now();
    if (statsAt_ < 0) statsAt_ = now;
    ++attempts_;
    if (faulted() || !core_.ensureOpen()) {
        stats(time_->now());
        return false;
    }
    platform::HidHandle& dev = *core_.dev();
    const double p0 = time_->now();
    const Bytes report = KzziI98::pack(frame, KzziI98::reportLength(dev.device()));
    packMs_ += (time_->now() - p0) * 1000;
    // A skip leaves lastSent_ alone, so a still picture is written again once 0.2 s have passed.
    if (previous_ && *previous_ == report && time_->now() - lastSent_ < 0.2) {
        ++skips_;
        stats(time_->now());
        return true;
    }
    waitMs_ += clock_.guardWrite() * 1000;
    // The quit began during the guard's wait: its close follows the last
    // report, not this one.
    if (core_.quitting()) return false;
    const double t = time_->now();
    if (lastSent_ > 0) {
        const double gap = (t - lastSent_) * 1000;
        gapSum_ += gap;
        ++gapN_;
        gapMax_ = std::max(gapMax_, gap);
    }
    platform::HidResult r;
    {
        const ExchangeTurns::Turn turn = ByGate::exchanges().tryTake(dev.device());
        // A model read of this interface is on its way: the next frame goes.
        if (!turn) {
            stats(time_->now());
            return true;
        }
        r = dev.setReport(platform::HidReportType::feature, 0x06, report, 0.25);
    }
    lastMs_ = (time_->now() - t) * 1000;
    maxMs_ = std::max(maxMs_, lastMs_);
    sendMs_ += lastMs_;
    sendSamples_.push_back(lastMs_);
    // The first sample is taken whole, later ones weigh a fifth: an average of 10 ms and a write
    // of 20 ms give 12 ms.
    sendEma_ = sendEma_ < 0 ? lastMs_ : 0.2 * lastMs_ + 0.8 * sendEma_;
    if (typing_) ++typingWrites_;
    // A write that succeeds but takes over 250 ms stops the link as well.
    if (r != platform::HidResult::ok || lastMs_ > 250) {
        stop(format("异常停发 rc=%s lastSendMs=%.1f；禁止自动重试，完全重启Ovik后再测",
                    ioFailText(r).c_str(), lastMs_));
        dropDevice();
        stats(time_->now());
        return false;
    }
    lastSent_ = time_->now();
    previous_ = report;
    ++sent_;
    stats(lastSent_);
    return true;
}

void I98Link::release() {
    (void)core_.write([this] {
        dropDevice();
        return true;
    });
    clock_.reset();
    prepared_ = false;
    // Also keeps the pause until the next run out of the gap statistics.
    lastSent_ = -1;
    log("已停发；等待固件超时返回板载灯效，未写配置恢复");
}

}  // namespace ovik
