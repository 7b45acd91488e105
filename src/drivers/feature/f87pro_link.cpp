/*
 * Finds the lighting interface of 258A:010C keyboards by model number and streams whole lighting
 * frames to it. A frame passes through the core's fence, a lazy open that runs setUp, packing into
 * report_, the unchanged-picture test, pacing and the interface's turn before it is written. Only
 * a successful write updates prev_, lastSent_ and keyHint_, so a left-out frame does not count as
 * shown. A failed write closes the device and starts the back-off, and a later frame opens it
 * again.
 */
#include "drivers/feature/f87pro_link.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <set>
#include <utility>

#include "boards/calibration.h"
#include "log/lights_log.h"
#include "drivers/common/hex_dump.h"
#include "drivers/common/iface_gate.h"
#include "drivers/common/io_fail.h"
#include "drivers/common/template_map.h"
#include "drivers/feature/feature_link.h"

namespace ovik::F87Pro {

namespace {

constexpr const char* kMap = "f87pro_map";
constexpr const char* kTag = "f87pro";

struct Unknown {
    std::mutex lock;  // guards logged
    std::set<int> logged;
};

Unknown& unknown() {
    static Unknown u;
    return u;
}

}  // namespace

const KeySlots& keys() {
    static const KeySlots k = KeyTemplate::load(kMap).keys;
    return k;
}

platform::HidDeviceRef iface(const std::string& tag, const ModelRule& rule) {
    return featureInterface(
        vid, pid, tag, [&rule](const platform::HidDeviceRef& d) { return rule(ByModel::of(d)); });
}

platform::HidDeviceRef iface() {
    return iface(kTag, isModel);
}

const std::map<int, std::string>& models() {
    static const std::map<int, std::string> m = {
        {0x010B, "狼蛛 F87 Pro 一代"}, {0x0058, "狼蛛 F99 Pro"},   {0x00BA, "狼蛛 F108"},
        {0x00AA, "狼蛛 F65"},          {0x0174, "迈从 GX87 一代"},
    };
    return m;
}

bool isModel(std::optional<int> model) {
    if (!model) return true;
    if (models().count(*model)) return true;
    bool first = false;
    {
        Unknown& u = unknown();
        std::lock_guard g(u.lock);
        // Taken under the lock so that of two threads meeting the same new model just one gets
        // true; the log line itself is written after the lock is let go.
        first = u.logged.insert(*model).second;
    }
    if (first && !ByModel::isOther(*model)) {
        char line[96];
        std::snprintf(line, sizeof line, "258A:010C 型号 0x%04X 还没适配,不推灯光", *model);
        LightsLog::write(line);
    }
    return false;
}

void forgetLoggedForTesting() {
    Unknown& u = unknown();
    std::lock_guard g(u.lock);
    u.logged.clear();
}

bool isPresent() {
    return iface() != nullptr;
}

F87Used::Set3 used(const std::string& id) {
    const KeyTemplate::Map templ = KeyTemplate::load(kMap);
    std::vector<int64_t> keyLeds, cal, extra;
    for (const KeySlot& k : templ.keys) keyLeds.push_back(k.slot);
    if (const auto measured = Calibration::load(id)) {
        for (const auto& [led, code] : *measured) cal.push_back(led);
    }
    for (const KeySlot& k : Calibration::apply(id, templ.keys)) cal.push_back(k.slot);
    // Both numbers of a pair go in, the LED and the slot it is mapped with, so neither is missing
    // from the set.
    for (const auto& [led, slot] : templ.extra) {
        extra.push_back(led);
        extra.push_back(slot);
    }
    for (const auto& [led, source] : Calibration::extras(id, templ.keys)) extra.push_back(led);
    return F87Used::unite(keyLeds, cal, extra);
}

}  // namespace ovik::F87Pro

namespace ovik {

namespace {

// Far enough back that every "time since" test passes on the first frame.
constexpr double kDistantPast = -1e18;

// The tag "leobog-hi75" with startPaced selects the render-paced mode.
constexpr const char* kRenderPacedTag = "leobog-hi75";

// Text beyond 511 bytes is cut off. The attribute lets the compiler check the arguments against
// the format.
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* fmt, ...) {
    char buf[512];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, args);
    va_end(args);
    return buf;
}

}  // namespace

