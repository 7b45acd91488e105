/*
 * Stands in for the keyboards and the virtual keyboard with plain memory that a test shares with
 * the tap. The test queues events with push(), the tap thread fetches them through next() and
 * writes its output with send(), and take() collects that. waitIdle() is the meeting point: called
 * between push() and take(), it holds the test until the queue is used up and the tap waits again.
 */
#include "platform/keytap_fake.h"

namespace ovik::platform {

bool ScriptedKeySource::open(std::string& error) {
    std::lock_guard lock(s_->mu);
    if (s_->failOpen) {
        error = "no keyboard";
        return false;
    }
    s_->opened = true;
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
        // Events come before wakes and closing: with one event queued, a close() still lets next()
        // return that event, and the call after it returns nullopt.
        if (!s_->queue.empty()) {
            RawKey k = s_->queue.front();
            s_->queue.pop_front();
            return k;
        }
        if (s_->wakePending || !s_->opened) {
            // Clearing the flag here makes one wake() end one wait; left set, every later call on
            // an empty queue would return at once.
            s_->wakePending = false;
            return std::nullopt;
        }
        s_->waiting = true;
        // Tells waitIdle() that the tap thread has run dry. waitIdle() can test this only after
        // wait() has released the mutex, when this thread is already waiting for a notify.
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

void ScriptedKeySource::push(State& s, RawKey key) {
    std::lock_guard lock(s.mu);
    s.queue.push_back(key);
    s.cv.notify_all();
}

void ScriptedKeySource::waitIdle(State& s) {
    std::unique_lock lock(s.mu);
    // Has no time limit: it returns only once a thread waits in next() with nothing queued and no
    // wake pending, so a tap must be running on another thread.
    s.cv.wait(lock, [&] { return s.queue.empty() && !s.wakePending && s.waiting; });
}

bool RecordingKeySink::open(std::string& error) {
    std::lock_guard lock(s_->mu);
    if (s_->failOpen) {
        error = "no uinput";
        return false;
    }
    s_->opened = true;
    // Counts successful opens only, and close() leaves it alone: open, close, open gives 2.
    ++s_->opens;
    return true;
}

bool RecordingKeySink::send(uint16_t code, int32_t value) {
    std::lock_guard lock(s_->mu);
    s_->written.push_back({code, value});
    return true;
}

void RecordingKeySink::close() {
    std::lock_guard lock(s_->mu);
    s_->opened = false;
}

void RecordingKeySink::takeLeds(std::vector<std::pair<uint16_t, int32_t>>& out) {
    std::lock_guard lock(s_->mu);
    out.insert(out.end(), s_->leds.begin(), s_->leds.end());
    s_->leds.clear();
}

std::vector<RecordingKeySink::Written> RecordingKeySink::take(State& s) {
    std::lock_guard lock(s.mu);
    std::vector<Written> out;
    // Leaves the record empty, so the next call returns only what was sent after this one.
    out.swap(s.written);
    return out;
}

}  // namespace ovik::platform
