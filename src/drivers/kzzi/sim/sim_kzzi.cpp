/*
 * Plays the keyboard's side of feature report 6. The device callback sorts each report into a
 * query, a colour frame or a bad one and counts it; a query also queues an answer, and a frame
 * replaces the stored colours. The accessors read that same state, and both sides take its mutex.
 */
#include "drivers/kzzi/sim/sim_kzzi.h"

#include <algorithm>

#include "sim/hand_back.h"

namespace ovik::sim {

using platform::SimDevice;
using platform::SimReport;

SimKzzi::SimKzzi(platform::SimHid& hid, SimKzziProfile def) : state_(std::make_shared<State>()) {
    state_->def = def;
    dev_ = hid.add({.vendorId = 0x258A,
                    .productId = 0x029B,
                    .product = def.product,
                    .usagePage = 0xFF00,
                    .usage = 1,
                    .maxInputReportSize = 0,
                    .maxOutputReportSize = 0,
                    .maxFeatureReportSize = def.reportSize});
    // The callback holds its own reference to the state, not `this`, so the state lives as long as
    // the callback does.
    dev_->onFeature([st = state_](SimDevice& d, const SimReport& r) {
        std::vector<uint8_t> answer;
        {
            std::lock_guard hold(st->mu);
            const auto& p = r.bytes;
            // The size is tested before p[0] is read; eight bytes also cover the header copied
            // into an answer.
            if (r.reportId != 6 || p.size() < 8 || p[0] != 6) {
                ++st->bad;
                return;
            }
            if (p[1] == 0x82 || p[1] == 0x83) {
                ++st->queries;
                answer.assign(st->def.reportSize, 0);
                std::copy_n(p.begin(), 8, answer.begin());
                if (p[1] == 0x82) {
                    answer[16] = st->def.build[0];
                    answer[17] = st->def.build[1];
                } else {
                    answer[11] = st->def.layout;
                }
            } else if (p[1] == 0x08 && p[6] == 0x7A && p[7] == 0x01 && p.size() >= 386) {
                // Colours follow the 8-byte header, three bytes a slot: slot 2 sits at bytes 14 to
                // 16.
                std::copy_n(p.begin() + 8, 378, st->shown.begin());
                ++st->frames;
                return;
            } else {
                ++st->bad;
                return;
            }
        }
        // Only queries get here, with the mutex already released.
        d.queueFeatureReply(6, std::move(answer));
    });
}

std::vector<uint8_t> SimKzzi::slotColors(size_t slotCount) const {
    std::lock_guard hold(state_->mu);
    std::vector<uint8_t> out(slotCount * 3, 0);
    // Slots past the stored ones stay black: 130 slots give 390 bytes, of which 378 are copied.
    std::copy_n(state_->shown.begin(), std::min(out.size(), state_->shown.size()), out.begin());
    return out;
}

int SimKzzi::frames() const {
    std::lock_guard hold(state_->mu);
    return state_->frames;
}

int SimKzzi::queries() const {
    std::lock_guard hold(state_->mu);
    return state_->queries;
}

int SimKzzi::badReports() const {
    std::lock_guard hold(state_->mu);
    return state_->bad;
}

bool SimKzzi::handedBack() const {
    return handedBackByClosing(*dev_, frames());
}

}  // namespace ovik::sim
