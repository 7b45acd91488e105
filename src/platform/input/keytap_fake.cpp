/*
 * Plays scripted key events into the tap and records what comes out, with no real device. Source
 * and sink each work on a shared State under its mutex, so a test thread can fill or empty it
 * while the tap thread calls the overrides. next() takes queued events and sleeps on the condition
 * variable until there is something to do. The logged classes further down write lines to a log
 * instead; installFakeKeyboard() installs factories for them, with a key list such as
 * fakeKeyboardKeys() parses from text.
 */
#include "platform/input/keytap_fake.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace ovik::platform {

bool ScriptedKeySource::open(std::string& error) {
    std::lock_guard lock(s_->mu);
    if (s_->failOpen) {
        error = "no keyboard";
        return false;
    }
    s_->opened = true;
    // Only a change from free to grabbed counts: open() then close() leaves the counter 2 higher,
    // and a second open() in between adds nothing.
    if (!s_->grabbed) ++s_->grabChanges;
    s_->grabbed = true;
    return true;
}

std::optional<TakenKeyboard> ScriptedKeySource::keyboard(uint32_t device) {
    std::lock_guard lock(s_->mu);
    const auto it = s_->keyboards.find(device);
    if (it == s_->keyboards.end()) return std::nullopt;
    return it->second;
}

std::optional<RawKey> ScriptedKeySource::next(double timeout) {
    // The script decides when time moves: a limited wait ends only by an
    // event or a wake, exactly like an unlimited one.
    (void)timeout;
    std::unique_lock lock(s_->mu);
    for (;;) {
        // Queued events go out before a wake or a close is looked at, so neither loses any: two
        // events and a wake() give key, key, then nullopt.
        if (!s_->queue.empty()) {
            RawKey k = s_->queue.front();
            s_->queue.pop_front();
            return k;
        }
        // The wake is a flag, not a count, so several wake() calls before this point end just one
        // wait. A source that is not open returns at once rather than sleep.
        if (s_->wakePending || !s_->opened) {
            s_->wakePending = false;
            return std::nullopt;
        }
        // waitIdle() sleeps on the same condition variable; without this notify it might see the
        // idle state only at its time limit. The loop tests everything again after the wait, since
        // a setGrabbed() or a spurious wakeup can end it with nothing to deliver.
        s_->waiting = true;
        s_->cv.notify_all();
        s_->cv.wait(lock);
        s_->waiting = false;
    }
}

void ScriptedKeySource::wake() {
    std::lock_guard lock(s_->mu);
    s_->wakePending = true;
    s_->cv.notify_all();
}

void ScriptedKeySource::setGrabbed(bool on) {
    std::lock_guard lock(s_->mu);
    if (s_->grabbed != on) ++s_->grabChanges;
    s_->grabbed = on;
    s_->cv.notify_all();
}

// The queue is kept: next() still hands out what is left in it and only then returns nullopt.
void ScriptedKeySource::close() {
    std::lock_guard lock(s_->mu);
    s_->opened = false;
    if (s_->grabbed) ++s_->grabChanges;
    s_->grabbed = false;
    s_->cv.notify_all();
}

void ScriptedKeySource::setLed(uint16_t code, int32_t value) {
    std::lock_guard lock(s_->mu);
    s_->leds[code] = value;
}

std::vector<std::string> ScriptedKeySource::heldElsewhere() const {
    std::lock_guard lock(s_->mu);
    return s_->heldElsewhere;
}

void ScriptedKeySource::push(State& s, RawKey key) {
    std::lock_guard lock(s.mu);
    s.queue.push_back(key);
    s.cv.notify_all();
}

bool ScriptedKeySource::waitIdle(State& s, std::chrono::milliseconds limit) {
    std::unique_lock lock(s.mu);
    // `waiting` alone is not enough: after a push() it stays true until the tap thread has the
    // lock back, and only the filled queue shows the work ahead. At the limit the condition is
    // tested once more and its value returned.
    return s.cv.wait_for(lock, limit,
                         [&] { return s.queue.empty() && !s.wakePending && s.waiting; });
}

bool RecordingKeySink::open(std::string& error) {
    std::function<void()> opening;
    {
        std::lock_guard lock(s_->mu);
        // Copied so that the hook runs without the mutex and may lock the state itself. failOpen
        // is read afterwards, so the hook can still decide how this open() ends.
        opening = s_->opening;
    }
    if (opening) opening();
    std::lock_guard lock(s_->mu);
    if (s_->failOpen) {
        error = "no uinput";
        return false;
    }
    s_->opened = true;
    ++s_->opens;
    return true;
}

bool RecordingKeySink::send(uint16_t code, int32_t value) {
    std::lock_guard lock(s_->mu);
    if (s_->failSend) return false;
    s_->written.push_back({code, value});
    s_->cv.notify_all();
    return true;
}

void RecordingKeySink::close() {
    std::lock_guard lock(s_->mu);
    s_->opened = false;
}

void RecordingKeySink::takeLeds(std::vector<std::pair<uint16_t, int32_t>>& out) {
    std::lock_guard lock(s_->mu);
    // Appends, keeping what the caller already has in `out`; clearing the list makes each light
    // change come out once.
    out.insert(out.end(), s_->leds.begin(), s_->leds.end());
    s_->leds.clear();
}

std::vector<RecordingKeySink::Written> RecordingKeySink::take(State& s) {
    std::lock_guard lock(s.mu);
    std::vector<Written> out;
    out.swap(s.written);
    return out;
}

}  // namespace ovik::platform

