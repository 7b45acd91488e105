/*
 * Sends frames to a Centauri board and keeps its picture alive between them. beforeRender() paces
 * the larger boards, then send() fills in the extra, blended and strip LEDs and writes the result
 * in reports. A keeper on a shared queue looks in about every 30 ms and repeats the last frame or
 * moves the strips on when the player is quiet. turns_ settles which of the two writes, and a
 * frame that arrives during a keeper write is left for the keeper to send. mu_ guards the state
 * both sides use, and a raised keepGen_ ends the keeper of an earlier connection.
 */
#include "drivers/centauri/centauri_link.h"

#include <array>
#include <cctype>
#include <chrono>
#include <cmath>
#include <thread>

#include "boards/game_eco.h"
#include "boards/hid_find.h"
#include "log/lights_log.h"
#include "drivers/common/io_fail.h"
#include "drivers/common/text_format.h"
#include "drivers/ev/ev_link.h"
#include "drivers/ev/lio87_proto.h"
#include "platform/threads/serial_queue.h"

namespace ovik {

namespace {

// All in seconds. A still picture is repeated after 90 ms and animated strips are redrawn after 45
// ms; a larger board gets a frame slot every 30 ms, which a key press can shorten to 15 ms.
constexpr double kKeepAlive = 0.09;
constexpr double kStripGap = 0.045;
constexpr double kSlot = 0.030;
constexpr double kSlotMin = 0.015;

std::string squeezed(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c != ' ') out += char(std::toupper(static_cast<unsigned char>(c)));
    }
    return out;
}

