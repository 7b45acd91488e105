#include "boards/key_listener.h"

#include <algorithm>

namespace ovik {

namespace {
constexpr double kKeepPresses = 4.0;  // seconds a press record is kept
}

KeyListener::KeyListener(const Board& /*board*/) {
    // The board's usage-to-slot map, key centres and HID matching are built
    // here once report decoding exists; nothing is opened.
}

void KeyListener::attach() {
    // No interface to open yet: key capture from the keyboard's own reports
    // lands with the key-capture work.
}

void KeyListener::detach() {}

std::pair<Presses, HeldSlots> KeyListener::snapshot() const {
    std::lock_guard g(lock_);
    return {presses_, held_};
}

void KeyListener::snapshot(Presses& presses, HeldSlots& held) const {
    std::lock_guard g(lock_);
    presses.assign(presses_.begin(), presses_.end());
    held = held_;
}

int64_t KeyListener::pressSeq() const {
    std::lock_guard g(lock_);
    return pressCount_;
}

void KeyListener::record(int64_t slot, double x, double y, double t) {
    std::lock_guard g(lock_);
    if (!held_.insert(slot).second) return;
    ++seq_;
    Press p;
    p.slot = slot;
    p.x = x;
    p.y = y;
    p.t = t;
    p.hue = double(seq_ % 12) / 12.0;
    presses_.push_back(p);
    ++pressCount_;
    trimLocked(t);
}

void KeyListener::lift(int64_t slot, double t) {
    std::lock_guard g(lock_);
    held_.erase(slot);
    for (auto it = presses_.rbegin(); it != presses_.rend(); ++it) {
        if (it->slot == slot && !it->up) {
            it->up = t;
            break;
        }
    }
    trimLocked(t);
}

void KeyListener::trimLocked(double now) {
    std::erase_if(presses_, [&](const Press& p) { return p.t < now - kKeepPresses; });
}

int64_t KeyListener::signature(const Presses& presses, const HeldSlots& held) {
    // Unsigned arithmetic wraps by definition; the result is read back as the
    // same bit pattern.
    uint64_t sig = 7919u * uint64_t(presses.size()) + 31u * uint64_t(held.size());
    for (const Press& p : presses) {
        sig += uint64_t(int64_t(p.t * 1000));
        if (p.up) sig += 3u * uint64_t(int64_t(*p.up * 1000));
    }
    uint64_t slots = 0;
    for (int64_t s : held) slots += uint64_t(s);
    sig += 131u * slots;
    return int64_t(sig);
}

}  // namespace ovik
