/*
 * Plays the keyboard's side of the lighting protocol and counts what it receives. Reports reach
 * State::onReport through the handler set in the constructor; it updates the effect, the LED bytes
 * and the counters, which the accessors read back under the same mutex. The profile's mode is the
 * current effect, while own is the one a hand-back has to restore.
 */
#include "drivers/ikbc/sim/sim_ikbc.h"

#include <algorithm>

#include "sim/hand_back.h"

namespace ovik::sim {

SimIkbc::SimIkbc(platform::SimHid& hid, SimIkbcProfile profile)
    : state_(std::make_shared<State>()) {
    state_->profile = profile;
    state_->own = profile.mode;
    platform::SimDeviceProfile d;
    d.vendorId = 0x1A2C;
    d.productId = 0xA126;
    // A finder that compares the name exactly with "ikbc USB" misses this one, because of the
    // blank and the line break around it.
    d.product = " ikbc USB\n";
    d.usagePage = 0xFF02;
    d.usage = 2;
    d.maxOutputReportSize = 64;
    d.serialNumber = profile.serial;
    dev_ = hid.add(d);
    // The handler holds the shared state and not this object, so it stays valid if the SimIkbc
    // goes first.
    dev_->onOutput([st = state_](platform::SimDevice& dev, const platform::SimReport& r) {
        st->onReport(dev, r);
    });
}

void SimIkbc::State::onReport(platform::SimDevice& dev, const platform::SimReport& r) {
    std::vector<uint8_t> reply;
    {
        std::lock_guard lock(mu);
        const auto& b = r.bytes;
        if (b.size() != 64 || b[0] != 0xAA || b[1] != 0x55 || b[2] != 0xCC || b[3] != 0x33) {
            ++strange;
            return;
        }
        if (b[4] >= 0xF0 && b[4] <= 0xF5) {
            const size_t part = b[4] - 0xF0;
            // Part F5 gives index 5 and fills bytes 270 to 323, the end of the buffer. A frame is
            // counted when its F5 part arrives, whether or not the others did.
            std::copy_n(b.begin() + 5, 54, leds.begin() + std::ptrdiff_t(54 * part));
            if (part == 5) ++frames;
            return;
        }
        if (b[4] == 0x07) {
            // 07 and an effect number selects that effect; 0xAA is the
            // music effect.
            if (!std::all_of(b.begin() + 6, b.end(), [](uint8_t v) { return v == 0; })) {
                ++strange;
                return;
            }
            effectWrites.push_back(b[5]);
            if (b[5] == 0xAA) ++switches;
            // With obeysSwitch off the write is still recorded, but the effect stays as it was.
            if (profile.obeysSwitch) profile.mode = b[5];
            return;
        }
        if (b[4] != 0x0E) {
            ++strange;
            return;
        }
        ++queries;
        if (!profile.answerMode) return;
        reply.assign(64, 0);
        std::copy(b.begin(), b.begin() + 5, reply.begin());
        reply[14] = profile.mode;
        if (profile.leadingZero) reply.insert(reply.begin(), 0x00);
    }
    // The lock is released by now: mu is not recursive, so code run by pushInput that reads this
    // state would otherwise deadlock.
    dev.pushInput(std::move(reply));
}

std::vector<uint8_t> SimIkbc::slotColors(size_t slotCount) const {
    std::lock_guard lock(state_->mu);
    std::vector<uint8_t> out(3 * slotCount, 0);
    if (state_->profile.mode != 0xAA) return out;
    // 108 slots take all 324 bytes; slots beyond that stay black.
    std::copy_n(state_->leds.begin(), std::min(out.size(), state_->leds.size()), out.begin());
    return out;
}

int SimIkbc::frames() const {
    std::lock_guard lock(state_->mu);
    return state_->frames;
}

bool SimIkbc::handedBack() const {
    // Its hand-back stops the link's repeats, puts back an effect it
    // switched away from, and ends by closing the interface.
    std::lock_guard lock(state_->mu);
    return state_->frames > 0 && state_->profile.mode == state_->own && closedByTheProgram(*dev_);
}

bool SimIkbc::leaveTakenOver() {
    std::lock_guard lock(state_->mu);
    State& s = *state_;
    // With own left at 0xAA, handedBack would find the effect already restored without any write.
    if (s.own == 0xAA) s.own = 0x01;
    s.profile.mode = 0xAA;
    // A dim grey, as a last frame of ours.
    std::fill(s.leds.begin(), s.leds.end(), uint8_t(0x40));
    s.frames = std::max(s.frames, 1);
    return true;
}

uint8_t SimIkbc::mode() const {
    std::lock_guard lock(state_->mu);
    return state_->profile.mode;
}

void SimIkbc::setMode(uint8_t mode) {
    std::lock_guard lock(state_->mu);
    // Picked on the keyboard: its own effect from then on.
    state_->profile.mode = mode;
    state_->own = mode;
}

int SimIkbc::switches() const {
    std::lock_guard lock(state_->mu);
    return state_->switches;
}

std::vector<uint8_t> SimIkbc::effectWrites() const {
    std::lock_guard lock(state_->mu);
    return state_->effectWrites;
}

int SimIkbc::queries() const {
    std::lock_guard lock(state_->mu);
    return state_->queries;
}

int SimIkbc::strange() const {
    std::lock_guard lock(state_->mu);
    return state_->strange;
}

}  // namespace ovik::sim
