/*
 * Repeats pass() on a thread that probe() starts: a pass takes the first live keyboard source with
 * a fresh frame, reduces the frame to one smoothed colour and writes it to the mouse. The open
 * handle belongs to whoever set held_ under io_; a suspend or shutdown that finds it taken leaves
 * a flag, and endPass() does the closing. What ui() shows goes through st_ and presentMu_, which
 * are not held during device I/O. Once shutdown() has closed the fence, pass() returns a negative
 * value and the thread ends.
 */
#include "drivers/mouse/mouse_link.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "boards/game_eco.h"
#include "boards/hid_find.h"
#include "boards/key_map.h"
#include "log/lights_log.h"
#include "drivers/common/hex_dump.h"
#include "drivers/common/io_fail.h"
#include "drivers/common/quit_hand_back.h"
#include "drivers/common/text_format.h"
#include "platform/threads/main_queue.h"
#include "platform/session/ovik_run.h"
#include "platform/threads/run_loop.h"
#include "platform/files/settings.h"
#include "platform/threads/thread_util.h"

namespace ovik {

using platform::HidReportType;
using platform::HidResult;

namespace {
constexpr const char* kFollowKey = "mouse.follow";
constexpr const char* kFpsKey = "mouse.wirelessFps";
}  // namespace

MouseLight::MouseLight(Fetch fetch, std::shared_ptr<LinkTime> time, bool threaded,
                       std::optional<Notices> notices)
    : fetch_(std::move(fetch)), time_(std::move(time)), threaded_(threaded) {
    const bool system = threaded_ && !platform::OvikRun::snapshot();
    // The quit closes the follower's fence and lets go of the mouse once the
    // pass on its way ended.
    if (system) quitHook_ = QuitHandBack::enrol("mouse", fence_, [this] { shutdown(); });
    // A follower driven by its caller, or one in snapshot mode, hears no sleep or wake unless
    // notices were passed in.
    if (!notices && !system) return;
    const Notices n = notices.value_or(Notices{});
    platform::SleepWatch& watch = n.sleep ? *n.sleep : platform::sleepWatch();
    auto later = n.later ? n.later : [](double seconds, std::function<void()> work) {
        platform::dispatchMainAfter(seconds, std::move(work));
    };
    std::weak_ptr<int> alive = alive_;
    // The device is reopened a while after the wake, once the receivers are
    // back on the bus.
    watch.add({.willSleep =
                   [this, alive] {
                       if (!alive.expired()) suspend("电脑睡眠");
                   },
               .didWake =
                   [this, alive, later] {
                       later(kWakeDelay, [this, alive] {
                           // Checked again here because the follower may have been destroyed
                           // during the delay.
                           if (!alive.expired()) woke();
                       });
                   }});
}

// The order matters: the sleep handlers are cut off first, then shutdown() makes the next pass()
// return a negative value, and only then can the join finish. It may have to wait out the sleep
// between two passes.
MouseLight::~MouseLight() {
    alive_.reset();
    quitHook_.reset();
    shutdown();
    std::lock_guard hold(threadMu_);
    if (thread_.joinable()) thread_.join();
}

MouseLight& MouseLight::shared(Fetch fetch) {
    // Never destroyed: the follower thread may still be asleep at exit.
    static MouseLight* one = new MouseLight(std::move(fetch));
    return *one;
}

bool MouseLight::follow() {
    // Asked by the follower on every pass and by the lights page on every
    // refresh.
    static platform::SettingsCached<bool> on(
        [](const platform::Settings& s) { return s.boolean(kFollowKey, false); });
    return on.get();
}

void MouseLight::setFollow(bool on) {
    platform::settings().set(kFollowKey, on);
}

double MouseLight::wirelessFps() {
    // The stored rate is held to 10 to 60, so 5 gives 10 and 200 gives 60.
    return std::clamp(platform::settings().number(kFpsKey, MouseProto::wirelessFpsDef), 10.0, 60.0);
}

void MouseLight::log(const std::string& text) {
    LightsLog::write("[mouse] " + text);
}

// Each key weighs as much as its brightest channel, so unlit keys do not darken the result. Keys
// of (255,0,0) and (0,0,51) weigh 255 and 51 and give (212.5, 0, 8.5).
std::array<double, 3> MouseLight::wavg(const Frame& frame, const std::vector<int64_t>& lit) {
    double r = 0, g = 0, b = 0, w = 0;
    for (int64_t s : lit) {
        // Slot s needs bytes 3s to 3s+2; a negative slot or one past a short frame is skipped.
        if (s < 0 || size_t(s) * 3 + 2 >= frame.size()) continue;
        const double cr = frame[size_t(s) * 3], cg = frame[size_t(s) * 3 + 1],
                     cb = frame[size_t(s) * 3 + 2];
        const double k = std::max({cr, cg, cb});
        r += cr * k;
        g += cg * k;
        b += cb * k;
        w += k;
    }
    // An all-black frame or an empty slot list would otherwise divide by zero.
    if (w <= 0) return {0, 0, 0};
    return {r / w, g / w, b / w};
}

// The share of the way to the new colour for a step of dt seconds: 0.45 for 0.04 s, about 0.70 for
// 0.08 s. Using the elapsed time keeps the fade equally fast at every pass rate. From one second
// on the jump is practically complete, and a negative dt gives 0.
double MouseLight::smoothK(double dt) {
    const double n = dt < 1 ? std::max(dt, 0.0) / 0.04 : 25.0;
    return 1 - std::pow(0.55, n);
}

std::optional<MouseProto::Conn> MouseLight::presentConn() const {
    std::lock_guard hold(presentMu_);
    return presentConn_;
}

// The order of the models and of their connections decides which one wins when several are plugged
// in. Within a match, the interface whose primary usage page fits is preferred to the first
// listed.
std::optional<MouseLight::Found> MouseLight::find() const {
    for (const auto& m : MouseProto::models()) {
        for (const auto& c : m.conns) {
            const auto list = HidFind::devices({.vendorId = uint32_t(m.vid),
                                                .productId = uint32_t(c.pid),
                                                .deviceUsagePage = uint32_t(m.page)});
            if (list.empty()) continue;
            for (const auto& d : list)
                if (d->info().primaryUsagePage == uint32_t(m.page)) return Found{d, c};
            return Found{list.front(), c};
        }
    }
    return std::nullopt;
}

void MouseLight::probe() {
    const auto found = find();
    const auto had = presentConn();
    // Logs only when the mouse appears, disappears or changes its product id, so repeated probes
    // stay quiet.
    if (found.has_value() != present_.load() || (found && (!had || had->pid != found->conn.pid))) {
        log(found ? format("找到鼠标 0B05:%04X(%s)", found->conn.pid, found->conn.title.c_str())
                  : std::string("鼠标不见了"));
    }
    present_.store(found.has_value());
    {
        std::lock_guard hold(presentMu_);
        presentConn_ = found ? std::optional(found->conn) : std::nullopt;
    }
    if (!found || !threaded_) return;
    if (fence_->closed()) return;
    std::lock_guard hold(threadMu_);
    // thread_ stays joinable even after loop() has returned, so a second follower is not started.
    if (!thread_.joinable()) thread_ = std::thread([this] { loop(); });
}

void MouseLight::loop() {
    platform::setCurrentThreadName("lights.mouse");
    (void)platform::setCurrentThreadPriority(platform::ThreadPriority::normal);
    for (;;) {
        const double s = pass();
        if (s < 0) return;
        time_->sleep(s);
    }
}

// The status text takes the first case that applies, so a missing mouse hides the off state, and
// an error hides the waiting text for 10 seconds.
MouseLight::UI MouseLight::ui() const {
    UI u;
    u.present = present_.load();
    u.on = follow();
    if (const auto c = presentConn()) u.conn = c->title;
    std::lock_guard hold(st_);
    u.color = shown_;
    u.src = src_;
    u.fps = fps_;
    if (!u.present) {
        u.status = "没有连接支持的鼠标";
    } else if (!u.on) {
        u.status = "已关闭，鼠标显示它自己的灯效";
    } else if (err_ && time_->now() - errAt_ < 10) {
        u.status = *err_;
    } else if (!src_ || !shown_) {
        u.status = why_.empty() ? std::string("等键盘播放灯效") : why_;
    } else {
        u.status = "正在跟随「" + *src_ + "」· " + std::to_string(std::lround(fps_)) + " 帧/秒";
    }
    return u;
}

void MouseLight::snapshotFake() {
    present_.store(true);
    {
        std::lock_guard hold(presentMu_);
        presentConn_ = MouseProto::models()[0].conns[0];
    }
    std::lock_guard hold(st_);
    shown_ = Rgb{0x00, 0xC2, 0xFF};
    src_ = "K99 V3";
    fps_ = 60;
}

void MouseLight::shutdown() {
    // No pass starts after this; the quit calls it once the last one ended.
    fence_->close();
    {
        std::lock_guard hold(io_);
        quit_ = true;
        // A pass on its way closes the mouse as it ends.
        if (held_) return;
        // Taking the hold keeps a pass off the device while it is closed outside io_.
        held_ = true;
    }
    closeDevice();
    std::lock_guard hold(io_);
    held_ = false;
}

void MouseLight::suspend(const std::string& reason) {
    {
        std::lock_guard hold(threadMu_);
        // The follower thread was not started yet, so it has opened nothing that needs closing.
        if (!thread_.joinable() && threaded_) return;
    }
    bool was = false;
    {
        std::lock_guard hold(io_);
        // Only the first of several suspends leaves a reason, so the stop is logged once.
        was = std::exchange(suspended_, true);
        // The sleep is heard on the GUI thread, which never touches the
        // mouse: the follower's next pass (at most half a second away while
        // the mouse is open) writes nothing and closes it as it ends, as the
        // pass on its way does.
        if (threaded_ || held_) {
            if (!was) suspendWhy_ = reason;
            return;
        }
        held_ = true;
    }
    // Without a thread of its own the caller runs the passes and closes the
    // mouse itself.
    if (!was && dev_) log(reason + ",停发");
    closeDevice();
    std::lock_guard hold(io_);
    held_ = false;
}

// Sets flags only; the next pass drops the handle from before the sleep and opens a new one.
void MouseLight::woke() {
    std::lock_guard hold(io_);
    wake_ = true;
    suspended_ = false;
    suspendWhy_.clear();
}

// Checks for a late suspend or quit and gives up the hold under one lock, so a request either is
// seen here or finds held_ already false. After a close dev_ is empty, and the second round
// releases.
void MouseLight::endPass() {
    for (;;) {
        std::string why;
        {
            std::lock_guard hold(io_);
            if (!((suspended_ || quit_) && dev_)) {
                suspendWhy_.clear();
                held_ = false;
                return;
            }
            why = std::exchange(suspendWhy_, {});
        }
        if (!why.empty()) log(why + ",停发");
        closeDevice();
    }
}

void MouseLight::fail(const std::string& text) {
    const double now = time_->now();
    std::lock_guard hold(st_);
    err_ = text;
    errAt_ = now;
    // The same error is logged again only after 300 seconds, while the status is refreshed at each
    // failure.
    if (text != lastErrLog_ || now - lastErrLogAt_ > 300) {
        log("出错 " + text);
        lastErrLog_ = text;
        lastErrLogAt_ = now;
    }
}

// The caller must have the hold. Calling it with nothing open is harmless.
void MouseLight::closeDevice() {
    if (dev_) {
        dev_->unschedule();
        dev_->close();
        dev_.reset();
    }
    conn_.reset();
    model_.clear();
}

bool MouseLight::openDevice() {
    if (dev_) return true;
    const auto found = find();
    if (!found) {
        fail("找不到鼠标");
        return false;
    }
    platform::HidHandleRef h = platform::hidOpen(found->dev);
    if (!h) {
        fail("打不开鼠标的灯光接口（先退出鼠标的官方驱动软件）");
        return false;
    }
    conn_ = found->conn;
    const uint8_t rid = conn_->rid;
    // Replies are taken on this (the follower's) thread, while a query runs
    // its loop, and kept under the queue's own lock.
    h->setInputCallback([this, rid](uint8_t, std::span<const uint8_t> r) {
        replies_.push(MouseProto::payload(r, rid));
        time_->wake();
    });
    // Replies arrive only while this thread's run loop runs, which query() sees to.
    h->schedule(platform::RunLoop::current());
    // Set before the model query, since write() refuses to send without dev_ and conn_.
    dev_ = std::move(h);
    if (conn_->kind == "omni") {
        if (const auto r = query(MouseProto::model()); r && r->size() >= 5) {
            // The name is read from bytes 4 to 15, keeping printable ASCII only, so it has at most
            // 12 characters.
            for (size_t i = 4; i < std::min<size_t>(r->size(), 16); ++i)
                if ((*r)[i] >= 0x20 && (*r)[i] <= 0x7E) model_.push_back(char((*r)[i]));
        }
    }
    log(format("打开 0B05:%04X(%s,报告号 %d)", conn_->pid, conn_->title.c_str(), int(rid)) +
        (model_.empty() ? std::string() : " 型号 " + model_));
    // Makes the next aliveNow() ask the mouse instead of reusing an answer from an earlier handle.
    aliveAt_ = 0;
    std::lock_guard hold(st_);
    err_.reset();
    return true;
}

bool MouseLight::write(const MouseProto::Bytes& command, std::string* error) {
    if (!dev_ || !conn_) {
        if (error) *error = "没有打开的鼠标";
        return false;
    }
    // Commands go out only in the form frame() gives them; one it returns nothing for is logged
    // and dropped.
    const auto report = MouseProto::frame(command, *conn_);
    if (!report) {
        log("拦下一包不在白名单里的命令 " + HexDump::hex(command, 8));
        if (error) *error = "命令不在白名单里";
        return false;
    }
    const HidResult r = dev_->setReport(HidReportType::output, conn_->rid, *report);
    if (r != HidResult::ok) {
        if (error) *error = sendFailText(r);
        return false;
    }
    return true;
}

// Empties the queue first so that a late reply to an earlier command is not taken. An answer must
// repeat the command's first two bytes; others are discarded until 0.4 seconds have passed.
std::optional<MouseProto::Bytes> MouseLight::query(const MouseProto::Bytes& command) {
    replies_.clear();
    if (!write(command, nullptr)) return std::nullopt;
    const double deadline = time_->now() + 0.4;
    for (;;) {
        while (auto next = replies_.pop()) {
            auto r = std::move(*next);
            if (r.size() > 2 && r[0] == command[0] && r[1] == command[1]) return r;
        }
        if (!(time_->now() < deadline) || !dev_) return std::nullopt;
        time_->runLoop(std::min(0.002, deadline - time_->now()));
    }
}

// A yes holds for 10 seconds and a no for 2, so a sleeping mouse is noticed soon after it wakes
// without a query on every pass. No reply counts as offline.
bool MouseLight::aliveNow(double now) {
    if (aliveOk_ && now - aliveAt_ < 10) return true;
    if (!aliveOk_ && now - aliveAt_ < 2) return false;
    aliveAt_ = now;
    const auto r = query(MouseProto::alive());
    const auto online = r ? MouseProto::aliveReply(*r) : std::nullopt;
    if (!online) {
        if (aliveOk_) log("Omni:鼠标不在线(没回应),先不发");
        aliveOk_ = false;
        return false;
    }
    if (*online != aliveOk_) log(*online ? "Omni:鼠标在线" : "Omni:鼠标不在线(回包 [4]≠1),先不发");
    aliveOk_ = *online;
    return aliveOk_;
}

void MouseLight::clearShown(const std::string& why, bool resetWhy) {
    std::lock_guard hold(st_);
    shown_.reset();
    src_.reset();
    if (resetWhy) why_ = why;
    fps_ = 0;
}

double MouseLight::pass() {
    // Every pass writes under a pass of the fence: the quit waits for it,
    // and no lock is held while the pass talks to the mouse.
    const WriteFence::Pass writing = fence_->enter();
    if (!writing) return -1;
    const double now = time_->now();
    if (now - listAt_ >= 1 && fetch_) {
        list_ = fetch_();
        listAt_ = now;
    }
    bool wake = false, suspended = false;
    {
        std::lock_guard hold(io_);
        if (quit_) return -1;
        // A suspend closing the mouse just now: look again shortly.
        if (held_) return 0.05;
        held_ = true;
        wake = std::exchange(wake_, false);
        suspended = suspended_;
    }
    // Releases the hold on every return below. It is destroyed before the fence pass declared
    // above it, so a quit waiting for that pass finds the mouse already closed.
    struct Held {
        MouseLight* m;
        ~Held() { m->endPass(); }
    } held{this};
    // Forgetting the last colour forces a fresh write, and first_ stops a fade from the colour
    // before the sleep.
    if (wake) {
        closeDevice();
        first_ = true;
        prev_ = {0, 0, 0};
        lastWritten_.reset();
    }
    if (suspended) {
        clearShown("电脑睡眠中");
        return 0.3;
    }
    if (now - writesAt_ >= 60) {
        if (writes_ > 0)
            log(format("60 秒发了 %d 包(约 %.1f 包/秒)", writes_, writes_ / (now - writesAt_)));
        writes_ = 0;
        writesAt_ = now;
    }
    const auto reset = [&](const std::string& why, double pause) {
        clearShown(why);
        first_ = true;
        prev_ = {0, 0, 0};
        lastWritten_.reset();
        return pause;
    };
    if (!follow()) {
        if (dev_) {
            log("开关关掉,停发");
            closeDevice();
        }
        return reset("", 0.3);
    }
    std::optional<MouseSource> chosen;
    for (const auto& read : list_) {
        MouseSource s = read();
        // The earliest reader in the list wins; a live keyboard that sent nothing for a second is
        // passed over.
        if (s.live && now - s.sentAt < 1) {
            chosen = std::move(s);
            break;
        }
    }
    if (!chosen || chosen->frame.empty()) {
        // A gap of up to 3 seconds keeps the handle and the shown colour, so a short break in the
        // effect causes no reopening.
        if (now - lastSample_ <= 3) return 0.1;
        if (dev_) {
            log("没有键盘在播放,停发");
            closeDevice();
        }
        return reset("没有键盘在播放灯效，鼠标停在最后的颜色", 0.1);
    }
    // The list of usable slots is built once per source id and reused from then on.
    auto it = slots_.find(chosen->id);
    if (it == slots_.end()) {
        std::vector<int64_t> list;
        for (const auto& k : chosen->keys)
            if (k.rect.w > 0 && k.rect.h > 0 && k.slot >= 0 && k.slot < KeyMap::slotCount)
                list.push_back(k.slot);
        it = slots_.emplace(chosen->id, std::move(list)).first;
    }
    std::array<double, 3> c = wavg(chosen->frame, it->second);
    if (!first_) {
        const double k = smoothK(now - lastSample_);
        // With prev_ at 0, a target of 200 and 0.04 seconds elapsed, the channel moves to 90.
        for (size_t i = 0; i < 3; ++i) c[i] = prev_[i] + k * (c[i] - prev_[i]);
    }
    Rgb rgb{};
    for (size_t i = 0; i < 3; ++i) rgb[i] = uint8_t(std::clamp(std::lround(c[i]), 0L, 255L));

    bool active = false;
    double interval = 1.0 / MouseProto::wiredFps;
    bool stop = false;
    {
        std::lock_guard hold(io_);
        // Read again because a suspend or quit may have come since the pass began.
        stop = quit_ || suspended_;
    }
    {
        if (stop || !follow()) {
            // not active
        } else if (!openDevice()) {
            // Keeps the old reason; ui() shows the error that openDevice() recorded.
            clearShown("", false);
        } else {
            const bool wireless = conn_->wireless;
            if (wireless) interval = 1.0 / wirelessFps();
            if (conn_->kind == "omni" && !aliveNow(now)) {
                clearShown("鼠标在休眠，动一下鼠标唤醒它");
                lastWritten_.reset();
                // Looks again twice a second, sooner than the 2 seconds an inactive pass waits.
                interval = 0.5;
                active = true;
            } else {
                bool ok = true;
                // An unchanged colour is sent again only after 1 second by cable or 2 by wireless.
                const bool same = lastWritten_ && *lastWritten_ == rgb &&
                                  now - writtenAt_ <= (wireless ? 2.0 : 1.0);
                if (!same) {
                    std::string error;
                    if (write(MouseProto::direct(rgb[0], rgb[1], rgb[2]), &error)) {
                        ++writes_;
                        lastWritten_ = rgb;
                        writtenAt_ = now;
                    } else {
                        fail("发送出错 " + error);
                        // The next pass then reopens the mouse, after the 2 seconds returned for
                        // an inactive pass.
                        closeDevice();
                        lastWritten_.reset();
                        clearShown("发送出错，正在重连");
                        ok = false;
                    }
                }
                if (ok) {
                    // Counts passes whose colour stands, including those that skipped the write,
                    // so fps_ is not the packet rate.
                    ++shownN_;
                    std::lock_guard st(st_);
                    shown_ = rgb;
                    src_ = chosen->title;
                    why_.clear();
                    active = true;
                }
            }
        }
    }
    if (now - shownAt_ >= 1) {
        std::lock_guard hold(st_);
        fps_ = shownN_ / (now - shownAt_);
        shownN_ = 0;
        shownAt_ = now;
    }
    // Kept up to date even when nothing was written, so the fade goes on from the sampled colour.
    first_ = false;
    prev_ = c;
    lastSample_ = now;
    if (!active) return 2;
    // Can only lengthen the interval, never shorten it.
    if (GameEco::active()) interval = std::max(interval, GameEco::frameInterval);
    // Takes off the time the pass itself used: an interval of 0.020 after 0.005 of work sleeps
    // 0.015, and never less than 0.004.
    return std::max(0.004, interval - (time_->now() - now));
}

// Both closures call static members only, so the switch works without a MouseLight object.
Board::Switch mouseFollowSwitch() {
    return Board::Switch{[] { return MouseLight::follow(); },
                         [](bool on) {
                             MouseLight::setFollow(on);
                             MouseLight::log(std::string("跟随键盘 → ") + (on ? "开" : "关"));
                         }};
}

}  // namespace ovik
