/*
 * Registers a simulated device and decodes the reports written to it into LED colours and
 * counters. The output callback and the readers share one State under its mutex, so a test may
 * read while a link writes from another thread.
 */
#include "drivers/hola87/sim/sim_hola87.h"

#include <algorithm>

#include "sim/hand_back.h"

namespace ovik::sim {

SimHola87::SimHola87(platform::SimHid& hid, SimHola87Profile profile)
    : state_(std::make_shared<State>()) {
    platform::SimDeviceProfile d;
    d.vendorId = 0x1A2C;
    d.productId = profile.pid;
    d.product = "HOLA87";
    d.usagePage = profile.usagePage;
    d.usage = 1;
    d.maxOutputReportSize = 64;
    dev_ = hid.add(d);
    // The callback holds the state rather than `this`, so the state lives as long as the callback
    // does.
    dev_->onOutput(
        [st = state_](platform::SimDevice&, const platform::SimReport& r) { st->onReport(r); });
}

void SimHola87::State::onReport(const platform::SimReport& r) {
    std::lock_guard lock(mu);
    const auto& b = r.bytes;
    if (b.size() != 64 || b[0] != 0xAA || b[1] != 0x55 || b[2] != 0xCC || b[3] != 0x33) {
        ++strange;
        return;
    }
    if (b[4] == 0x09) {
        ++takeOvers;
    } else if (b[4] >= 0xF0 && b[4] <= 0xF5) {
        const size_t part = b[4] - 0xF0;
        std::copy_n(b.begin() + 5, 54, leds.begin() + std::ptrdiff_t(54 * part));
        // Part 5 alone counts the frame; earlier parts are not checked for, so a missing one
        // leaves its old colours in place.
        if (part == 5) ++frames;
    } else {
        ++strange;
    }
}

std::vector<uint8_t> SimHola87::slotColors(size_t slotCount) const {
    std::lock_guard lock(state_->mu);
    std::vector<uint8_t> out(3 * slotCount, 0);
    std::copy_n(state_->leds.begin(), std::min(out.size(), state_->leds.size()), out.begin());
    return out;
}

int SimHola87::frames() const {
    std::lock_guard lock(state_->mu);
    return state_->frames;
}

bool SimHola87::handedBack() const {
    // frames() takes and drops the lock itself; holding the mutex here as well would deadlock.
    return handedBackByClosing(*dev_, frames());
}

int SimHola87::takeOvers() const {
    std::lock_guard lock(state_->mu);
    return state_->takeOvers;
}

int SimHola87::strange() const {
    std::lock_guard lock(state_->mu);
    return state_->strange;
}

}  // namespace ovik::sim
