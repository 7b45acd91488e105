#include "platform/input/keytap.h"

#include <linux/input-event-codes.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <mutex>
#include <set>

#include "platform/input/keytap_codes.h"
#include "platform/session/stack_sampler.h"
#include "platform/threads/thread_util.h"

namespace ovik::platform {

namespace {

constexpr size_t kMaxCode = 768;

// Whether the modifier `m` is down according to an event's flags: the
// device bits tell the side when there are any, else the generic flag
// stands for both sides.
bool modifierDownIn(const KeyFlags::Modifier& m, uint64_t flags) {
    if (flags & KeyFlags::deviceBits) return (flags & m.device) != 0;
    return (flags & m.flag) != 0;
}

uint8_t modifierBit(const KeyFlags::Modifier& m) {
    return static_cast<uint8_t>(1u << (m.usage - 0xE0));
}

// Every tap alive in this process, so that anyone may ask whether keyboards
// are taken over without knowing who took them.
std::mutex& liveMu() {
    static std::mutex m;  // guards live()
    return m;
}
std::set<const KeyTap*>& live() {
    static std::set<const KeyTap*>* s = new std::set<const KeyTap*>;
    return *s;
}

}  // namespace

std::optional<KeyEmit> KeyEmit::post(int vk, Kind kind, uint64_t flags) {
    if (vk < 0 || kind == Kind::original) return std::nullopt;
    const KeyCodeRow* row = KeyCodes::byVk(static_cast<uint32_t>(vk));
    if (row == nullptr) return std::nullopt;
    return KeyEmit{kind, row->evdev, flags};
}

KeyTap::KeyTap(std::unique_ptr<KeySource> source, std::unique_ptr<KeySink> sink,
               KeyTapHandler& handler, Options options)
    : source_(std::move(source)),
      sink_(std::move(sink)),
      handler_(handler),
      options_(std::move(options)),
      clock_(options_.clock != nullptr ? *options_.clock : Clock::system()) {
    quitLink_->tap = this;
    std::lock_guard lock(liveMu());
    live().insert(this);
}

KeyTap::~KeyTap() {
    {
        std::lock_guard lock(quitLink_->mu);
        quitLink_->tap = nullptr;
    }
    stop();
    std::lock_guard lock(liveMu());
    live().erase(this);
}

bool KeyTap::anyRunning() {
    std::lock_guard lock(liveMu());
    return std::any_of(live().begin(), live().end(),
                       [](const KeyTap* t) { return t->starting_.load() || t->running(); });
}

void KeyTap::log(const std::string& line) const {
    if (options_.log) options_.log(line);
}

bool KeyTap::start(std::string& error) {
    std::lock_guard life(lifeMu_);
    if (running()) return true;
    starting_ = true;
    struct Started {
        std::atomic<bool>& flag;
        ~Started() { flag = false; }
    } started{starting_};
    if (abandoned_) {
        error = "事件钩子线程卡住了";
        return false;
    }
    // A debugger recording our stacks stops the whole process while it
    // looks: keyboards taken over then would not type at all. The next
    // apply takes them.
    if (stackSampleRunning()) {
        error = "正在抓调用栈";
        log("[改键] 正在抓 Ovik 的调用栈,抓完再接管键盘");
        return false;
    }
    if (thread_.joinable()) thread_.join();  // a thread that ended on an error
    if (closesOwed_) closeDevicesLocked();     // left open by the quit's stop
    if (watchdogThread_.joinable()) {
        stopping_ = true;
        watchCv_.notify_all();
        watchdogThread_.join();
    }
    // The virtual keyboard first: a keyboard taken over with nowhere to
    // send its keys would not type at all. Making it can take a while, so
    // not under the sink's lock: a post meanwhile is refused at once. No
    // one else touches the sink before it counts as open.
    if (!sink_->open(error)) {
        log("[改键] 虚拟键盘建不起来,不接管键盘: " + error);
        state_ = State::stopped;
        return false;
    }
    {
        std::lock_guard lock(sinkMu_);
        sinkOpen_ = true;
        down_.reset();
        outMods_ = 0;
        sinkError_.clear();
        sinkFailed_ = false;
        sinkGivenUp_ = false;
    }
    if (!source_->open(error)) {
        log("[改键] 键盘打不开,不接管: " + error);
        std::lock_guard lock(sinkMu_);
        sink_->close();
        sinkOpen_ = false;
        state_ = State::stopped;
        return false;
    }
    // The lights the desktop sets on the virtual keyboard (Caps Lock ...)
    // go on to the keyboards the user looks at.
    if (const int fd = sink_->ledFd(); fd >= 0) source_->watch(fd);
    stopping_ = false;
    stalled_ = false;
    suspended_ = false;
    resumePending_ = false;
    {
        std::lock_guard lock(exitMu_);
        finished_ = false;
    }
    busySince_ = 0;
    devices_.clear();
    ticks_.clear();
    capsOn_ = false;
    state_ = State::running;
    thread_ = std::thread([this] { run(); });
    if (options_.watchdogThread) watchdogThread_ = std::thread([this] { watchdog(); });
    // The quit path (the quit item, SIGINT and SIGTERM end in it) gives the
    // keyboards back before the process goes.
    quitToken_ = WillTerminate::observe([link = quitLink_] {
        std::lock_guard lock(link->mu);
        if (link->tap != nullptr) link->tap->quitStop();
    });
    log("[改键] 事件钩子已开,键盘已接管");
    return true;
}

void KeyTap::stop() {
    if (thread_.joinable() && std::this_thread::get_id() == thread_.get_id()) {
        // From the handler itself: let go now; the thread ends on its own
        // and a later stop() from elsewhere joins it.
        stopping_ = true;
        giveBackAll(nullptr);
        return;
    }
    std::lock_guard life(lifeMu_);
    stopLocked();
}

void KeyTap::quitStop() {
    // Whoever holds the tap's life now either stops it, and gave every
    // keyboard and key back before it closes the devices, or has just
    // started it, and the quit's stop on the tap's queue comes after that
    // start. Neither's device I/O may hold the quit. Nor may its own: once
    // every keyboard and key is given back, closing the devices is left to
    // the next stop, or to the end of the process, so a close that hangs
    // (a hub answering late) never keeps the quit.
    std::unique_lock life(lifeMu_, std::try_to_lock);
    if (life.owns_lock()) stopLocked(false);
}

void KeyTap::closeDevicesLocked() {
    closesOwed_ = false;
    source_->close();
    std::lock_guard lock(sinkMu_);
    if (sinkOpen_) sink_->close();
    sinkOpen_ = false;
}

void KeyTap::stopLocked(bool closeDevices) {
    if (!thread_.joinable() && !watchdogThread_.joinable() && state_ == State::stopped) {
        if (closesOwed_ && closeDevices) closeDevicesLocked();
        return;
    }
    stopping_ = true;
    // Keyboards and keys first, before waiting for anything: a tap thread
    // stuck in its handler must not keep them.
    giveBackAll(nullptr);
    source_->wake();
    { std::lock_guard lock(watchMu_); }
    watchCv_.notify_all();
    if (watchdogThread_.joinable()) watchdogThread_.join();
    if (thread_.joinable()) {
        // A thread stuck in its handler past the stall time-out is not
        // waited for: the quit must not hang on it. Its keyboards are given
        // back already; the source and sink stay for it to finish with.
        for (;;) {
            (void)checkStall();
            if (state_ == State::givenBack) {
                abandoned_ = true;
                thread_.detach();
                state_ = State::stopped;
                quitToken_.reset();
                log("[改键] 事件钩子线程卡住了,键盘已交还,不再等它");
                return;
            }
            std::unique_lock lock(exitMu_);
            if (exitCv_.wait_for(lock, std::chrono::milliseconds(50),
                                 [this] { return finished_; })) {
                break;
            }
        }
        thread_.join();
    }
    if (closeDevices) {
        closeDevicesLocked();
    } else {
        closesOwed_ = true;
    }
    const bool wasOn = state_ != State::stopped;
    state_ = State::stopped;
    quitToken_.reset();
    if (wasOn) log("[改键] 事件钩子已关,键盘已交还");
}

void KeyTap::giveBackAll(const char* why) {
    source_->setGrabbed(false);
    {
        std::lock_guard lock(sinkMu_);
        if (sinkOpen_) releaseHeldLocked();
    }
    if (why != nullptr) log(why);
    failOnSink();
}

void KeyTap::suspend(bool on) {
    if (on) {
        if (!running() || suspended_.exchange(true)) return;
        resumePending_ = false;
        giveBackAll("[改键] 程序要暂停,键盘先交还系统");
        return;
    }
    if (!suspended_.exchange(false)) return;
    // The tap thread takes them again: it alone knows what they hold.
    resumePending_ = true;
    source_->wake();
}

void KeyTap::watchdog() {
    setCurrentThreadName("ovik.keymap.dog");
    for (;;) {
        {
            std::unique_lock lock(watchMu_);
            watchCv_.wait_for(lock, std::chrono::milliseconds(100),
                              [this] { return stopping_.load(); });
        }
        if (stopping_) return;
        (void)checkStall();
    }
}

bool KeyTap::checkStall() {
    const double since = busySince_.load();
    if (since <= 0 || state_ != State::running) return false;
    const double now = clock_.now();
    if (now - since < options_.stallTimeout) return false;
    bool expected = false;
    if (!stalled_.compare_exchange_strong(expected, true)) return false;
    state_ = State::givenBack;
    char line[160];
    std::snprintf(line, sizeof line,
                  "[改键] 事件钩子 %.1f 秒没处理完一个按键,键盘先交还系统直接打字", now - since);
    giveBackAll(line);
    // A thread that came back meanwhile waits for keys that no longer come:
    // let it take the keyboards again.
    source_->wake();
    return true;
}

void KeyTap::retake(const char* line) {
    for (auto& entry : devices_) {
        entry.second.keys.reset();
        entry.second.phys.reset();
        entry.second.mods = 0;
        entry.second.downAs.clear();
    }
    source_->setGrabbed(true);
    log(line);
    // The handler hears that releases may have been missed, as after a
    // time-out.
    KeyTapEvent ev;
    ev.type = KeyTapEvent::Type::disabledByTimeout;
    ev.time = clock_.now();
    ev.flags = capsOn_ ? KeyFlags::alphaShift : 0;
    verdict_.emits.clear();
    verdict_.tickAfter.reset();
    handler_.onEvent(ev, verdict_);
    carryOut(verdict_, nullptr);
}

void KeyTap::run() {
    setCurrentThreadName("ovik.keymap.tap");
    (void)setCurrentThreadPriority(ThreadPriority::interactive);
    try {
        while (!stopping_) {
            if (sinkFailed_) break;
            if (resumePending_.exchange(false)) {
                // Back from a stop of the process: the keyboards typed on
                // the desktop meanwhile, so nothing they held is ours now.
                retake("[改键] 程序继续运行,重新接管键盘");
            }
            if (stalled_ && busySince_ == 0 && !suspended_) {
                // Back from the event that stalled: take the keyboards again
                // and tell the handler that releases may have been missed.
                // What the keyboards held went up on the desktop meanwhile.
                {
                    std::lock_guard lock(sinkMu_);
                    stalled_ = false;
                }
                state_ = State::running;
                retake("[改键] 事件钩子恢复,重新接管键盘");
            }
            double timeout = -1;
            if (!ticks_.empty()) {
                const double due = *std::min_element(ticks_.begin(), ticks_.end());
                timeout = std::max(0.0, due - clock_.now());
            }
            const std::optional<RawKey> raw = source_->next(timeout);
            if (stopping_) break;
            forwardLeds();
            if (raw) {
                busySince_ = clock_.now();
                handleRaw(*raw);
                busySince_ = 0;
            }
            runTicks();
        }
    } catch (const std::exception& e) {
        busySince_ = 0;
        state_ = State::failed;
        giveBackAll(nullptr);
        log(std::string("[改键] 事件钩子线程出错,键盘已交还系统: ") + e.what());
    } catch (...) {
        busySince_ = 0;
        state_ = State::failed;
        giveBackAll(nullptr);
        log("[改键] 事件钩子线程出错,键盘已交还系统");
    }
    {
        std::lock_guard lock(exitMu_);
        finished_ = true;
        exitCv_.notify_all();
    }
    // Last: nothing of this object is touched after the handler's reset, so
    // a thread left behind by stop() ends without it.
    try {
        handler_.onStop();
    } catch (...) {
    }
}

void KeyTap::forwardLeds() {
    leds_.clear();
    {
        std::lock_guard lock(sinkMu_);
        if (!sinkOpen_) return;
        sink_->takeLeds(leds_);
    }
    for (const auto& [code, value] : leds_) {
        // The desktop's Caps Lock state is the one the flags report.
        if (code == LED_CAPSL) capsOn_ = value != 0;
        source_->setLed(code, value);
    }
}

KeyTap::Held& KeyTap::held(uint32_t device) {
    for (auto& [id, h] : devices_) {
        if (id == device) return h;
    }
    devices_.emplace_back(device, Held{});
    return devices_.back().second;
}

uint8_t KeyTap::physicalMods() const {
    uint8_t mods = 0;
    for (const auto& entry : devices_) mods |= entry.second.mods;
    return mods;
}

void KeyTap::handleRaw(const RawKey& raw) {
    if (raw.kind == RawKey::Kind::deviceAdded) {
        if (options_.observer) held(raw.device).info = source_->keyboard(raw.device);
        if (options_.mappings) {
            if (const std::optional<TakenKeyboard> k = source_->keyboard(raw.device)) {
                KeyMappingService svc;
                svc.id = raw.device;
                svc.vendorId = k->vendor;
                svc.productId = k->product;
                svc.locationId = k->location;
                svc.product = k->name;
                if (auto* local = dynamic_cast<LocalKeyMappingStore*>(options_.mappings.get())) {
                    local->addService(svc);
                }
            }
        }
        (void)held(raw.device);
        return;
    }
    if (raw.kind == RawKey::Kind::deviceGone) {
        if (auto* local = dynamic_cast<LocalKeyMappingStore*>(options_.mappings.get())) {
            local->removeService(raw.device);
        }
        // Its releases will never come: let go of what it holds on the
        // virtual keyboard.
        auto it = std::find_if(devices_.begin(), devices_.end(),
                               [&](const auto& e) { return e.first == raw.device; });
        if (it == devices_.end()) return;
        // What the handler made of its keys first (a key turned into a
        // combination lets go of the key, then of the modifiers).
        verdict_.emits.clear();
        verdict_.tickAfter.reset();
        handler_.onKeyboardGone(raw.device, verdict_);
        carryOut(verdict_, nullptr);
        for (size_t code = 0; code < kMaxCode; ++code) {
            if (it->second.keys.test(code)) letGo(it->second, static_cast<uint16_t>(code));
        }
        devices_.erase(it);
        return;
    }
    if (raw.code >= kMaxCode) return;
    Held& h = held(raw.device);
    if (options_.observer && raw.value == 1 && h.info)
        options_.observer->pressed(*h.info, raw.code);
    RawKey turned = raw;
    turned.code = mapped(h, raw.device, raw.code, raw.value);
    handleKey(turned, h);
}

uint16_t KeyTap::mapped(Held& h, uint32_t device, uint16_t code, int32_t value) {
    if (value != 1) {
        // A repeat or release goes where the press went.
        for (size_t i = 0; i < h.downAs.size(); ++i) {
            if (h.downAs[i].first != code) continue;
            const uint16_t to = h.downAs[i].second;
            if (value == 0) h.downAs.erase(h.downAs.begin() + static_cast<std::ptrdiff_t>(i));
            return to;
        }
    }
    if (!options_.mappings) return code;
    const uint64_t gen = options_.mappings->generation();
    if (gen != h.mappingGeneration) {
        h.mappingGeneration = gen;
        h.mapping.clear();
        constexpr int64_t page = int64_t{7} << 32;
        for (const KeyMappingPair& p : options_.mappings->mapping(device)) {
            if ((p.src >> 32) != 7 || (p.dst >> 32) != 7) continue;
            const KeyCodeRow* from = KeyCodes::byUsage(static_cast<uint32_t>(p.src - page));
            const KeyCodeRow* to = KeyCodes::byUsage(static_cast<uint32_t>(p.dst - page));
            if (from != nullptr && to != nullptr) h.mapping.emplace_back(from->evdev, to->evdev);
        }
    }
    uint16_t to = code;
    for (const auto& [from, dst] : h.mapping) {
        if (from == code) {
            to = dst;
            break;
        }
    }
    if (value == 1 && to != code) h.downAs.emplace_back(code, to);
    return to;
}

bool KeyTap::physicallyDown(uint16_t code) const {
    if (code >= kMaxCode) return false;
    for (const auto& entry : devices_) {
        if (entry.second.phys.test(code)) return true;
    }
    return false;
}

void KeyTap::handleKey(const RawKey& raw, Held& h) {
    if (raw.value == 1) h.phys.set(raw.code);
    if (raw.value == 0) h.phys.reset(raw.code);
    const KeyFlags::Modifier* mod = KeyFlags::modifierByEvdev(raw.code);
    const bool caps = raw.code == KEY_CAPSLOCK;
    if (mod != nullptr) {
        if (raw.value == 1) h.mods |= modifierBit(*mod);
        if (raw.value == 0) h.mods &= static_cast<uint8_t>(~modifierBit(*mod));
    }
    if (caps && raw.value == 1) capsOn_ = !capsOn_;

    verdict_.emits.clear();
    verdict_.tickAfter.reset();
    if ((mod != nullptr || caps) && raw.value == 2) {
        // Modifiers do not repeat as decisions: hand the repeat on as it is.
        verdict_.emits.push_back(KeyEmit::pass(0));
        carryOut(verdict_, &raw);
        return;
    }
    KeyTapEvent ev;
    if (mod != nullptr || caps) {
        ev.type = KeyTapEvent::Type::flagsChanged;
    } else {
        ev.type = raw.value == 0 ? KeyTapEvent::Type::keyUp : KeyTapEvent::Type::keyDown;
    }
    ev.repeat = raw.value == 2;
    if (const KeyCodeRow* row = KeyCodes::byEvdev(raw.code)) {
        ev.vk = row->vk;
        ev.usage = row->usage;
    }
    ev.code = raw.code;
    ev.flags = KeyFlags::flagsOf(physicalMods()) | (capsOn_ ? KeyFlags::alphaShift : 0);
    ev.userData = raw.userData;
    ev.time = clock_.now();
    ev.device = raw.device;
    handler_.onEvent(ev, verdict_);
    if (verdict_.tickAfter) ticks_.push_back(ev.time + *verdict_.tickAfter);
    carryOut(verdict_, &raw);
    // A key whose press went on as it was goes up with the keyboard's own
    // release, also when the handler kept the release (a key capture takes
    // every event): else it stays down on the desktop.
    if (raw.value == 0 && h.keys.test(raw.code)) letGo(h, raw.code);
}

void KeyTap::letGo(Held& h, uint16_t code) {
    h.keys.reset(code);
    {
        std::lock_guard lock(sinkMu_);
        if (!sinkOpen_ || stopping_ || !down_.test(code)) return;
        write(code, 0);
    }
    failOnSink();
}

void KeyTap::runTicks() {
    if (ticks_.empty()) return;
    const double now = clock_.now();
    // A microsecond of slack: a tick asked for 0.2 s after an event is due
    // 0.2 s later, whatever the rounding of the two times.
    auto due =
        std::partition(ticks_.begin(), ticks_.end(), [now](double t) { return t > now + 1e-6; });
    const size_t n = static_cast<size_t>(ticks_.end() - due);
    ticks_.erase(due, ticks_.end());
    for (size_t i = 0; i < n; ++i) {
        busySince_ = clock_.now();
        verdict_.emits.clear();
        verdict_.tickAfter.reset();
        handler_.onTick(now, verdict_);
        if (verdict_.tickAfter) ticks_.push_back(now + *verdict_.tickAfter);
        carryOut(verdict_, nullptr);
        busySince_ = 0;
    }
}

void KeyTap::carryOut(const KeyVerdict& verdict, const RawKey* raw) {
    if (verdict.emits.empty()) return;
    carryOutLocked(verdict, raw);
    failOnSink();
}

void KeyTap::carryOutLocked(const KeyVerdict& verdict, const RawKey* raw) {
    std::lock_guard lock(sinkMu_);
    // A verdict that comes after the watchdog gave the keyboards back is
    // late: the desktop has typed on without it.
    if (!sinkOpen_ || stopping_ || stalled_ || suspended_) return;
    for (const KeyEmit& e : verdict.emits) {
        if (e.kind == KeyEmit::Kind::original) {
            if (raw == nullptr) continue;
            const bool ownState =
                KeyFlags::modifierByEvdev(raw->code) != nullptr || raw->code == KEY_CAPSLOCK;
            const uint8_t want = KeyFlags::heldModifiers(e.flags);
            if (options_.observer && !ownState && raw->value == 1) {
                options_.observer->handedOn(raw->code, false);
            }
            if (ownState || raw->value == 0 || want == outMods_) {
                write(raw->code, raw->value);
            } else {
                // The event carries other modifiers than those held on the
                // virtual keyboard: hold these for this one key.
                const uint8_t kept = outMods_;
                syncModifiers(want);
                write(raw->code, raw->value);
                syncModifiers(kept);
            }
            Held& h = held(raw->device);
            if (raw->value == 1) h.keys.set(raw->code);
            if (raw->value == 0) h.keys.reset(raw->code);
            continue;
        }
        (void)emitLocked(e);
    }
}

bool KeyTap::emitLocked(const KeyEmit& e) {
    if (e.code >= kMaxCode) return false;
    switch (e.kind) {
        case KeyEmit::Kind::original:
            return false;
        case KeyEmit::Kind::modifier: {
            const KeyFlags::Modifier* m = KeyFlags::modifierByEvdev(e.code);
            if (m == nullptr) return false;
            const bool on = modifierDownIn(*m, e.flags);
            if (on != ((outMods_ & modifierBit(*m)) != 0)) write(e.code, on ? 1 : 0);
            return true;
        }
        case KeyEmit::Kind::down:
        case KeyEmit::Kind::up: {
            const int32_t value = e.kind == KeyEmit::Kind::down ? 1 : 0;
            if (options_.observer && value == 1 && e.code != KEY_CAPSLOCK &&
                KeyFlags::modifierByEvdev(e.code) == nullptr) {
                options_.observer->handedOn(e.code, true);
            }
            // A release types nothing: it needs no modifiers of its own.
            if (value == 0 || KeyFlags::modifierByEvdev(e.code) != nullptr) {
                write(e.code, value);
                return true;
            }
            const uint8_t want = KeyFlags::heldModifiers(e.flags);
            if (want == outMods_) {
                write(e.code, value);
                return true;
            }
            const uint8_t kept = outMods_;
            syncModifiers(want);
            write(e.code, value);
            syncModifiers(kept);
            return true;
        }
    }
    return false;
}

bool KeyTap::post(const KeyEmit& key) {
    bool ok = false;
    {
        std::lock_guard lock(sinkMu_);
        if (!sinkOpen_ || stopping_ || stalled_ || suspended_) return false;
        ok = emitLocked(key);
    }
    failOnSink();
    return ok && !sinkFailed_;
}

bool KeyTap::write(uint16_t code, int32_t value) {
    if (sinkFailed_) return false;
    if (!sink_->send(code, value)) {
        sinkError_ = sink_->lastError();
        sinkFailed_ = true;
        return false;
    }
    if (value == 1) down_.set(code);
    if (value == 0) down_.reset(code);
    if (const KeyFlags::Modifier* m = KeyFlags::modifierByEvdev(code)) {
        if (value == 1) outMods_ |= modifierBit(*m);
        if (value == 0) outMods_ &= static_cast<uint8_t>(~modifierBit(*m));
    }
    return true;
}

void KeyTap::failOnSink() {
    if (!sinkFailed_ || sinkGivenUp_.exchange(true)) return;
    // The keyboards first: nothing they type reaches the desktop otherwise.
    source_->setGrabbed(false);
    std::string why;
    {
        std::lock_guard lock(sinkMu_);
        why = sinkError_;
        if (sinkOpen_) sink_->close();
        sinkOpen_ = false;
        down_.reset();
        outMods_ = 0;
    }
    state_ = State::failed;
    stopping_ = true;
    source_->wake();
    const std::string line = "虚拟键盘写不进去" + (why.empty() ? std::string() : "(" + why + ")") +
                             ",键盘已全部交还系统,改键先停下";
    log("[改键] " + line);
    if (options_.failed) options_.failed(line);
}

void KeyTap::syncModifiers(uint8_t want) {
    // Releases first, then presses: never more modifiers held on the way
    // than either side wants.
    const auto mods = KeyFlags::modifiers();
    for (int press = 0; press < 2; ++press) {
        for (size_t i = 0; i < mods.size(); ++i) {
            const uint8_t bit = static_cast<uint8_t>(1u << i);
            if ((want & bit) == (outMods_ & bit)) continue;
            if (((want & bit) != 0) != (press == 1)) continue;
            write(mods[i].evdev, press);
        }
    }
}

void KeyTap::releaseHeldLocked() {
    // Ordinary keys first, then the modifiers, so that no release reads as
    // a shortcut.
    for (int pass = 0; pass < 2; ++pass) {
        for (size_t code = 0; code < kMaxCode; ++code) {
            if (!down_.test(code)) continue;
            const bool isMod = KeyFlags::modifierByEvdev(static_cast<uint32_t>(code)) != nullptr;
            if (isMod != (pass == 1)) continue;
            write(static_cast<uint16_t>(code), 0);
        }
    }
}

std::vector<uint16_t> KeyTap::heldKeys() const {
    std::lock_guard lock(sinkMu_);
    std::vector<uint16_t> out;
    for (size_t code = 0; code < kMaxCode; ++code) {
        if (down_.test(code)) out.push_back(static_cast<uint16_t>(code));
    }
    return out;
}

std::vector<std::string> KeyTap::heldElsewhere() const {
    return source_ ? source_->heldElsewhere() : std::vector<std::string>{};
}

}  // namespace ovik::platform
