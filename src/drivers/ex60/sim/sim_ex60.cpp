/*
 * Plays the keyboard's side of the EX60 protocol on a simulated HID device. The constructor fills
 * the shared State and registers a handler; output reports then reach State::onReport(), which
 * changes the state and may push a reply. The public methods read or set the same State under its
 * mutex, so they can be called while reports arrive.
 */
#include "drivers/ex60/sim/sim_ex60.h"

#include <algorithm>

#include "drivers/keychron/sim/sim_keychron.h"

namespace ovik::sim {

using platform::SimDevice;
using platform::SimReport;

SimEx60::SimEx60(platform::SimHid& hid, SimEx60Profile profile)
    : state_(std::make_shared<State>()) {
    State& s = *state_;
    s.profile = std::move(profile);
    s.effect = s.previous = s.profile.effect;
    // The hue byte wraps: LED 129 gets 387 - 256 = 131. Saturation and value both peak at 249, so
    // those two never wrap.
    for (int i = 0; i < leds; ++i) {
        s.colours.push_back(uint8_t(i * 3));
        s.colours.push_back(uint8_t(180 + i % 70));
        s.colours.push_back(uint8_t(120 + i % 130));
    }
    // Profile colours of another length, the empty default included, leave the ramp in place. The
    // copy into colours0 has to come after this choice, because handedBack() compares against it.
    if (s.profile.colours.size() == s.colours.size()) s.colours = s.profile.colours;
    s.colours0 = s.colours;
    platform::SimDeviceProfile d;
    d.vendorId = 0xAA96;
    d.productId = 0xAB1F;
    d.product = s.profile.product;
    d.usagePage = 0xFF60;
    d.usage = 0x61;
    d.maxInputReportSize = s.profile.reportSize;
    d.maxOutputReportSize = s.profile.reportSize;
    d.serialNumber = s.profile.serial;
    dev_ = hid.add(d);
    // The handler holds the State itself and not `this`, so the state lives as long as the handler
    // does.
    dev_->onOutput([st = state_](SimDevice& dev, const SimReport& r) { st->onReport(dev, r); });
}

void SimEx60::State::onReport(SimDevice& dev, const SimReport& r) {
    const auto& b = r.bytes;
    if (b.empty()) return;
    std::vector<uint8_t> reply;
    {
        std::lock_guard lock(mu);
        // The first LED is big-endian, as restoreWrite() lays it out: 0x00 0x80 is LED 128.
        const int first = b.size() >= 4 ? (b[1] << 8 | b[2]) : 0;
        const int n = b.size() >= 4 ? b[3] : 0;
        switch (b[0]) {
            case 0x01:
                reply = {0x01, 0x01, 0x04, 0x00};
                break;
            case 0xF6:
                reply = {0xF6, 0x60, 0x01, 0x30};
                break;
            case 0x5E:
                // A range past LED 129, or a reply too large for one report, gets no answer. With
                // 32-byte reports the limit is 9 LEDs: 4 + 27 = 31 fits, 4 + 30 = 34 does not.
                if (first + n > leds || 4 + size_t(n) * 3 > profile.reportSize) return;
                reply = {0x5E, b[1], b[2], b[3]};
                reply.insert(reply.end(), colours.begin() + first * 3,
                             colours.begin() + (first + n) * 3);
                if (answering) ++reads;
                break;
            case 0x5F:
                if (first + n > leds || 4 + size_t(n) * 3 > b.size()) return;
                std::copy_n(b.begin() + 4, n * 3, colours.begin() + first * 3);
                // Only the write that starts at LED 0 counts, so a frame split over several writes
                // is one frame. Outside the custom effect the colours still change, but nothing is
                // counted.
                if (first == 0 && effect == customEffect) ++frames;
                return;
            case 0x6A:
                // A repeated 0x6A must not save the custom effect as the previous one, or 0x6B
                // could no longer leave it.
                if (effect != customEffect) previous = effect;
                effect = customEffect;
                return;
            case 0x6B:
                effect = previous;
                return;
            default:
                return;
        }
        // Silence affects queries only: writes and effect switches have returned above, with their
        // changes made.
        if (!answering) return;
        reply.resize(profile.reportSize, 0);
    }
    // Pushed after the lock is released: mu is not recursive, so code run from this call can use
    // the methods that take it.
    dev.pushInput(reply);
}

uint8_t SimEx60::effect() const {
    std::lock_guard lock(state_->mu);
    return state_->effect;
}
std::vector<uint8_t> SimEx60::colours() const {
    std::lock_guard lock(state_->mu);
    return state_->colours;
}
std::vector<uint8_t> SimEx60::initialColours() const {
    std::lock_guard lock(state_->mu);
    return state_->colours0;
}
int SimEx60::reads() const {
    std::lock_guard lock(state_->mu);
    return state_->reads;
}
void SimEx60::setAnswering(bool on) {
    std::lock_guard lock(state_->mu);
    state_->answering = on;
}

// Everything is black unless the custom effect runs, and slots past the 130 LEDs stay black. The
// stored bytes are HSV, so they are converted to RGB here.
std::vector<uint8_t> SimEx60::slotColors(size_t slotCount) const {
    std::lock_guard lock(state_->mu);
    std::vector<uint8_t> out(slotCount * 3, 0);
    if (state_->effect != customEffect) return out;
    for (size_t i = 0; i < slotCount && i < size_t(leds); ++i) {
        const auto& c = state_->colours;
        const auto rgb = SimKeychron::toRgb(c[i * 3], c[i * 3 + 1], c[i * 3 + 2]);
        std::copy(rgb.begin(), rgb.end(), out.begin() + std::ptrdiff_t(i * 3));
    }
    return out;
}

int SimEx60::frames() const {
    std::lock_guard lock(state_->mu);
    return state_->frames;
}

// Needs at least one counted frame, so a keyboard that was never driven does not pass as handed
// back.
bool SimEx60::handedBack() const {
    std::lock_guard lock(state_->mu);
    return state_->frames > 0 && state_->effect == state_->profile.effect &&
           state_->colours == state_->colours0;
}

bool SimEx60::leaveTakenOver() {
    std::lock_guard lock(state_->mu);
    State& s = *state_;
    // Saves the effect as 0x6A does, so a later 0x6B returns to it.
    if (s.effect != customEffect) s.previous = s.effect;
    s.effect = customEffect;
    // A dim grey the hue ramp of its own never has.
    std::fill(s.colours.begin(), s.colours.end(), uint8_t(0x40));
    // handedBack() requires a frame, so one is counted here; restoring the effect and colours is
    // then enough for it to turn true.
    s.frames = std::max(s.frames, 1);
    return true;
}

}  // namespace ovik::sim
