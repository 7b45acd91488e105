/*
 * Finds the keyboard's vendor interface, checks its identity and writes paced colour reports to
 * it. A frame passes from send() through the pacer into the core's fence, where sendFrame() opens
 * the interface if needed, packs, checks the report and writes it or skips a repeat. Opening runs
 * verify(), which must succeed before any colour goes out. A failed check or write ends in fail(),
 * whose flag is not cleared again, so later frames are refused. The presence test uses the same
 * probe but keeps its own cached answer under a separate lock.
 */
#include "drivers/rk/rk_r98_link.h"

#include <algorithm>
#include <cstdio>
#include <limits>

#include "boards/hid_find.h"
#include "log/lights_log.h"
#include "drivers/common/iface_gate.h"
#include "drivers/common/io_fail.h"
#include "drivers/common/template_map.h"
#include "drivers/common/text_format.h"

namespace ovik {

using platform::HidReportType;
using platform::HidResult;

namespace {

bool goodLength(size_t n) {
    return n >= RkR98::minLength && n <= RkR98::maxLength;
}

size_t featureLength(const platform::HidDevice& d) {
    const auto& info = d.info();
    // A missing property reads as length 0, which goodLength() rejects.
    return info.has(platform::HidProperty::maxFeatureReportSize) ? info.maxFeatureReportSize : 0;
}


// The presence test's kept probe result.
struct Presence {
    std::mutex lock;  // RkR98 gate: guards the fields below and serialises the probes
    std::optional<bool> result;
    double at = 0;
};

Presence& presence() {
    static Presence p;
    return p;
}

}  // namespace

// --- model -------------------------------------------------------------------

namespace RkR98 {

const KeySlots& keys() {
    static const KeySlots k = KeyTemplate::load("rk_r98_map").keys;
    return k;
}

platform::HidDeviceRef iface() {
    // An interface already held under this tag wins over the search, so the answer stays on it
    // even when another one matches too.
    if (auto held = ByGate::held(tag, vid, pid)) return held;
    for (auto& d : HidFind::devices({.vendorId = uint32_t(vid),
                                     .productId = uint32_t(pid),
                                     .primaryUsagePage = usagePage,
                                     .primaryUsage = usage})) {
        if (goodLength(featureLength(*d)) && ByGate::freeFor(d, tag)) return d;
    }
    return nullptr;
}

bool probe(platform::HidHandle& dev, platform::Clock& clock) {
    const size_t length = featureLength(*dev.device());
    // A length outside 519..521 gives no request, so the probe ends before anything is written.
    const auto req = RkR98Protocol::request(length);
    if (!req) return false;
    if (dev.setReport(HidReportType::feature, RkR98Protocol::reportId, *req) != HidResult::ok) {
        return false;
    }
    clock.sleepFor(probeWait);
    std::vector<uint8_t> reply(length, 0);
    const platform::HidRead r = dev.getReport(HidReportType::feature, RkR98Protocol::reportId, reply);
    if (r.result != HidResult::ok) return false;
    // The reported length is capped at the buffer's, because first() must not be asked for more
    // bytes than the span has.
    return RkR98Protocol::model(std::span<const uint8_t>(reply).first(std::min(r.length, length)));
}

bool present(platform::Clock& clock) {
    const auto d = iface();
    if (!d) return false;
    // While the link holds the keyboard it has already been checked.
    if (ByGate::owner(d) == std::optional<std::string>(tag)) return true;
    Presence& p = presence();
    // The lock stays held through the open and the probe with its 30 ms wait. A second caller
    // waits here and then finds the fresh result instead of probing as well.
    std::lock_guard lock(p.lock);
    const double now = clock.now();
    // A negative answer is kept just like a positive one. A probe stamped 100.0 still answers at
    // 109.9; at 110.0 the keyboard is asked again.
    if (p.result && now - p.at < presenceCache) return *p.result;
    auto handle = platform::hidOpen(d);
    // A failed open is not stored, so the next call tries again at once.
    if (!handle) return false;
    const bool ok = probe(*handle, clock);
    p.result = ok;
    p.at = now;
    handle->close();
    return ok;
}

void resetPresenceForTesting() {
    Presence& p = presence();
    std::lock_guard lock(p.lock);
    p.result.reset();
    p.at = 0;
}

void log(const std::string& text) {
    LightsLog::write(std::string("[") + tag + "] " + text);
}

}  // namespace RkR98

// --- pacer -------------------------------------------------------------------

void RkR98Pacer::pace() {
    // The first frame goes without a wait. With last = 1.000 and now = 1.010 the sleep is about 23
    // ms.
    if (last) {
        const double wait = *last + interval - clock->now();
        if (wait > 0) clock->sleepFor(wait);
    }
    // Taken after the sleep, so a late frame moves the schedule instead of causing a burst: one at
    // 1.050 puts the next no earlier than about 1.083.
    last = clock->now();
}

void RkR98Pacer::markStart() {
    last = clock->now();
}

// --- link --------------------------------------------------------------------

RkR98Link::RkR98Link(platform::Clock& clock)
    : clock_(clock),
      stats_(clock.now(), kStatWindow),
      core_({.tag = RkR98::tag,
             .time = LinkTime::on(clock_),
             // Looked for at every frame until it is there.
             .retryGap = 0,
             // The keyboard sends nothing; a lost one fails the next write,
             // which stops the link as any failed write does.
             .inputInPlace = true},
            {.find = [] { return RkR98::iface(); },
             .opened = [this](platform::HidHandle& h) { return verify(h); },
             .gone =
                 [this] {
                     if (claimed_) ByGate::release(claimed_);
                     claimed_.reset();
                     // With no previous report, the first frame after a reopening is written even
                     // if it equals the last one.
                     previous_.reset();
                 }}) {
    // The pacer defaults to the system clock; it has to share the link's clock, or a test clock
    // would not govern its sleeps.
    pacer_.clock = &clock_;
}

RkR98Link::~RkR98Link() {
    release();
}

bool RkR98Link::verify(platform::HidHandle& dev) {
    // The check precedes the claim, so a keyboard that fails it is never claimed and claimed_
    // stays null for the gone hook.
    if (!RkR98::probe(dev, clock_)) return fail("R98 PSD不是030000000053，未发送颜色", 1);
    claimed_ = dev.device();
    ByGate::claim(claimed_, RkR98::tag);
    // The frame that opened the link was paced before the check. Restarting the interval here
    // spaces the following frame from the end of the check.
    pacer_.markStart();
    stats_.reset(clock_.now());
    core_.setConnected(true);
    RkR98::log("有线30fps测试已启用，PSD完整匹配，GRB/126槽/不保存；异常后停发，需重启Ovik再试");
    return true;
}

bool RkR98Link::fail(const std::string& message, int code) {
    // Set before the drop and not reset by release(): this link object stays stopped. The return
    // value is always false so callers can return the call directly.
    faulted_.store(true, std::memory_order_release);
    RkR98::log("发送异常，errors=1，已停发且不自动重试: " + message + "（code " +
               std::to_string(code) + "）");
    core_.drop();
    return false;
}

void RkR98Link::count(bool written, double ms) {
    const double now = clock_.now();
    std::optional<TalliedWindows<Tally>::Ended> ended;
    if (written) {
        ended = stats_.sent(now, ms);
    } else {
        ++stats_.tally().cached;
        ended = stats_.due(now);
    }
    if (!ended) return;
    const FrameWindows::Window& w = ended->window;
    // errors=0 is fixed text: a failed write goes to fail() and does not reach count().
    RkR98::log(format("统计 actualFPS=%.1f writes=%d cache=%d avgMs=%.1f maxMs=%.1f errors=0",
                      w.rate(), w.frames, ended->tally.cached, w.avgMs(), w.maxMs));
}

// A stopped link is still paced, so its refused calls return no faster than 30 a second.
bool RkR98Link::send(const Frame& frame) {
    // The pacing waits before the frame, holding nothing the quit waits for.
    pacer_.pace();
    return core_.write([&] { return sendFrame(frame); });
}

bool RkR98Link::sendFrame(const Frame& frame) {
    // The fault is tested first, so a stopped link does not try to open the interface again.
    if (faulted() || !core_.ensureOpen()) return false;
    platform::HidHandle& dev = *core_.dev();
    const size_t length = dev.info().has(platform::HidProperty::maxFeatureReportSize)
                              ? dev.info().maxFeatureReportSize
                              : 0;
    RkR98Protocol::pack(frame, length, report_);
    // A missing length gives an empty report, which is refused here too. A refusal is logged once
    // and returns false without setting the fault.
    if (!RkR98Protocol::allowed(report_)) {
        // Only the family's own commands at the lengths it takes ever go out.
        if (!refusedLogged_) {
            refusedLogged_ = true;
            RkR98::log(format("拒发:长度 %zu 的报告不在灯光命令白名单里", length));
        }
        return false;
    }
    const double t0 = clock_.now();
    // lastWrite_ moves only on real writes, so a still picture is refreshed: written at 5.00, it
    // is skipped at 5.10 and written again at 5.25.
    if (previous_ && *previous_ == report_ && t0 - lastWrite_ < kSameGap) {
        count(false, 0);
        return true;
    }
    // The quit began during the identification check: its close follows
    // the check, not a colour after it.
    if (core_.quitting()) return false;
    const HidResult r = dev.setReport(HidReportType::feature, RkR98Protocol::reportId, report_);
    const double ms = (clock_.now() - t0) * 1000.0;
    // Slowness counts as failure even when the write succeeded: a 260 ms write with result ok
    // stops the link.
    if (r != HidResult::ok || ms > kSlowWrite * 1000.0) {
        return fail(format("写入返回%s，lastMs=%.1f", ioFailText(r).c_str(), ms), 2);
    }
    previous_ = report_;
    lastWrite_ = t0;
    count(true, ms);
    return true;
}

// Dropping inside the fence keeps the close from overlapping a frame being written.
void RkR98Link::release() {
    (void)core_.write([this] {
        core_.drop();
        return true;
    });
}

}  // namespace ovik