std::string upper(const std::string& s) {
    std::string out = s;
    for (char& c : out) c = char(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

int pidOf(const platform::HidDeviceRef& d, int fallback) {
    return d ? int(d->info().productId) : fallback;
}

}  // namespace

platform::HidDeviceRef centauriLookup(int vid, bool (*test)(const platform::HidDeviceInfo&),
                                      const std::vector<int>& pids) {
    // With product ids given, each is asked for on its own: the same devices
    // as the vendor-wide question and the test, but the lookup names exactly
    // the products it may open.
    const auto ask = [&](bool primary) {
        std::vector<platform::HidDeviceRef> out;
        const std::vector<std::optional<int>> products =
            pids.empty() ? std::vector<std::optional<int>>{std::nullopt}
                         : std::vector<std::optional<int>>(pids.begin(), pids.end());
        for (const auto& p : products) {
            platform::HidMatch m;
            m.vendorId = uint32_t(vid);
            if (p) m.productId = uint32_t(*p);
            if (primary) {
                m.primaryUsagePage = 0xFF60;
                m.primaryUsage = 0x61;
            } else {
                m.deviceUsagePage = 0xFF60;
                m.deviceUsage = 0x61;
            }
            for (auto& d : HidFind::devices(m)) out.push_back(std::move(d));
        }
        return out;
    };
    auto list = ask(true);
    // The wider question is asked only when no device has the collection as its primary usage.
    if (list.empty()) list = ask(false);
    for (const auto& d : list) {
        if (test(d->info())) return d;
    }
    return nullptr;
}

namespace Centauri80 {

bool matches(const platform::HidDeviceInfo& d) {
    return upper(d.product).find("CENTAURI80") != std::string::npos;
}

platform::HidDeviceRef iface() {
    return centauriLookup(vid, matches);
}

int foundPid() {
    static const int p = pidOf(iface(), 0);
    return p;
}

}  // namespace Centauri80

namespace Made68V2 {

bool matches(const platform::HidDeviceInfo& d) {
    return d.productId == uint32_t(pid) ||
           squeezed(d.product).find("MADE68V2") != std::string::npos;
}

platform::HidDeviceRef iface() {
    return centauriLookup(vid, matches);
}

int foundPid() {
    static const int p = pidOf(iface(), pid);
    return p;
}

}  // namespace Made68V2

namespace Made68Ultra {

bool matches(const platform::HidDeviceInfo& d) {
    return d.productId >= uint32_t(pidLow) && d.productId <= uint32_t(pidHigh) &&
           squeezed(d.product).find("MADE68ULTRA") != std::string::npos;
}

platform::HidDeviceRef iface() {
    static const std::vector<int> pids = {0x0110, 0x0111, 0x0112, 0x0113, 0x0114};
    return centauriLookup(vid, matches, pids);
}

int foundPid() {
    static const int p = pidOf(iface(), pidLow);
    return p;
}

}  // namespace Made68Ultra

// The link has to live in a shared_ptr: startKeeper() uses weak_from_this(), which would otherwise
// be empty and end the keeper at its first look.
std::shared_ptr<Centauri80Link> Centauri80Link::make(Options o) {
    return std::shared_ptr<Centauri80Link>(new Centauri80Link(std::move(o)));
}

Centauri80Link::Centauri80Link(Options o)
    : o_(std::move(o)),
      time_(o_.time),
      core_({.tag = o_.tag,
             .time = time_,
             .retryGap = 1.0,
             .openFail = "找不到 / 打不开灯光接口(要用有线连接)",
             // Answers are read only while the start reports wait for them,
             // and no removal callback is installed: a lost keyboard fails
             // the next write, and the keeper's passes through the fence
             // never change the core's handle.
             .inputInPlace = true},
            {.find =
                 [this] {
                     // Kept as a member because opened() logs the product id and name from it.
                     found_ = o_.find ? o_.find() : nullptr;
                     return found_;
                 },
             .opened = [this](platform::HidHandle&) { return opened(); },
             .gone =
                 [this] {
                     // The keeper of this device ends with it.
                     std::lock_guard hold(mu_);
                     ++keepGen_;
                     keepDev_.reset();
                     // The next connection must send the start reports again before its first
                     // frame.
                     started_ = false;
                 }}) {
    stats_.reset(time_->now());
}

Centauri80Link::~Centauri80Link() = default;

std::string Centauri80Link::hint() {
    return "。提示:先关掉蜜氪 Hive 网页驱动(浏览器里的 键盘厂商网页驱动 标签页)和 MelGeek "
           "客户端,它们会占着 / 抢灯光接口";
}

void Centauri80Link::log(const std::string& m) const {
    core_.log(m);
}

uint64_t Centauri80Link::generation() const {
    std::lock_guard hold(mu_);
    return keepGen_;
}

std::shared_ptr<HiveStripRender> Centauri80Link::strips() const {
    std::lock_guard hold(mu_);
    return strips_;
}

void Centauri80Link::setStrips(const std::vector<std::shared_ptr<const HiveZone>>& zones,
                               const std::string& prefix, int64_t keyLeds) {
    // Built before the lock is taken, so the keeper is not held up meanwhile. Whoever still uses
    // the old renderer holds its own reference.
    auto r = std::make_shared<HiveStripRender>(zones, prefix, keyLeds);
    std::lock_guard hold(mu_);
    strips_ = std::move(r);
}

// Writes one whole frame and stops at the first report that fails. kCutShort is no device error:
// callers neither log it nor reconnect.
platform::HidResult Centauri80Link::writeFrame(platform::HidHandle& dev, const Bytes& buf) {
    for (const Bytes& report : CentauriProto::frameReports(buf, o_.total)) {
        // Once the quit began the rest of the frame stays out, as after a
        // failed write: on a slow hub a frame of many reports outlasts the
        // quit's wait for the frame on its way.
        if (core_.quitting()) return kCutShort;
        const auto r = dev.setReport(platform::HidReportType::output, 0, report);
        if (r != platform::HidResult::ok) return r;
        // Boards of up to 136 LEDs get a 1 ms pause after each report; larger ones get their
        // reports back to back.
        if (o_.total <= 136) time_->sleep(0.001);
    }
    // Reached only when every report went out, so a cut or failed frame does not count as a fresh
    // picture.
    turns_.stamp(time_->now());
    return platform::HidResult::ok;
}

std::pair<platform::HidResult, std::string> Centauri80Link::startPkt(const Bytes& report) {
    EvIO io(core_.handle(), {}, time_);
    // Old input is drained before the write, so that a leftover report is not taken for the
    // answer.
    io.drain();
    const auto r = core_.dev()->setReport(platform::HidReportType::output, 0, report);
    if (r != platform::HidResult::ok) {
        io.finish();
        return {r, ""};
    }
    // Waits up to 30 ms in steps of 2 ms. A missing answer is still ok and only changes the text
    // for the log; a failed write alone is an error.
    const double deadline = time_->now() + 0.030;
    while (!io.first() && time_->now() < deadline) time_->runLoop(0.002);
    const auto first = io.first();
    io.finish();
    return {platform::HidResult::ok, first ? Lio87Proto::hex(*first, 16) : "(30ms 没回包)"};
}

bool Centauri80Link::opened() {
    {
        std::lock_guard hold(mu_);
        // Until the start reports are out this also holds the keeper back, so it cannot write
        // ahead of them.
        started_ = false;
        keepDev_ = core_.handle();
    }
    turns_.forget();
    sentFrames_ = 0;
    stGapMax_ = 0;
    stats_.reset(time_->now());
    // No frame has gone out on this connection yet, so the first one reports an interval of 0.
    frameAt_ = LinkTime::past;
    core_.setConnected(true);
    log(format("灯光接口已连上(PID %04X 产品名 \"", unsigned(found_->info().productId)) +
        found_->info().product + "\")" + (o_.start ? ",第一帧前发开始包 0F 85 01、0F 83 07" : "") +
        ",静态画面 90ms 保活");
    startKeeper();
    return true;
}

// The queue holds only a weak pointer, so a waiting look does not keep the link alive. The next
// look is queued after the current one returns, so looks of one keeper never overlap and a long
// write pushes the next one back.
void Centauri80Link::keepLater(std::weak_ptr<Centauri80Link> weak, uint64_t g) {
    // Each look is delayed work on the keepers' queue: no thread of its own
    // sleeps between looks, and the quit's drain ends the keeper.
    platform::sharedQueue("ovik.keep.c80").asyncAfter(0.03, [weak, g] {
        auto self = weak.lock();
        if (!self || !self->keepTick(g)) return;
        keepLater(weak, g);
    });
}

void Centauri80Link::startKeeper() {
    uint64_t g = 0;
    {
        std::lock_guard hold(mu_);
        // Raised even when the keeper is switched off, so generation() changes with every
        // connection.
        g = ++keepGen_;
    }
    if (!o_.keeper) return;
    keepLater(weak_from_this(), g);
}

// keepTurn()'s answer travels in `more`, not in the result of the write. If the core refuses to
// run the lambda, it stays false and the keeper ends.
bool Centauri80Link::keepTick(uint64_t g) {
    // After the quit began the keeper writes nothing and ends.
    bool more = false;
    (void)core_.write([&] {
        more = keepTurn(g);
        return true;
    });
    return more;
}

bool Centauri80Link::keepTurn(uint64_t g) {
    platform::HidHandleRef dev;
    std::shared_ptr<HiveStripRender> strips;
    Bytes work;
    bool ready = false;
    {
        std::lock_guard hold(mu_);
        // Only a newer generation ends the keeper here; every other path returns true and looks
        // again.
        if (keepGen_ != g) return false;
        dev = keepDev_;
        ready = started_ || !o_.start;
        strips = strips_;
        // base_ is the last frame before the strips were drawn, so each animation step starts from
        // the plain picture and not from the previous step.
        if (strips && strips->animated()) work = base_;
    }
    // Connected but not started yet: keep looking, since the player sends the start reports with
    // its next frame.
    if (!dev || !ready) return true;
    const double now = time_->now();
    // While the player writes, the picture is fresh anyway.
    if (!work.empty() && turns_.keeperTakeOwn(now, kStripGap)) {
        strips->apply(work, now);
        if (const platform::HidResult err = writeFrame(*dev, work); err == kCutShort) {
            // The turn has to be given up here because writeLeft(), which normally finishes it, is
            // skipped.
            turns_.keeperAbandon();
            return true;
        } else if (err != platform::HidResult::ok) {
            log(format("灯条补帧失败 %s", ioFailText(err).c_str()));
        }
        writeLeft(*dev);
        return true;
    }
    if (const auto frame = turns_.keeperTake(now, kKeepAlive)) {
        const platform::HidResult err = writeFrame(*dev, *frame);
        if (err == kCutShort) {
            turns_.keeperAbandon();
            return true;
        }
        turns_.repeated();
        // The log line comes at repeats 1, 101, 201 and so on, until keepLogs_ has passed 2.
        const int n = turns_.repeats();
        if (err != platform::HidResult::ok) {
            log(format("保活补发失败 %s", ioFailText(err).c_str()));
        } else if (keepLogs_ <= 2 && n % 100 == 1) {
            ++keepLogs_;
            log("静态画面保活:离上次发超过 90ms,整帧补发上一帧(第 " + std::to_string(n) + " 次)");
        }
        writeLeft(*dev);
    }
    return true;
}

// Writes what the player left behind while the keeper had the turn. It loops because another frame
// can arrive during each write. A failure is only recorded, and the device is not dropped here:
// the player's next playerTake() reports it as broken, and sendFrame() then drops the connection.
void Centauri80Link::writeLeft(platform::HidHandle& dev) {
    while (auto next = turns_.keeperNext()) {
        const platform::HidResult err = writeFrame(dev, *next);
        if (err == platform::HidResult::ok) {
            (void)turns_.wrote(std::move(*next));
            continue;
        }
        if (err == kCutShort) {
            turns_.keeperAbandon();
            return;
        }
        // The player's next frame reconnects.
        core_.logSendFailed(err, LinkCore::kReconnect);
        turns_.keeperFailed();
    }
}

// Waits for the next 30 ms slot before the frame is rendered, so the picture is computed as late
// as possible. A new key press ends the wait early, but not before 15 ms. If the last slot began
// 10 ms ago, it first waits 5 ms regardless, then up to 15 ms more while asking newPress about
// every 2 ms. Boards of up to 136 LEDs are not paced and get false.
bool Centauri80Link::beforeRender(const std::function<bool()>& newPress) {
    if (o_.total <= 136) return false;
    if (slotAt_ != LinkTime::past) {
        const double e = time_->now() - slotAt_;
        if (e < kSlotMin) time_->pace(kSlotMin - e);
        for (;;) {
            const double r = kSlot - (time_->now() - slotAt_);
            // Below a microsecond the wait is over: a clock far from its
            // epoch cannot step by less.
            if (r <= 1e-6) break;
            if (newPress && newPress()) {
                ++stKeyWake_;
                break;
            }
            time_->runLoop(std::min(r, 0.002));
        }
    }
    // Taken from the clock and not from the planned time, so a late frame moves the later slots
    // and is not caught up.
    slotAt_ = time_->now();
    // Tells the next sendFrame() that the wait is already done; it clears the flag at once, so it
    // covers one frame.
    slotted_ = true;
    return true;
}

bool Centauri80Link::send(const Frame& frame) {
    return core_.write([&] { return sendFrame(frame); });
}

// Returns true also when nothing was written, because the picture was fresh or the keeper took the
// frame over. False means the frame was cut short or the connection could not be opened or was
// dropped.
bool Centauri80Link::sendFrame(const Frame& frame) {
    const bool wasSlotted = slotted_;
    slotted_ = false;
    if (o_.total > 136) {
        const double now = time_->now();
        if (wasSlotted) {
            // After a paced render only 12 ms between the starts of two writes is enforced, so an
            // early key press is not held back for a full slot.
            if (frameAt_ != LinkTime::past && now - frameAt_ < 0.012) {
                time_->pace(0.012 - (now - frameAt_));
            }
        } else {
            // Without beforeRender() the calls themselves are spaced: one that comes 10 ms after
            // the previous waits another 20 ms.
            if (now - callAt_ < kSlot) time_->pace(kSlot - (now - callAt_));
            callAt_ = time_->now();
        }
    }
    if (!core_.ensureOpen()) return false;

    const size_t total = size_t(o_.total);
    Bytes out(3 * total, 0);
    const size_t keyLeds = size_t(std::min(o_.total, o_.leds));
    // A short frame leaves the remaining LEDs black, and a long one is cut at the key LEDs.
    std::copy_n(frame.begin(), std::min(frame.size(), 3 * keyLeds), out.begin());
    // An extra LED copies its owner's colour if it is still black. With led 90 and owner 12, bytes
    // 36 to 38 of the frame go to 270 to 272. This must come before the blend, which reads the
    // filled-in colours.
    for (const auto& [led, owner] : o_.extra) {
        if (led < 0 || size_t(led) >= total || owner < 0) continue;
        const size_t at = size_t(3 * led);
        if (out[at] || out[at + 1] || out[at + 2]) continue;
        if (frame.size() < size_t(3 * owner + 3)) continue;
        std::copy_n(frame.begin() + 3 * owner, 3, out.begin() + long(at));
    }
    for (const auto& e : o_.blend) {
        // Targets lie past the key LEDs and sources within them, so no blend reads another's
        // result and their order is free.
        if (e.led < o_.leds || e.led >= o_.total) continue;
        for (int c = 0; c < 3; ++c) {
            double sum = 0;
            for (const auto& s : e.src) {
                if (s.slot >= 0 && s.slot < o_.leds) sum += out[size_t(3 * s.slot + c)] * s.w;
            }
            // Halves of 255 and 100 give 177.5, stored as 178. The clamp holds weights that sum to
            // more than 1, or are negative, within a byte.
            out[size_t(3 * e.led + c)] = uint8_t(std::clamp(std::round(sum), 0.0, 255.0));
        }
    }
    std::shared_ptr<HiveStripRender> strips;
    {
        std::lock_guard hold(mu_);
        strips = strips_;
        // Saved before the strips are drawn, as the keeper draws them afresh on its own copy.
        if (strips) base_ = out;
    }
    if (strips) strips->apply(out, time_->now());
    // An unchanged picture is skipped only within 90 ms of the player's last own write; after that
    // it goes out again.
    if (turns_.shows(out) && time_->now() - lastSent_ < kKeepAlive) return true;

    // While the keeper writes, it writes this frame right after.
    const LinkTurns::Player turn = turns_.playerTake(out);
    if (!turn.taken) return true;
    // Gives the turn back on every return below, failures included. It is declared only once the
    // turn is taken, so a frame left to the keeper does not end the keeper's turn.
    struct End {
        LinkTurns& turns;
        ~End() { turns.end(); }
    } end{turns_};
    // A frame the keeper wrote for this thread failed: reconnect.
    if (turn.broken) {
        core_.drop();
        return false;
    }
    bool started = false;
    {
        std::lock_guard hold(mu_);
        started = started_;
    }
    if (o_.start && !started) {
        std::string replies[2];
        const Bytes reports[2] = {CentauriProto::pkt(0x0F, 0x85, {0x01}),
                                  CentauriProto::pkt(0x0F, 0x83, {0x07})};
        for (int i = 0; i < 2; ++i) {
            // Each start report waits for its answer before the next goes out, but only a failed
            // write breaks off.
            const auto [err, text] = startPkt(reports[i]);
            time_->sleep(0.002);
            if (err != platform::HidResult::ok) {
                ++sendFails_;
                core_.logSendFailed(err, LinkCore::kReconnect + (sendFails_ <= 3 ? hint() : std::string()),
                                    "开始包");
                core_.drop();
                return false;
            }
            replies[i] = text;
        }
        {
            std::lock_guard hold(mu_);
            // Set only after both reports went out; from here on the keeper may write as well.
            started_ = true;
        }
        log("已发开始包(0F 85 01 回 " + replies[0] + ";0F 83 07 回 " + replies[1] + ")");
    }
    const double last = turns_.lastWrite();
    // Read before writing, since writeFrame() stamps a new time. The first write has no gap.
    const double gap = last == LinkTime::past ? 0 : time_->now() - last;
    const double t0 = time_->now();
    const platform::HidResult err = writeFrame(*core_.dev(), out);
    stat((time_->now() - t0) * 1000, frameAt_ == LinkTime::past ? 0 : (t0 - frameAt_) * 1000);
    // Set even when the write failed; it marks the start of the attempt, from which the next
    // interval is measured.
    frameAt_ = t0;
    if (err == kCutShort) return false;
    if (err != platform::HidResult::ok) {
        ++sendFails_;
        // The advice about other programs is added only while at most 4 frames have gone out on
        // this connection and at most 3 sends have failed.
        core_.logSendFailed(err, LinkCore::kReconnect +
                                     (sentFrames_ <= 4 && sendFails_ <= 3 ? hint() : std::string()));
        core_.drop();
        return false;
    }
    if (gap > 0.15 && gapLogs_ <= 9) {
        ++gapLogs_;
        log(format("两帧间隔 %.0f ms(超过 150 ms,键盘可能退回自带灯效闪一下)", gap * 1000));
    }
    (void)turns_.wrote(std::move(out));
    lastSent_ = time_->now();
    ++sentFrames_;
    return true;
}

// Feeds the send statistics and logs a window when it closes. While stLines_ is below 3 each
// window gets a line; later ones only if they ran badly: under 25 frames a second or with a gap
// over 80 ms. A rate of 5 or less counts as idle, so 24 is logged and 4 is not.
void Centauri80Link::stat(double ms, double intervalMs) {
    if (stLines_ > 32) return;
    stGapMax_ = std::max(stGapMax_, intervalMs);
    const auto w = stats_.sent(time_->now(), ms);
    if (!w) return;
    const double rate = w->rate();
    if (stLines_ < 3 || ((rate < 25 || stGapMax_ > 80) && rate > 5)) {
        log(format("10 秒统计%s:%d 帧(%.1f 帧/秒),每帧发送平均 %.1fms、最长 %.1fms;最长帧间隔 "
                   "%.0fms;按键提前发 %d 次",
                   stLines_ >= 3 ? "(不顺)" : "", w->frames, rate, w->avgMs(), w->maxMs, stGapMax_,
                   stKeyWake_) +
            GameEco::tail());
        ++stLines_;
    }
    // Cleared at the end of each window, whether or not it was logged, so the next one counts only
    // its own.
    stKeyWake_ = 0;
    stGapMax_ = 0;
}

void Centauri80Link::release() {
    // Once the quit has begun it closes the device itself.
    (void)core_.write([this] {
        // After the keeper's write on its way, which then finds its device
        // gone.
        turns_.takeWaiting();
        // Logged only with a device open, so releasing an unconnected link leaves no line.
        if (core_.dev()) log("停止发送");
        core_.drop();
        // The turn is given back only after the drop.
        turns_.end();
        return true;
    });
}

}  // namespace ovik
