/*
 * Finds two wired keyboards of one vendor by their HID properties, streams colour frames to them,
 * and gives them back their own lighting afterwards. A frame goes from send() to sendLocked(),
 * which enters sync mode if needed, fills LEDs left dark, converts to RGB565 and passes blocks to
 * w(), which relies on q() for one request and its matching reply. Two failures travel apart:
 * RealtimeFail leads to one rebuilt session, while HidFail closes the keyboard and fails the
 * frame. The debt in owed_ is stored before sync mode is first entered and cleared only once the
 * hand-back is complete, so release(), stopped(), the quit and the next launch can each finish it.
 * The record rewrite at the end shares a process-wide time and result between all links, under one
 * mutex.
 */
#include "drivers/aurora80/aurora80_link.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "boards/hid_find.h"
#include "log/lights_log.h"
#include "boards/strip_bright.h"
#include "drivers/aurora80/aurora80_proto.h"
#include "drivers/common/hid_helpers.h"
#include "drivers/common/text_format.h"
#include "platform/threads/run_loop.h"

namespace ovik {

namespace {

std::string upper(const std::string& s, bool dropBlanks) {
    std::string out;
    for (char c : s) {
        if (dropBlanks && c == ' ') continue;
        // The cast is needed: toupper is undefined for a negative char, which bytes of non-ASCII
        // names are where char is signed.
        out += char(std::toupper(static_cast<unsigned char>(c)));
    }
    return out;
}

// Reports of 64 bytes fit: a missing size counts as too small.
bool wideEnough(const platform::HidDeviceInfo& d) {
    return d.has(platform::HidProperty::maxOutputReportSize) && d.maxOutputReportSize >= 64;
}

std::string productOf(const platform::HidDeviceInfo& d) {
    return d.has(platform::HidProperty::product) ? d.product : std::string();
}

// Three results: the fallback without a device, 0 for a device that reports no product id, else
// the reported id.
int pidOf(const platform::HidDeviceRef& d, int fallback) {
    if (!d) return fallback;
    return d->info().has(platform::HidProperty::productId) ? int(d->info().productId) : 0;
}

}  // namespace

// The wider search by device usage runs only when the primary one lists nothing at all; devices
// that were listed but fail the test do not start it. Returns null when no device passes.
platform::HidDeviceRef aurora80Lookup(bool (*test)(const platform::HidDeviceInfo&)) {
    platform::HidMatch primary;
    primary.vendorId = uint32_t(Aurora80::vid);
    primary.primaryUsagePage = 0xFF60;
    primary.primaryUsage = 0x61;
    auto list = HidFind::devices(primary);
    if (list.empty()) {
        platform::HidMatch any;
        any.vendorId = uint32_t(Aurora80::vid);
        any.deviceUsagePage = 0xFF60;
        any.deviceUsage = 0x61;
        list = HidFind::devices(any);
    }
    for (const auto& d : list) {
        if (test(d->info())) return d;
    }
    return nullptr;
}

const HidHelpers::KeyMapWithLeds& Aurora80::map() {
    // A function static: the map is loaded on the first call, once even when threads race for it,
    // and the reference stays valid from then on.
    static const HidHelpers::KeyMapWithLeds m = HidHelpers::map("aurora80_map");
    return m;
}

const HidHelpers::Blend& Aurora80::blend() {
    static const HidHelpers::Blend b = HidHelpers::blend("aurora80_strip");
    return b;
}

// The product id alone is enough; otherwise the name must contain AURORA in any letter case. Both
// ways need the report size first, since the blocks do not fit smaller reports.
bool Aurora80::isAurora(const platform::HidDeviceInfo& d) {
    if (!wideEnough(d)) return false;
    const bool byPid = d.has(platform::HidProperty::productId) && d.productId == uint32_t(pid);
    return byPid || upper(productOf(d), false).find("AURORA") != std::string::npos;
}

platform::HidDeviceRef Aurora80::iface() {
    return aurora80Lookup(isAurora);
}

int Aurora80::foundPid() {
    // The lookup runs on the first call only, so a call made with no keyboard plugged in settles
    // on the fallback id.
    static const int p = pidOf(iface(), pid);
    return p;
}

const HidHelpers::KeyMapWithLeds& PmoP75::map() {
    static const HidHelpers::KeyMapWithLeds m = HidHelpers::map("pmo_p75_map");
    return m;
}

// Blanks are dropped before the name test, so "P 75" matches as well as "p75". A name with AURORA
// is refused even when the product id matches, which keeps the two tests apart. A missing product
// id counts as 0 and leaves the decision to the name.
bool PmoP75::isP75(const platform::HidDeviceInfo& d) {
    if (!wideEnough(d)) return false;
    const uint32_t p = d.has(platform::HidProperty::productId) ? d.productId : 0;
    const std::string name = upper(productOf(d), true);
    // 0x3002 is another keyboard of the vendor whose name may say P75 too.
    const bool candidate =
        p == uint32_t(pid) || (p != 0x3002 && name.find("P75") != std::string::npos);
    return candidate && name.find("AURORA") == std::string::npos;
}

platform::HidDeviceRef PmoP75::iface() {
    return aurora80Lookup(isP75);
}

int PmoP75::foundPid() {
    static const int p = pidOf(iface(), pid);
    return p;
}

using platform::HidReportType;
using platform::HidResult;
namespace P = Aurora80Proto;

namespace {

// How long w() waits for the reply to one block; the sync mode requests get the far longer
// kSyncWait.
constexpr double kBlockWait = 0.02;
constexpr double kSyncWait = 1.0;
// Longest single turn of the run loop while waiting, so that replies, the deadline and a removal
// are looked at every 2 ms or so.
constexpr double kSlice = 0.002;
// Least time between the starts of two written frames.
constexpr double kFrameFloor = 0.033;
constexpr double kResync = 0.25;
// Must stay below kResync: a still picture is then written again before the gap grows long enough
// to force another entry into sync mode.
constexpr double kUnchanged = 0.15;
// The statistics line spells out its 60 seconds as text, and the skip message of the rewrite its
// 20, so a change here needs those texts changed too.
constexpr double kStatEvery = 60;
constexpr double kRewriteGap = 20;
// Reports one rewrite keeps at most.
constexpr size_t kRewriteReplies = 64;
// Between the two requests that leave sync mode, as at quit.
constexpr double kLeaveGap = 0.005;

// Cuts off rather than rounds: 0.0337 s gives 33.
int ms(double seconds) {
    return int(seconds * 1000);
}

std::string hex2(uint8_t b) {
    return format("%02X", unsigned(b));
}

std::string errorText(const HidHelpers::HidFail& e) {
    return e.text();
}

}  // namespace

// The finder is a call, not a device, so each use looks at what is plugged in then. rewrite keeps
// its default of false, so stopping this link ends with leaving sync mode.
Aurora80Link::Options Aurora80Link::aurora80Defaults() {
    Options o;
    o.tag = "aurora80";
    o.find = [] { return Aurora80::iface(); };
    o.leds = Aurora80::map().leds;
    o.blend = Aurora80::blend();
    return o;
}

// The initialisers follow the order of declaration: o_ takes the options first, then time_ and
// stats_ are built from it. The hooks capture this, so the object must stay at its address.
Aurora80Link::Aurora80Link(Options o)
    : o_(std::move(o)),
      time_(o_.time),
      stats_(time_->now(), kStatEvery),
      core_({.tag = o_.tag,
             .time = time_,
             .retryGap = 1.0,
             .openFail = "找不到 / 打不开灯光接口(要用有线连接)",
             .quitHook = o_.quitHook,
             .debt = &owed_},
            {.find = o_.find,
             .opened = [this](platform::HidHandle&) { return opened(); },
             .input =
                 [this](std::span<const uint8_t> r) {
                     // Replies are at most 128 bytes; more is not ours to keep.
                     replies_.push(r.first(std::min<size_t>(r.size(), 128)));
                 },
             .gone =
                 [this] {
                     // Unplugged or let go, it left sync mode; a failed write
                     // leaves it there for the quit to end.
                     if (!failing_) started_ = false;
                 },
             .handBack = [this](platform::HidHandle& dev) { handBackAtQuit(dev); },
             .owed = [this] { return started_.load(); }}) {}

Aurora80Link::~Aurora80Link() = default;

void Aurora80Link::log(const std::string& m) const {
    core_.log(m);
}

// Sends one request and runs the loop until its reply comes. An empty result means only that the
// wait ran out; a closed keyboard, a refused command, a failed write and a removal all throw
// HidFail, so callers can retry silence and give up on the rest.
Aurora80Link::Bytes Aurora80Link::q(uint8_t cmd, int arg, const Bytes* payload, double wait) {
    if (!core_.dev()) throw HidHelpers::HidFail{platform::HidResult::notOpen};
    const auto p = P::pkt(cmd, arg, payload);
    if (!p) {
        log("拒发 " + hex2(cmd) + "(不在灯光命令白名单里)");
        throw HidHelpers::HidFail{platform::HidResult::notPermitted};
    }
    // Replies left from an earlier request are dropped before the write, so a late one is not
    // taken for the answer to this one.
    replies_.clear();
    const double t0 = time_->now();
    const HidResult r = core_.dev()->setReport(HidReportType::output, 0, *p);
    if (r != HidResult::ok) throw HidHelpers::HidFail::of(r);
    const double deadline = time_->now() + wait;
    for (;;) {
        if (time_->now() >= deadline) return {};
        time_->runLoop(std::min(kSlice, deadline - time_->now()));
        // The queue is emptied after each turn of the loop, before the deadline is checked again,
        // so a reply from the last slice still counts. Reports that do not answer this request are
        // discarded.
        while (std::optional<Bytes> next = replies_.pop()) {
            const Bytes rep = std::move(*next);
            if (auto m = P::answer(rep, *p, 5, 6)) {
                const double d = time_->now() - t0;
                stReplyMax_ = std::max(stReplyMax_, d);
                if (d > 0.04) ++stSlow_;
                return std::move(*m);
            }
        }
        // A removal delivered by the loop dropped the handle.
        if (!core_.dev()) throw HidHelpers::HidFail{platform::HidResult::removed};
    }
}

// Writes one block and returns only when the keyboard confirms it. Silence and unknown statuses
// are retried; a reported failure throws at once, as does the sixth try without success. With no
// replies at all that takes about 6 x 20 ms of waiting plus 5 x 2 ms of pauses, 130 ms.
void Aurora80Link::w(int off, const Bytes& bytes) {
    // Blocks are counted from 1 in the log: offset 112 is block 3.
    const int n = off / int(P::kBlock) + 1;
    for (int i = 1; i <= 6; ++i) {
        const Bytes r = q(P::block, off, &bytes, kBlockWait);
        bool none = false;
        uint8_t s = 0;
        // The status is byte 7, so a reply shorter than 8 bytes carries none.
        if (r.size() < 8) {
            if (r.empty()) {
                ++stNoReply_;
                none = true;
            } else {
                ++stBad_;
            }
        } else {
            s = r[7];
            if (s == P::kOk) return;
            if (s == P::kFailed) {
                ++stFail0F_;
                throw RealtimeFail{"第 " + std::to_string(n) + " 块回包状态 0F(失败)"};
            }
            ++stBad_;
        }
        // Logs the first 30 retries of a statistics window; statLine() sets the counter back to 0.
        if (stRetry_ <= 29) {
            log("第 " + std::to_string(n) + " 块" +
                (none ? std::string("20ms 没回包,马上") : "回包状态 " + hex2(s) + ",50ms 后") +
                "重发(第 " + std::to_string(i) + " 次)");
        }
        ++stRetry_;
        // Silence has already cost the 20 ms wait, so it gets a short pause; an odd status came
        // quickly and gets 50 ms. No pause follows the last try.
        if (i < 6) time_->sleep(none ? 0.002 : 0.05);
    }
    throw RealtimeFail{"第 " + std::to_string(n) + " 块重发 6 次都不行"};
}

// With end set, a running session is left before it is entered again; without it only the entry
// request is repeated, which is what a long gap between frames gets. A missing reply is accepted,
// but a HidFail from the entry reaches sendLocked() and closes the keyboard.
void Aurora80Link::restart(const std::string& why, bool end) {
    if (end && started_) {
        try {
            (void)q(P::endData, 0, nullptr, kSyncWait);
            (void)q(P::leaveSync, 0, nullptr, kSyncWait);
        } catch (const HidHelpers::HidFail& e) {
            // Only a timeout on the way out is ignored; other failures mean that the entry below
            // has no use either.
            if (e.rc != platform::HidResult::timeout) throw;
        }
    }
    const Bytes r = q(P::enterSync, 0, nullptr, kSyncWait);
    started_ = true;
    if (o_.rewrite) sessionEntered();
    ++fails_;
    // fails_ counts over the life of the link and is not reset, so at most 20 of these lines are
    // logged.
    if (fails_ <= 20) {
        log("重开会话(" + why + "):10 " + (r.empty() ? "没回应" : "有回应"));
    }
}

bool Aurora80Link::opened() {
    replies_.clear();
    // Opened only to hand back or to rewrite the record: no session starts.
    if (reopening_ || core_.quitting()) return true;
    core_.setConnected(true);
    // Without this, the first frame after a reconnect could equal the last one written and be
    // skipped as unchanged.
    prev_.reset();
    started_ = false;
    log("灯光接口已连上");
    return true;
}

bool Aurora80Link::send(const Frame& frame) {
    return core_.write([&] { return sendLocked(frame); });
}

// Returns true for a frame that was written, skipped as unchanged, or given up after a rebuilt
// session; false means the keyboard is not open, its debt is not paid yet, or a HID failure closed
// it.
bool Aurora80Link::sendLocked(const Frame& frame) {
    if (!core_.ensureOpen()) return false;
    try {
        // Judged before the entry below: a gap over 0.25 s in a running session repeats the entry
        // request, while a session not yet started goes the full way with its debt.
        if (started_ && time_->now() - lastSent_ > kResync) {
            restart("隔了 " + std::to_string(ms(time_->now() - lastSent_)) + " ms", false);
        }
        if (!started_) {
            // The last run left the keyboard in sync mode: it leaves first.
            if (!payOwed()) return false;
            // Kept before the entry, so that a hand-back cut short from here
            // on is finished at the next start.
            (void)OwedReports::keep(owed_, owedReports());
            const Bytes r = q(P::enterSync, 0, nullptr, kSyncWait);
            log(r.empty() ? "开始同步(10)没回应,固件可能不支持" : "开始同步(10)有回应");
            started_ = true;
            if (o_.rewrite) sessionEntered();
        }

        const size_t leds = size_t(std::max<int64_t>(o_.leds, 0));
        // The buffer starts black, so a frame shorter than the LED count leaves the rest dark and
        // a longer one is cut.
        out_.assign(3 * leds, 0);
        std::copy_n(frame.begin(), std::min(frame.size(), out_.size()), out_.begin());
        std::vector<int64_t> painted;
        // Black stands for "not lit by the frame": only such LEDs are filled, so a colour the
        // frame does set is kept.
        const auto dark = [&](int64_t led) {
            const size_t a = size_t(3 * led);
            return out_[a] == 0 && out_[a + 1] == 0 && out_[a + 2] == 0;
        };
        // Colours are blended in place, so an entry whose source is an LED blended earlier in the
        // table reads the new colour. Two sources of 200 and 101 at weight 0.5 give 150.5, rounded
        // to 151; sums beyond 255 are clamped.
        for (const auto& e : o_.blend) {
            if (e.led < 0 || e.led >= o_.leds || !dark(e.led)) continue;
            for (int c = 0; c < 3; ++c) {
                double sum = 0;
                for (const auto& s : e.src) {
                    if (s.slot >= 0 && s.slot < o_.leds) sum += out_[size_t(3 * s.slot + c)] * s.w;
                }
                out_[size_t(3 * e.led + c)] = uint8_t(std::clamp(std::round(sum), 0.0, 255.0));
            }
            painted.push_back(e.led);
        }
        // Runs after the blend, so key LEDs filled there count with their blended colour. Dark
        // keys count too: 255, 255, 0 and 0 average to 127, the division dropping the rest.
        if (o_.sideAvg && !o_.keyLeds.empty()) {
            int64_t sum[3] = {0, 0, 0};
            int64_t count = 0;
            for (const int64_t k : o_.keyLeds) {
                if (k < 0 || k >= o_.leds) continue;
                for (int c = 0; c < 3; ++c) sum[c] += out_[size_t(3 * k + c)];
                ++count;
            }
            const auto [first, end] = *o_.sideAvg;
            if (count > 0 && first < end) {
                // The range is clipped to the LEDs that exist, so one reaching past either end
                // writes nothing outside the buffer.
                for (int64_t i = std::max<int64_t>(first, 0); i < end && i < o_.leds; ++i) {
                    if (!dark(i)) continue;
                    for (int c = 0; c < 3; ++c) out_[size_t(3 * i + c)] = uint8_t(sum[c] / count);
                    painted.push_back(i);
                }
            }
        }
        // Only the LEDs filled in here are passed on for brightness; those coloured by the frame
        // itself are not in the list.
        if (!painted.empty()) StripBright::apply(out_, painted, "lights." + o_.tag + ".");
        P::rgb565(out_, leds, data_);

        // A skip leaves lastSent_ alone, so the 0.15 s run from the last real write. With a still
        // picture every 33 ms, the frames at 33, 66, 99 and 132 ms are skipped and the one at 165
        // ms is written. After a missed frame nothing is skipped.
        if (!missed_ && prev_ && *prev_ == data_ && time_->now() - lastSent_ < kUnchanged) {
            ++stSkip_;
            return true;
        }
        // The first frame has no predecessor, so it gives no gap to measure.
        if (lastSent_ != LinkTime::past) {
            const double e = time_->now() - lastSent_;
            stGapMax_ = std::max(stGapMax_, e);
            if (e > 0.1) {
                ++stGap100_;
                if (stGap100_ <= 10) log("两帧隔了 " + std::to_string(ms(e)) + " ms");
            }
        }
        missed_ = false;
        // Measured from start to start: a frame coming 20 ms after the last one began sleeps 13
        // ms.
        const double since = time_->now() - frameAt_;
        if (since < kFrameFloor) time_->sleep(kFrameFloor - since);
        frameAt_ = time_->now();

        const auto writeAll = [&] {
            // 180 bytes go out at offsets 0, 56, 112 and 168, the last block with 12 bytes.
            for (size_t k = 0; k < data_.size(); k += P::kBlock) {
                const Bytes part(data_.begin() + long(k),
                                 data_.begin() + long(std::min(k + P::kBlock, data_.size())));
                w(int(k), part);
            }
        };
        // The session is rebuilt at most once for a frame, and then the whole frame is written
        // again from its first block. A second failure gives up the frame but not the connection;
        // a HidFail from either goes to the outer catch.
        try {
            writeAll();
        } catch (const RealtimeFail& f) {
            ++stRebuild_;
            restart(f.why, true);
            try {
                writeAll();
            } catch (const RealtimeFail& again) {
                log("重开后还是写不进:" + again.why + ",这帧放弃");
                missed_ = true;
            }
        }
        const double done = time_->now();
        if (const auto ended = stats_.sent(done, (done - frameAt_) * 1000)) statLine(*ended);
        if (missed_) {
            // What the keyboard shows after a missed frame is unknown, so there is nothing to
            // compare the next one with.
            prev_.reset();
        } else {
            prev_ = data_;
        }
        lastSent_ = time_->now();
        return true;
    } catch (const HidHelpers::HidFail& e) {
        core_.logSendFailedBecause(errorText(e));
        // Set around drop() only, so that the gone hook keeps started_ true: the keyboard was not
        // told to leave sync mode, and the quit must still do it. Reopening for a frame clears
        // started_, and the stored debt is then paid first.
        failing_ = true;
        core_.drop();
        failing_ = false;
        return false;
    }
}

void Aurora80Link::statLine(const FrameWindows::Window& window) {
    log("60 秒 " + std::to_string(window.frames) + " 帧,重发 " + std::to_string(stRetry_) +
        " 次(没回包 " + std::to_string(stNoReply_) + "、状态不对 " + std::to_string(stBad_) +
        "、0F " + std::to_string(stFail0F_) + "),重建会话 " + std::to_string(stRebuild_) +
        " 次,回包 >40ms " + std::to_string(stSlow_) + " 块、最慢回包 " +
        std::to_string(ms(stReplyMax_)) + " ms,最慢一帧 " + std::to_string(int(window.maxMs)) +
        " ms,最长间隔 " + std::to_string(ms(stGapMax_)) + " ms(>100ms " +
        std::to_string(stGap100_) + " 次),画面没变跳过 " + std::to_string(stSkip_) + " 帧");
    // Everything the line reports covers one window, so the counters and maxima start again
    // together.
    stGap100_ = stSkip_ = stRetry_ = stNoReply_ = stBad_ = stSlow_ = stFail0F_ = stRebuild_ = 0;
    stGapMax_ = stReplyMax_ = 0;
}

// Only a debt paid in full lets sendLocked() enter sync mode; in the other cases the frame is
// refused and a later one tries again.
bool Aurora80Link::payOwed() {
    // While the launch writes it back the next frame takes over; a write
    // that failed drops the keyboard.
    const OwedReports::FirstPay paid = OwedReports::payFirst(
        *core_.dev(), owed_, owedList, *time_, kLeaveGap, [this](const std::string& l) { log(l); });
    if (paid == OwedReports::FirstPay::failed) core_.drop();
    return paid == OwedReports::FirstPay::done;
}

void Aurora80Link::release() {
    // Once the quit has begun it hands the keyboard back itself.
    (void)core_.write([this] {
        // Read before releaseBody(), which clears started_. A link that had no session of its own
        // leaves the debt alone, since it may be from an earlier run.
        const bool was = started_;
        if (releaseBody() && was) owed_.clear();
        return true;
    });
}

// A missing reply still counts as having left, because q() returns empty for it; only a HidFail
// makes the result false. The keyboard is closed on every path, and closing a session whose
// keyboard is already gone also gives false.
bool Aurora80Link::releaseBody() {
    bool left = !started_;
    if (core_.dev() && started_) {
        try {
            (void)q(P::endData, 0, nullptr, kSyncWait);
            (void)q(P::leaveSync, 0, nullptr, kSyncWait);
            log("已结束同步(2F + 11)");
            left = true;
        } catch (const HidHelpers::HidFail&) {
            // Leaving fails when the keyboard is gone; it is closed below anyway.
        }
    }
    started_ = false;
    core_.drop();
    return left;
}

// For a rewrite link the keyboard is closed and opened afresh, so the rewrite installs its own
// input callback on a handle that no frame uses. The debt is cleared only when both the sync mode
// was left and the record is done; one without the other keeps it.
void Aurora80Link::stopped() {
    (void)core_.write([this] {
        const bool was = core_.dev() && started_;
        const bool left = releaseBody();
        if (!was || !o_.rewrite || !o_.find) {
            if (was && left) owed_.clear();
            return true;
        }
        // Makes opened() return early, so this opening neither reports the link as connected nor
        // touches the session state.
        reopening_ = true;
        const bool open = core_.openNow();
        reopening_ = false;
        bool rewritten = false;
        if (open) {
            // Held here: a removal during the rewrite drops the core's.
            const platform::HidHandleRef keep = core_.handle();
            rewritten = rewriteCfg(*keep, o_.tag, "停止灯效", *time_);
        }
        // A record not rewritten stays owed: the next start tries again.
        if (left && rewritten) owed_.clear();
        core_.drop();
        return true;
    });
}

void Aurora80Link::quit() {
    core_.quitNow();
}

// Writes directly rather than through q(), without waiting for replies: success here means the
// writes were accepted. A failed first request does not stop the second or the rewrite, but any
// failure keeps the debt for the next launch.
void Aurora80Link::handBackAtQuit(platform::HidHandle& dev) {
    bool paid = true;
    for (const uint8_t cmd : {uint8_t(P::endData), uint8_t(P::leaveSync)}) {
        const auto p = P::pkt(cmd, 0, nullptr);
        if (!p || dev.setReport(HidReportType::output, 0, *p) != HidResult::ok) paid = false;
        time_->sleep(kLeaveGap);
    }
    started_ = false;
    if (o_.rewrite && !rewriteCfg(dev, o_.tag, "退出 Ovik", *time_)) paid = false;
    // Written in full: nothing is owed any more. Otherwise it stays for the
    // next start.
    if (paid) {
        owed_.clear();
    } else {
        log("退出 Ovik:没交还完,下次启动时再交还");
    }
}

// The order matters: 2F ends the data before 11 leaves sync mode, and owedList() compares against
// this same order.
std::vector<OwedReport> Aurora80Link::owedReports() {
    std::vector<OwedReport> out;
    for (const uint8_t cmd : {uint8_t(P::endData), uint8_t(P::leaveSync)}) {
        if (const auto p = P::pkt(cmd, 0, nullptr)) out.push_back({.bytes = *p});
    }
    return out;
}

bool Aurora80Link::owedAllowed(const OwedReport& r) {
    if (r.type != HidReportType::output || r.id != 0) return false;
    for (const OwedReport& own : owedReports()) {
        if (r == own) return true;
    }
    return false;
}

bool Aurora80Link::owedList(const std::vector<OwedReport>& reports) {
    return reports == owedReports();
}

void Aurora80Link::finishOwedAtLaunch(const std::string& tag, const Finder& find, bool rewrite,
                                      LinkTime& time) {
    // Each keyboard owing is handed back on its own, one after the other.
    for (const std::string& owner : OwedHandBack::owing(tag + ".pendingBack")) {
        finishOwedOf(tag, find, rewrite, time, owner);
    }
}

// An empty owner means a stored debt that names no keyboard; the first one found then takes it.
// Without a keyboard the debt stays as it is.
void Aurora80Link::finishOwedOf(const std::string& tag, const Finder& find, bool rewrite,
                                LinkTime& time, const std::string& owner) {
    const OwedHandBack owed(tag + ".pendingBack");
    if (!owner.empty()) owed.bindTo(owner);
    const ExchangeTurns::Turn turn = owed.launchTurn();
    // A take-over has, or had, the turn: the debt is its own.
    if (!turn || !owed.present()) return;
    const auto log = [&tag](const std::string& line) { LightsLog::write("[" + tag + "] " + line); };
    platform::HidDeviceRef d;
    {
        // Only the owing keyboard is looked at: another of the model is
        // never handed back this one's debt.
        std::optional<HidFind::OnlyWhere> only;
        // The filter lasts only as long as this object, so it covers the find() below and ends
        // with the block, before the keyboard is opened.
        if (!owner.empty()) {
            only.emplace([owner](const platform::HidDeviceInfo& info) {
                return OwedHandBack::deviceName(info) == owner;
            });
        }
        d = find ? find() : nullptr;
    }
    const platform::HidHandleRef h = d ? platform::hidOpen(d) : nullptr;
    if (!h) {
        log("上次退出没交还完,键盘不在,等连上后再交还");
        return;
    }
    // The board key's debt that named no keyboard is this one's.
    if (owner.empty()) owed.bind(h->info());
    // The debt stays stored, and the key's turn held, until the record is
    // back too: a take-over meanwhile waits for the next frame instead of
    // entering sync mode under the rewrite's own bracket.
    const OwedReports::Settled settled =
        OwedReports::settle(*h, owed, owedList, time, kLeaveGap, log, !rewrite);
    // A text set aside was never this keyboard's debt: nothing follows it.
    if (settled == OwedReports::Settled::paid && rewrite) {
        // A record not written back stays owed: the next start tries again.
        if (rewriteRecord(*h, tag, "上次退出没交还完", time, false)) owed.clear();
    }
    h->close();
}

// --- function-info record ----------------------------------------------------------

namespace {

std::mutex& cfgLock() {
    static std::mutex m;  // guards cfgAt() and cfgDone()
    return m;
}

double& cfgAt() {
    static double at = LinkTime::past;
    return at;
}

// Whether the last rewrite left the record back (false while one runs): a
// call it skips answers with it.
bool& cfgDone() {
    static bool done = false;
    return done;
}

}  // namespace

void Aurora80Link::resetRewriteForTesting() {
    std::lock_guard hold(cfgLock());
    cfgAt() = LinkTime::past;
    cfgDone() = false;
}

// Example: a rewrite at 0 s, a new session at 5 s and a stop at 15 s. The stop falls within the 20
// s and is skipped, and this reset makes it answer false, so the debt is kept.
void Aurora80Link::sessionEntered() {
    std::lock_guard hold(cfgLock());
    cfgDone() = false;
}

bool Aurora80Link::rewriteCfg(platform::HidHandle& handle, const std::string& tag,
                              const std::string& why, LinkTime& time) {
    return rewriteRecord(handle, tag, why, time, true);
}

// Reads the record twice, writes it back only if both copies agree and look plausible, then reads
// it again for the log. An implausible record counts as done, because trying again later would not
// make it writable; unread, differing or refused ones return false.
bool Aurora80Link::rewriteRecord(platform::HidHandle& handle, const std::string& tag,
                                 const std::string& why, LinkTime& time, bool gated) {
    const std::string head = "[" + tag + "] " + why;
    if (gated) {
        // The lock covers only the check and the stamp, not the exchange, which can take seconds.
        // Stamping the time first makes a call from another link skip instead of running beside
        // this one.
        std::lock_guard hold(cfgLock());
        if (time.now() - cfgAt() < kRewriteGap) {
            LightsLog::write(head + ":20 秒内刚写回过功能信息,这次不写");
            return cfgDone();
        }
        cfgAt() = time.now();
        cfgDone() = false;
    }
    // The reports the rewrite receives, in order, on this thread's run loop.
    // Bounded like every device input: a chatty device loses its oldest.
    auto box = std::make_shared<ReplyQueue>(kRewriteReplies);
    // The callback shares ownership of the queue, so it does not depend on this function's locals.
    handle.setInputCallback([box](uint8_t, std::span<const uint8_t> r) {
        box->push(r.first(std::min<size_t>(r.size(), 128)));
    });
    handle.schedule(platform::RunLoop::current());

    using Bytes = Aurora80Proto::Bytes;
    // Like q(), but without exceptions: a refused command, a failed write and a second without an
    // answer all give nullopt.
    const auto ex = [&](uint8_t cmd, int arg, const Bytes* payload) -> std::optional<Bytes> {
        const auto p = P::pkt(cmd, arg, payload);
        if (!p) return std::nullopt;
        box->clear();
        if (handle.setReport(HidReportType::output, 0, *p) != HidResult::ok) return std::nullopt;
        const double deadline = time.now() + 1.0;
        while (time.now() < deadline) {
            time.runLoop(std::min(kSlice, deadline - time.now()));
            while (std::optional<Bytes> rep = box->pop()) {
                if (auto m = P::answer(*rep, *p, 16, 16)) return m;
            }
        }
        return std::nullopt;
    };
    const Bytes part2(8, 0);
    // Each read is a sync bracket of its own, and once entered it is left again whether or not the
    // parts arrived. The record is 64 bytes, without the 8 bytes that precede the data in each
    // reply.
    const auto read = [&]() -> std::optional<Bytes> {
        if (!ex(P::enterSync, 0, nullptr)) return std::nullopt;
        std::optional<Bytes> rec;
        // The record comes in two parts: 56 bytes at 0, then 8 at 56.
        const auto u = ex(P::cfgRead, 0, nullptr);
        if (u && u->size() >= 64 && (*u)[7] == P::kOk) {
            const auto v = ex(P::cfgRead, 0x38, &part2);
            if (v && (*v)[7] == P::kOk) {
                rec = Bytes(u->begin() + 8, u->begin() + 64);
                rec->insert(rec->end(), v->begin() + 8, v->begin() + 16);
            }
        }
        (void)ex(P::leaveSync, 0, nullptr);
        return rec;
    };
    const auto status = [](const std::optional<Bytes>& r) {
        return r ? hex2((*r)[7]) : std::string("无");
    };

    const auto rec = read();
    const auto rec2 = read();
    bool done = true;
    if (!rec || !rec2 || *rec != *rec2) {
        done = false;
        LightsLog::write(head + ":功能信息读不到 / 两遍不一致,不写回;灯没回原样就拔插一次 USB 线");
    } else if (!P::plausible(*rec)) {
        LightsLog::write(head + ":功能信息看着不对(" + hex2((*rec)[0]) + " " + hex2((*rec)[1]) +
                         " " + hex2((*rec)[2]) + " " + hex2((*rec)[3]) + "),不写回");
    } else {
        (void)ex(P::enterSync, 0, nullptr);
        const Bytes first(rec->begin(), rec->begin() + 56);
        // The second part is sent only after the first was confirmed, so a refused start does not
        // lead to a write at 56. Sync mode is left either way.
        const auto r1 = ex(P::cfgWrite, 0, &first);
        std::optional<Bytes> r2;
        if (r1 && (*r1)[7] == P::kOk) {
            time.sleep(0.01);
            const Bytes second(rec->begin() + 56, rec->end());
            r2 = ex(P::cfgWrite, 0x38, &second);
        }
        (void)ex(P::leaveSync, 0, nullptr);
        // The two confirmed writes decide the result; the read-back only chooses the wording of
        // the log line.
        if (r1 && r2 && (*r1)[7] == P::kOk && (*r2)[7] == P::kOk) {
            time.sleep(0.1);
            const auto back = read();
            LightsLog::write(head + ":已原样写回功能信息(灯效 " + std::to_string((*rec)[2]) +
                             "、亮度 " + std::to_string((*rec)[3]) + ")" +
                             (back == rec ? ",读回一致" : ",读回不一致 → 拔插一次 USB 线"));
        } else {
            done = false;
            LightsLog::write(head + ":写回功能信息没成功(回包 " + status(r1) + " / " + status(r2) +
                             "),拔插一次 USB 线即可");
        }
    }
    // Taken off before returning, as the caller still owns the open handle and closes it later.
    handle.setInputCallback({});
    handle.unschedule();
    if (gated) {
        std::lock_guard hold(cfgLock());
        cfgDone() = done;
    }
    return done;
}

}  // namespace ovik