namespace ovik::platform {

namespace {

using Log = std::function<void(const std::string&)>;

// The scripted source, telling the log when the keyboard is taken or given
// back.
class LoggedKeySource final : public KeySource {
  public:
    LoggedKeySource(std::unique_ptr<ScriptedKeySource> inner, Log log)
        : inner_(std::move(inner)), log_(std::move(log)) {}
    std::optional<TakenKeyboard> keyboard(uint32_t device) override {
        return inner_->keyboard(device);
    }
    // On Linux the main thread's id equals the process id, which picks the line to log. It is
    // written before the inner open(), so it appears even when that fails.
    bool open(std::string& error) override {
        // Taking keyboards over can keep a real machine waiting: the test
        // sees whether the GUI thread was the one kept waiting.
        log_(::syscall(SYS_gettid) == ::getpid() ? "[测试键盘] 打开(主线程)"
                                                 : "[测试键盘] 打开(工作线程)");
        const bool ok = inner_->open(error);
        if (ok) note(true);
        return ok;
    }
    std::optional<RawKey> next(double timeout) override { return inner_->next(timeout); }
    void wake() override { inner_->wake(); }
    void setGrabbed(bool on) override {
        inner_->setGrabbed(on);
        note(on);
    }
    void close() override {
        inner_->close();
        note(false);
    }
    void setLed(uint16_t code, int32_t value) override { inner_->setLed(code, value); }
    void watch(int fd) override { inner_->watch(fd); }
    std::vector<std::string> heldElsewhere() const override { return inner_->heldElsewhere(); }

  private:
    // Logs changes only: setGrabbed(false) and then close() give one line. The log runs with mu_
    // held, which keeps lines in the order of the changes, so it must not call back into open(),
    // setGrabbed() or close().
    void note(bool on) {
        std::lock_guard lock(mu_);
        if (on == grabbed_) return;
        grabbed_ = on;
        log_(on ? "[测试键盘] 接管" : "[测试键盘] 交还");
    }
    std::unique_ptr<ScriptedKeySource> inner_;
    Log log_;
    std::mutex mu_;  // guards grabbed_
    bool grabbed_ = false;
};

// A virtual keyboard that only tells the log what it is given.
class LoggedKeySink final : public KeySink {
  public:
    explicit LoggedKeySink(Log log) : log_(std::move(log)) {}
    bool open(std::string&) override { return true; }
    bool send(uint16_t code, int32_t value) override {
        log_("[测试键盘] 虚拟键盘 " + std::to_string(code) + ":" + std::to_string(value));
        return true;
    }
    void close() override {}
    void takeLeds(std::vector<std::pair<uint16_t, int32_t>>&) override {}
    int ledFd() const override { return -1; }

  private:
    Log log_;
};

}  // namespace

void installFakeKeyboard(const std::vector<std::pair<uint16_t, int32_t>>& keys, Log log) {
    auto store = std::make_shared<LocalKeyMappingStore>();
    KeyMappingService svc;
    // The ids and the name appear again in the TakenKeyboard below, under the same device number;
    // change both together.
    svc.id = kFakeKeyboardDevice;
    svc.vendorId = 0x3151;
    svc.productId = 0x4015;
    svc.locationId = 1;
    svc.product = "Ovik 测试键盘";
    store->addService(svc);
    installKeyMappingStore(store);
    KeyTapBackends b;
    // Captured by value, as the factory can outlive this call. Each run builds a source with a
    // fresh state, so the keys play again from the start.
    b.source = [keys, log]() -> std::unique_ptr<KeySource> {
        auto src = std::make_unique<ScriptedKeySource>();
        const auto st = src->state();
        st->keyboards[kFakeKeyboardDevice] = TakenKeyboard{0x3151, 0x4015, 1, "Ovik 测试键盘"};
        RawKey added;
        added.kind = RawKey::Kind::deviceAdded;
        added.device = kFakeKeyboardDevice;
        // The arrival of the device is queued ahead of its keys. No lock is taken while filling
        // the state, since no other thread has it yet.
        st->queue.push_back(added);
        for (const auto& [code, value] : keys) {
            RawKey k;
            k.device = kFakeKeyboardDevice;
            k.code = code;
            k.value = value;
            st->queue.push_back(k);
        }
        return std::make_unique<LoggedKeySource>(std::move(src), log);
    };
    b.sink = [log] { return std::make_unique<LoggedKeySink>(log); };
    installKeyTapBackends(std::move(b));
}

std::optional<std::vector<std::pair<uint16_t, int32_t>>> fakeKeyboardKeys(const char* text) {
    if (text == nullptr) return std::nullopt;
    std::vector<std::pair<uint16_t, int32_t>> out;
    std::string s = text;
    size_t at = 0;
    while (at <= s.size()) {
        // min() turns "no comma left" (npos) into the end of the text. For "58:1,58:0" the pieces
        // end at 4 and 9, `at` goes 0, 5, 10, and 10 > 9 ends the loop.
        const size_t end = std::min(s.find(',', at), s.size());
        const std::string item = s.substr(at, end - at);
        unsigned code = 0;
        int value = 0;
        // Both numbers must parse, so "58" is skipped; "800:1" fails the bound, which also keeps
        // the cast to 16 bits lossless.
        if (std::sscanf(item.c_str(), "%u:%d", &code, &value) == 2 && code < 768) {
            out.emplace_back(static_cast<uint16_t>(code), value);
        }
        at = end + 1;
    }
    return out;
}

}  // namespace ovik::platform
