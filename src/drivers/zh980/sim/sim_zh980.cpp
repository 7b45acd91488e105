/*
 * Plays the keyboard's side of the frame exchange in memory: 04 20 opens a frame, data reports
 * fill a staging copy, and 04 02 makes that copy the shown colours and counts a frame. A feature
 * write prepares the answer that the next feature read returns. The callbacks and the getters take
 * the same mutex, so one thread may look while another sends.
 */
#include "drivers/zh980/sim/sim_zh980.h"

#include <algorithm>

#include "sim/hand_back.h"

namespace ovik::sim {

SimZh980::SimZh980(platform::SimHid& hid, SimZh980Profile profile)
    : state_(std::make_shared<State>()) {
    state_->profile = profile;
    platform::SimDeviceProfile d;
    d.vendorId = 0x05AC;
    d.productId = 0x024F;
    // With whitespace removed this is ZUOHE980, the name Zh980Sonix::matches looks for.
    d.product = " ZUOHE 980 ";
    d.usagePage = 0xFF13;
    d.usage = 1;
    d.maxFeatureReportSize = 64;
    dev_ = hid.add(d);
    // The callbacks hold a share of the state, not this object, so they stay valid if the device
    // outlives it.
    dev_->onFeature(
        [st = state_](platform::SimDevice&, const platform::SimReport& r) { st->onFeature(r); });
    dev_->onGetFeature(
        [st = state_](uint8_t) -> std::optional<std::vector<uint8_t>> { return st->read(); });
}

void SimZh980::State::onFeature(const platform::SimReport& r) {
    std::lock_guard lock(mu);
    const auto& b = r.bytes;
    if (b.size() != 64) {
        ++strange;
        return;
    }
    reply.assign(64, 0);
    reply[0] = b[0];
    reply[1] = b[1];
    if (b[0] == 0x04 && b[1] == 0x20) {
        open = true;
        notReadyLeft = profile.notReadyFor;
        reply[4] = notReadyLeft > 0 ? 0x00 : 0x01;
        return;
    }
    if (b[0] == 0x04 && b[1] == 0x02) {
        if (open) {
            // The staged colours are copied, not cleared, so a slot that the next frame leaves out
            // keeps its colour.
            shown = staged;
            ++frames;
        }
        open = false;
        if (profile.badEnd) reply[3] = 0xFF;
        return;
    }
    if (!open) {
        ++strange;
        return;
    }
    for (size_t e = 0; e < 16; ++e) {
        const size_t k = b[4 * e];
        // The unused entry 0 and the zeros of the blank report end here; 127 is the last slot, at
        // bytes 381 to 383 of staged.
        if (k == 0 || k > 127) continue;
        std::copy_n(b.begin() + std::ptrdiff_t(4 * e + 1), 3,
                    staged.begin() + std::ptrdiff_t(3 * k));
    }
}

std::vector<uint8_t> SimZh980::State::read() {
    std::lock_guard lock(mu);
    if (reply.empty()) return std::vector<uint8_t>(64, 0);
    if (reply[1] == 0x20 && notReadyLeft > 0 && --notReadyLeft == 0) reply[4] = 0x01;
    return reply;
}

std::vector<uint8_t> SimZh980::slotColors(size_t slotCount) const {
    std::lock_guard lock(state_->mu);
    std::vector<uint8_t> out(3 * slotCount, 0);
    std::copy_n(state_->shown.begin(), std::min(out.size(), state_->shown.size()), out.begin());
    return out;
}

int SimZh980::frames() const {
    std::lock_guard lock(state_->mu);
    return state_->frames;
}

bool SimZh980::handedBack() const {
    return handedBackByClosing(*dev_, frames());
}

int SimZh980::strange() const {
    std::lock_guard lock(state_->mu);
    return state_->strange;
}

}  // namespace ovik::sim
