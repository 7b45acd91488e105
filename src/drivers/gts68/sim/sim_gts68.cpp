/*
 * Plays the keyboard's side of the protocol: output reports change a shared state, and the
 * accessors read that state back. onReport() checks and applies each report, then echoes it if the
 * profile says so. The state's mutex is held for each access after construction, since reports and
 * queries may come from different threads. Colours are kept as the HSV bytes received and turned
 * into RGB only in slotColors().
 */
#include "drivers/gts68/sim/sim_gts68.h"

#include <algorithm>
#include <cmath>

namespace ovik::sim {

using platform::SimDevice;
using platform::SimReport;

SimGts68::SimGts68(platform::SimHid& hid, SimGts68Profile profile)
    : state_(std::make_shared<State>()) {
    state_->profile = profile;
    platform::SimDeviceProfile d;
    d.vendorId = 0x36F9;
    d.productId = profile.pid;
    d.product = profile.product;
    d.usagePage = 0xFF60;
    d.usage = 0x61;
    d.maxInputReportSize = 32;
    d.maxOutputReportSize = 32;
    dev_ = hid.add(d);
    // The callback holds its own reference to the state, not to this object, so a report arriving
    // after this object is gone still finds valid memory.
    dev_->onOutput([st = state_](SimDevice& dev, const SimReport& r) { st->onReport(dev, r); });
}

// Malformed or unknown reports are counted as strange and get no echo.
void SimGts68::State::onReport(SimDevice& dev, const SimReport& r) {
    const auto& b = r.bytes;
    {
        std::lock_guard lock(mu);
        if (b.size() != 32) {
            ++strange;
            return;
        }
        if (b[0] == 0x6A) {
            external = everExternal = true;
        } else if (b[0] == 0x6B) {
            external = false;
        } else if (b[0] == 0x5F) {
            const int first = (b[1] << 8) | b[2], n = b[3];
            if (n < 1 || n > 9 || first + n > 140 || first % 9 != 0) {
                ++strange;
                return;
            }
            ++packets;
            // A frame is counted when the first LED does not move forward: 0, 9, 18, 0 makes two
            // frames. A lone packet further along than the previous one therefore counts towards
            // the same frame.
            if (first <= lastFirst || lastFirst < 0) ++frames;
            lastFirst = first;
            for (int i = 0; i < n; ++i)
                hsv[size_t(first + i)] = {b[size_t(4 + 3 * i)], b[size_t(5 + 3 * i)],
                                          b[size_t(6 + 3 * i)]};
        } else {
            ++strange;
            return;
        }
        // With echo off the report has still taken effect; only the reply is missing.
        if (!profile.echo) return;
    }
    // Sent after the lock is released, so whatever handles the echo can query this object without
    // deadlocking on the mutex.
    dev.pushInput(b);
}

// Outside external control every slot is black, though the stored colours remain. Slots past the
// 140 LEDs stay black too.
std::vector<uint8_t> SimGts68::slotColors(size_t slotCount) const {
    std::lock_guard lock(state_->mu);
    std::vector<uint8_t> out(3 * slotCount, 0);
    if (!state_->external) return out;
    for (size_t k = 0; k < std::min<size_t>(slotCount, 140); ++k) {
        const auto& [h8, s8, v8] = state_->hsv[k];
        const double hh = h8 / 255.0 * 6, s = s8 / 255.0, v = v8 / 255.0;
        // Hue byte 255 gives hh = 6, which the modulo brings back to sector 0, red. Byte 170 lands
        // on 4, pure blue at full saturation and value.
        const int i = int(hh) % 6;
        const double f = hh - std::floor(hh);
        const double p = v * (1 - s), q = v * (1 - s * f), t = v * (1 - s * (1 - f));
        const double rgb[6][3] = {{v, t, p}, {q, v, p}, {p, v, t}, {p, q, v}, {t, p, v}, {v, p, q}};
        for (int c = 0; c < 3; ++c) out[3 * k + size_t(c)] = uint8_t(std::lround(rgb[i][c] * 255));
    }
    return out;
}

int SimGts68::frames() const {
    std::lock_guard lock(state_->mu);
    return state_->frames;
}

// False until external control has been entered at least once, so an untouched board does not pass
// for one handed back.
bool SimGts68::handedBack() const {
    std::lock_guard lock(state_->mu);
    return state_->everExternal && !state_->external;
}

bool SimGts68::leaveTakenOver() {
    std::lock_guard lock(state_->mu);
    state_->external = state_->everExternal = true;
    // A dim grey: no hue, no saturation, value 0x40.
    std::fill(state_->hsv.begin(), state_->hsv.end(), std::array<uint8_t, 3>{0, 0, 0x40});
    // At least one frame is reported, to match the colours just filled in.
    state_->frames = std::max(state_->frames, 1);
    return true;
}

bool SimGts68::external() const {
    std::lock_guard lock(state_->mu);
    return state_->external;
}

std::array<uint8_t, 3> SimGts68::hsvAt(size_t led) const {
    std::lock_guard lock(state_->mu);
    return led < 140 ? state_->hsv[led] : std::array<uint8_t, 3>{};
}

int SimGts68::packets() const {
    std::lock_guard lock(state_->mu);
    return state_->packets;
}

int SimGts68::strange() const {
    std::lock_guard lock(state_->mu);
    return state_->strange;
}

void SimGts68::setEcho(bool on) {
    std::lock_guard lock(state_->mu);
    state_->profile.echo = on;
}

}  // namespace ovik::sim
