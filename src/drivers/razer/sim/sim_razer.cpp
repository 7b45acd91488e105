#include "drivers/razer/sim/sim_razer.h"

#include <algorithm>

namespace ovik::sim {

using platform::SimDevice;
using platform::SimReport;

SimRazer::SimRazer(platform::SimHid& hid, SimRazerProfile profile)
    : state_(std::make_shared<State>()) {
    state_->profile = profile;
    platform::SimDeviceProfile d;
    d.vendorId = 0x1532;
    d.productId = 0x02A7;
    d.product = "Razer BlackWidow V3 Pro TKL";
    d.usagePage = 12;
    d.usage = 1;
    d.maxFeatureReportSize = 90;
    d.maxOutputReportSize = 0;
    d.interfaceNumber = 3;
    dev_ = hid.add(d);
    dev_->onFeature([st = state_](SimDevice&, const SimReport& r) { st->onFeature(r); });
    dev_->onGetFeature([st = state_](uint8_t) -> std::optional<std::vector<uint8_t>> {
        std::lock_guard lock(st->mu);
        if (st->reply.empty()) return std::vector<uint8_t>(90, 0);
        return st->reply;
    });
}

void SimRazer::State::onFeature(const SimReport& r) {
    std::lock_guard lock(mu);
    const auto& b = r.bytes;
    reply.clear();
    if (b.size() != 90) {
        ++strange;
        return;
    }
    uint8_t x = 0;
    for (size_t i = 2; i <= 87; ++i) x ^= b[i];
    if (x != b[88]) {
        ++strange;
        return;
    }
    reply = b;
    if (b[1] != profile.tid) {
        reply[0] = 0x05;
        return;
    }
    reply[0] = 0x02;
    const uint8_t cls = b[6], id = b[7];
    if (cls == 0x0F && id == 0x82) {
        if (!profile.answerQuery) {
            reply.clear();
            return;
        }
        reply[5] = profile.storedSize;
        reply[8] = 0x01;
        reply[9] = 0x05;
        reply[10] = profile.storedEffect;
        reply[11] = 0x01;  // a parameter of its own
    } else if (cls == 0x0F && id == 0x03) {
        const int row = b[10], first = b[11], last = b[12];
        if (b[8] != 0 || row > 5 || first > last || last > 21) {
            ++strange;
            return;
        }
        std::copy_n(b.begin() + 13, 3 * (last - first + 1), staged.begin() + 66 * row + 3 * first);
    } else if (cls == 0x0F && id == 0x02) {
        if (b[8] != 0x00) ++strange;  // it must never be told to store
        if (b[10] == 8) {
            shown = staged;
            ++frames;
            effect = 8;
            restored = false;
        } else {
            effect = b[10];
            // Its stored effect with the parameter it keeps.
            restored = b[9] == 0x05 && b[10] == profile.storedEffect &&
                       b[5] == profile.storedSize && b[11] == 0x01;
        }
    } else if (!(cls == 0x00 && id == 0x82)) {
        ++strange;
    }
}

std::vector<uint8_t> SimRazer::slotColors(size_t slotCount) const {
    std::lock_guard lock(state_->mu);
    std::vector<uint8_t> out(3 * slotCount, 0);
    if (state_->effect != 8) return out;
    std::copy_n(state_->shown.begin(), std::min(out.size(), state_->shown.size()), out.begin());
    return out;
}

int SimRazer::frames() const {
    std::lock_guard lock(state_->mu);
    return state_->frames;
}

bool SimRazer::handedBack() const {
    std::lock_guard lock(state_->mu);
    return state_->frames > 0 && state_->restored;
}

bool SimRazer::leaveTakenOver() {
    std::lock_guard lock(state_->mu);
    State& s = *state_;
    // A dim grey, as a last frame of ours.
    std::fill(s.shown.begin(), s.shown.end(), uint8_t(0x40));
    s.effect = 8;
    s.frames = std::max(s.frames, 1);
    s.restored = false;
    return true;
}

int SimRazer::effect() const {
    std::lock_guard lock(state_->mu);
    return state_->effect;
}

int SimRazer::strange() const {
    std::lock_guard lock(state_->mu);
    return state_->strange;
}

}  // namespace ovik::sim