F87ProLink::F87ProLink(Params params, platform::Clock& clock)
    : p_(std::move(params)),
      clock_(clock),
      lastSent_(kDistantPast),
      lastStarted_(kDistantPast),
      readyAt_(kDistantPast),
      stats_(clock.now()),
      core_({.tag = p_.tag,
             .time = LinkTime::on(clock_),
             .retryGap = 1.0,
             .openFail = "找不到 / 打不开灯光接口",
             // The keyboard sends nothing; a lost one fails the next write,
             // which starts the back-off and the wait after the reopen.
             .inputInPlace = true},
            {.find = [this] { return p_.iface(); },
             .opened = [this](platform::HidHandle& h) { return setUp(h); },
             .gone =
                 [this] {
                     // The claim is released while dev_ still names the device; after the reset
                     // there would be nothing left to match the entry with.
                     if (dev_) ByGate::release(dev_);
                     dev_.reset();
                     state_ = State::closed;
                 }}) {
    // Can be filled in after core_ is built, because the find hook reads p_.iface when it is
    // called and not when it is made.
    if (!p_.iface) {
        p_.iface = [tag = p_.tag] { return featureInterface(F87Pro::vid, F87Pro::pid, tag); };
    }
    if (p_.used) {
        lights_ = p_.used->lights;
        usedNote_ = p_.used->note();
    }
    // Both buffers get the same room because sendFrame swaps them after a write; with just one
    // reserved, the other would have to grow later.
    report_.reserve(std::max(p_.length.value_or(0), p_.head.size() + FeatureTable::cellsBytes));
    prev_.reserve(report_.capacity());
}

F87ProLink::~F87ProLink() {
    // A link that goes away must not leave its claim behind: presence tests
    // and probes would take the interface for busy.
    release();
}

// Keeps connected(), which other threads may read, in step with state_: it is true in the
// streaming state alone.
void F87ProLink::setState(State s) {
    state_ = s;
    core_.setConnected(s == State::streaming);
}

bool F87ProLink::renderPaced() const {
    return p_.startPaced && p_.tag == kRenderPacedTag;
}

// A minGap of 0.04 gives 0.04 s, while 0 gives 0.025 s, so unpaced links still ask for at most 40
// frames a second.
double F87ProLink::frameInterval() const {
    return std::max(p_.minGap, 0.025);
}

bool F87ProLink::selfPaced() const {
    return renderPaced();
}

// Only raises the flag; a false hint must not wipe out a key change that is still waiting. The
// next successful write clears it.
void F87ProLink::hint(bool keysChanged) {
    if (keysChanged) keyHint_ = true;
}

// Runs when the core has opened a handle. The refusals all come before the state change and the
// claim, so a device turned down here leaves no entry in the gate and no half-open state. The two
// logged refusals are noted once, as retries would otherwise repeat them.
bool F87ProLink::setUp(platform::HidHandle& handle) {
    const platform::HidDeviceRef& dev = handle.device();
    featLen_ = static_cast<size_t>(dev->info().number("MaxFeatureReportSize").value_or(0));
    if (p_.lengthOf) {
        const auto n = p_.lengthOf(dev);
        if (!n) return false;
        featLen_ = *n;
    }
    if (p_.ridOf) {
        const auto rid = p_.ridOf(dev);
        if (!rid) {
            if (!loggedNoRid_) {
                log("灯光接口上找不到推帧用的 Feature report");
                loggedNoRid_ = true;
            }
            return false;
        }
        // Must come before the frame head check below, which is to judge the bytes that will
        // really be sent, report id included.
        if (!p_.head.empty()) p_.head[0] = *rid;
    }
    // The head is all this link ever writes besides colours; one outside the
    // family's frame heads could be any command to the keyboard.
    if (!FeatureTable::frameHead(p_.head)) {
        if (!loggedRefused_) {
            log("报文头 " + HexDump::hex(p_.head, p_.head.size()) + " 不在白名单里,不发");
            loggedRefused_ = true;
        }
        return false;
    }

    const double now = clock_.now();
    dev_ = dev;
    setState(State::streaming);
    loggedNoRid_ = false;
    // With no previous report the skip test in sendFrame is bypassed, so the first frame after an
    // open is not held back as unchanged.
    prev_.clear();
    skipSame_ = skipNear_ = 0;
    stats_.reset(now);
    ByGate::claim(dev_, p_.tag);

    log("灯光接口已连上");
    log(format("跳帧:相同 / 差 ≤%d 不发,静止 %g 秒补一帧", FeatureTable::nearDiff, p_.keepAlive));
    // Only a reopen after a failed write waits; a first open or one after release sends at once.
    if (failedBefore_) {
        failedBefore_ = false;
        readyAt_ = now + readyAfterReopen;
        log("掉线后重新连上,等 1 秒再发");
    }
    if (usedNote_) log(rawAll ? "校准:0~125 号灯按界面原样发" : *usedNote_);
    return true;
}

bool F87ProLink::send(const Frame& frame) {
    return core_.write([&] { return sendFrame(frame); });
}

