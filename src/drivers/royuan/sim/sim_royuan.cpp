/*
 * Plays a single-colour keyboard on a simulated HID device. The constructor registers the device
 * with a feature handler, which decodes incoming packets and moves a State between the board's own
 * setting and direct colour. The accessors read that State and leaveTakenOver() sets it outright,
 * all under the mutex the handler takes.
 */
#include "drivers/royuan/sim/sim_royuan.h"

#include <algorithm>

namespace ovik::sim {

using platform::SimDevice;
using platform::SimReport;

SimRoyuan::SimRoyuan(platform::SimHid& hid, SimRoyuanProfile def)
    : state_(std::make_shared<State>()) {
    state_->def = def;
    // Bytes 1 to 7 of own, so own needs at least eight bytes here.
    state_->setting.assign(def.own.begin() + 1, def.own.begin() + 8);
    dev_ = hid.add({.vendorId = def.vid,
                    .productId = def.pid,
                    .product = "Royuan Keyboard",
                    .usagePage = def.page,
                    .usage = def.usage,
                    .maxInputReportSize = 0,
                    .maxOutputReportSize = 0,
                    .maxFeatureReportSize = 64});
    // The handler shares ownership of the State instead of capturing this, so the State lasts as
    // long as the handler does.
    dev_->onFeature([st = state_](SimDevice& d, const SimReport& r) {
        std::vector<uint8_t> answer;
        {
            std::lock_guard hold(st->mu);
            const auto& p = r.bytes;
            if (r.reportId != 0 || p.size() != 64) {
                ++st->bad;
                return;
            }
            // The checksum is the byte after the packet's body.
            const auto okAt = [&p](size_t n) {
                unsigned sum = 0;
                for (size_t i = 0; i < n; ++i) sum += p[i];
                // Example: a read packet of 87 and six zero bytes sums to 0x87, so p[7] has to be
                // 0xFF - 0x87 = 0x78.
                return p[n] == uint8_t(0xFF - (sum & 0xFF));
            };
            if (p[0] == 0x87 && okAt(7)) {
                if (!st->def.answersRead) return;
                answer.assign(64, 0);
                answer[0] = 0x87;
                std::copy(st->setting.begin(), st->setting.end(), answer.begin() + 1);
            } else if (p[0] == 0x07 && okAt(8)) {
                const std::vector<uint8_t> body(p.begin() + 1, p.begin() + 8);
                if (body == std::vector<uint8_t>{0x15, 0x04, 0x04, 0x07, 0, 0, 0}) {
                    st->direct = true;
                    st->handed = false;
                } else {
                    // Any other body counts as a write-back; handedBack() decides whether its
                    // bytes are the board's own.
                    st->setting = body;
                    st->direct = false;
                    st->handed = true;
                }
                return;
            } else if (p[0] == 0x0E && okAt(7)) {
                // A colour before the switch is dropped and counts neither as a frame nor as a bad
                // packet.
                if (!st->direct) return;
                std::copy(p.begin() + 1, p.begin() + 4, st->colour.begin());
                st->handed = false;
                ++st->frames;
                return;
            } else {
                ++st->bad;
                return;
            }
        }
        // Queued once mu is released, so the call into the device is made without the State
        // locked.
        d.queueFeatureReply(0, std::move(answer));
    });
}

std::vector<uint8_t> SimRoyuan::slotColors(size_t slotCount) const {
    std::lock_guard hold(state_->mu);
    std::vector<uint8_t> out(slotCount * 3, 0);
    if (slotCount > 0) std::copy(state_->colour.begin(), state_->colour.end(), out.begin());
    return out;
}

int SimRoyuan::frames() const {
    std::lock_guard hold(state_->mu);
    return state_->frames;
}

bool SimRoyuan::handedBack() const {
    std::lock_guard hold(state_->mu);
    const auto& own = state_->def.own;
    // The flag is needed besides the comparison: setting starts equal to own, so an untouched
    // board would otherwise count as handed back.
    return state_->handed && own.size() == 8 &&
           std::equal(own.begin() + 1, own.end(), state_->setting.begin(), state_->setting.end());
}

bool SimRoyuan::leaveTakenOver() {
    std::lock_guard hold(state_->mu);
    State& s = *state_;
    s.direct = true;
    s.handed = false;
    s.setting = {0x15, 0x04, 0x04, 0x07, 0x00, 0x00, 0x00};
    s.colour = {0x40, 0x40, 0x40};
    s.frames = std::max(s.frames, 1);
    return true;
}

bool SimRoyuan::direct() const {
    std::lock_guard hold(state_->mu);
    return state_->direct;
}

std::vector<uint8_t> SimRoyuan::setting() const {
    std::lock_guard hold(state_->mu);
    return state_->setting;
}

int SimRoyuan::badPackets() const {
    std::lock_guard hold(state_->mu);
    return state_->bad;
}

}  // namespace ovik::sim