bool F87ProLink::sendFrame(const Frame& frame) {
    if (!core_.ensureOpen()) return false;

    std::optional<std::span<const int>> lights;
    if (!rawAll && lights_) lights = std::span<const int>(*lights_);
    // featLen_, found in setUp, counts only when the caller gave no fixed length.
    F87Used::packInto(report_, p_.head, lights, frame, p_.length.value_or(featLen_), p_.order);

    double now = clock_.now();
    // Frames in this wait are dropped but answer true, since the link itself is well. prev_ stays
    // as it was, so the picture is still due afterwards.
    if (now < readyAt_) return true;

    // A key hint gets past the sameness tests but not past the pacing below. With keepAlive 3, a
    // still picture last written at 10.0 is skipped at 12.9 and sent again at 13.0.
    if (!prev_.empty() && !keyHint_ && now - lastSent_ < p_.keepAlive) {
        if (report_ == prev_) {
            ++skipSame_;
            return true;
        }
        // Compared with the last report written, not the last frame offered, so a slow fade adds
        // up until it passes the limit and is sent.
        if (F87Used::maxDiff(report_, prev_) <= FeatureTable::nearDiff) {
            ++skipNear_;
            return true;
        }
    }

    if (renderPaced()) {
        if (hi75SendAt_ && now - *hi75SendAt_ < p_.minGap) return true;
    } else if (p_.minGap > 0) {
        // Start-paced links measure the full gap from the start of the last write, the others 0.8
        // of it from the end. With minGap 0.04 that is 40 ms or 32 ms; the shorter one leaves room
        // for a frame that comes slightly early.
        const double since = now - (p_.startPaced ? lastStarted_ : lastSent_);
        const double threshold = p_.startPaced ? p_.minGap : 0.8 * p_.minGap;
        if (since < threshold) return true;
    }

    const double t0 = now;
    platform::HidResult result;
    {
        // The inner block ends the turn right after the write, before any failure handling.
        // Without a turn neither start time moves, so the next frame is not paced against a write
        // that never happened.
        const ExchangeTurns::Turn turn = ByGate::exchanges().tryTake(core_.dev()->device());
        // A model read of this interface is on its way: the next frame goes.
        if (!turn) return true;
        lastStarted_ = clock_.now();
        if (renderPaced()) hi75SendAt_ = lastStarted_;
        result = core_.dev()->setReport(platform::HidReportType::feature, report_[0], report_);
    }
    // Read again so that lastSent_ marks the end of the write and the statistics get its full
    // duration.
    now = clock_.now();

    if (result != platform::HidResult::ok) {
        core_.logSendFailed(result, ",停发 3 秒再重连");
        dropDevice();
        failedBefore_ = true;
        core_.retryAfter(retryAfterFail);
        // Set after dropDevice, because the gone hook puts state_ to closed and would otherwise
        // hide the failure.
        setState(State::failed);
        return false;
    }

    // The written report becomes prev_ without a copy, and its old buffer is reused for the next
    // frame.
    prev_.swap(report_);
    lastSent_ = now;
    keyHint_ = false;
    if (p_.minGap > 0) stat((now - t0) * 1000);
    return true;
}

void F87ProLink::dropDevice() {
    if (!core_.dev()) return;
    // Closing this handle leaves another user's exchange on its own handle
    // as it is.
    core_.dev()->close();
    core_.drop();
}

// Goes through the core's fence like a frame, so the close cannot fall in the middle of a write.
// Clearing the two times lets the next render-paced run start without a wait.
void F87ProLink::release() {
    (void)core_.write([this] {
        dropDevice();
        setState(State::closed);
        hi75RenderAt_.reset();
        hi75SendAt_.reset();
        return true;
    });
}

// Holds the renderer back until minGap has passed since both the last render and the last send.
// With minGap 0.04, a render 30 ms ago and a send 10 ms ago leave 10 and 30 ms, so it waits 30.
// Sleeps are cut to 4 ms and the clock is read again after each. Other modes return false at once.
bool F87ProLink::beforeRender(const std::function<bool()>& /*newPress*/) {
    if (!renderPaced()) return false;
    for (;;) {
        const double u = clock_.now();
        const double wait1 = hi75RenderAt_ ? p_.minGap - (u - *hi75RenderAt_) : 0;
        const double wait2 = hi75SendAt_ ? p_.minGap - (u - *hi75SendAt_) : 0;
        const double longer = std::max(wait1, wait2);
        // A remainder below a microsecond is rounding, not a wait: a clock
        // far from its epoch may not even move by that much.
        if (longer <= 1e-6) break;
        clock_.sleepFor(std::min(0.004, longer));
    }
    hi75RenderAt_ = clock_.now();
    return true;
}

// Does nothing visible until stats_ closes a window; then one line is logged and the skip counters
// start over, so they cover the same window as the averages.
void F87ProLink::stat(double ms) {
    const auto w = stats_.count(clock_.now(), ms);
    if (!w) return;
    log(w->head() + format(",每帧发送平均 %.1fms、最长 %.1fms;跳过 相同 %d 帧 / 差 ≤%d %d 帧",
                           w->avgMs(), w->maxMs, skipSame_, FeatureTable::nearDiff, skipNear_));
    skipSame_ = skipNear_ = 0;
}

}  // namespace ovik
