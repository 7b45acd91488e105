/*
 * Plays the keyboard's end of the lighting protocol. Output reports reach State::onReport, which
 * checks each one, gathers its frame bytes in `staged` and copies that buffer to `shown` once a
 * packet ends at byte 384. The getters therefore report completed frames, not ones still arriving.
 * The device callback and the public methods share one State, and its mutex guards every access
 * after construction.
 */
#include "drivers/cherry/sim/sim_cherry20.h"

#include <algorithm>

#include "sim/hand_back.h"

namespace ovik::sim {

using platform::SimDevice;
using platform::SimReport;
using Answers = SimCherry20Profile::Answers;

SimCherry20::SimCherry20(platform::SimHid& hid, SimCherry20Profile profile)
    : state_(std::make_shared<State>()) {
    state_->profile = profile;
    dev_ = hid.add({.vendorId = 0x046A,
                    .productId = 0x00C4,
                    .product = "CHERRY MX BOARD 2.0S",
                    .usagePage = 0xFF1C,
                    .usage = 0x92,
                    .maxInputReportSize = 64,
                    .maxOutputReportSize = profile.maxOutput});
    // The callback captures the shared state, not `this`, so it stays valid even if the device
    // outlives this object.
    dev_->onOutput([st = state_](SimDevice& d, const SimReport& r) { st->onReport(d, r); });
}

void SimCherry20::State::onReport(SimDevice& dev, const SimReport& r) {
    std::vector<uint8_t> answer;
    {
        std::lock_guard hold(mu);
        const auto& p = r.bytes;
        if (r.reportId != 4 || p.size() != 64 || p[0] != 0x04 || p[3] != 0x12) {
            ++strange;
            return;
        }
        unsigned sum = 0;
        for (size_t i = 3; i < 64; ++i) sum += p[i];
        const size_t len = p[4];
        const size_t off = size_t(p[5]) | size_t(p[6]) << 8;
        // The sum travels low byte first: 0x0234 arrives as p[1] = 0x34, p[2] = 0x02. At most 56
        // bytes fit after the 8-byte header, and the last test keeps the copy inside `staged`:
        // offset 336 with length 48 just fits.
        if (p[1] != (sum & 0xFF) || p[2] != (sum >> 8 & 0xFF) || len > 56 || off + len > 384) {
            ++strange;
            return;
        }
        std::copy_n(p.begin() + 8, len, staged.begin() + std::ptrdiff_t(off));
        if (off + len == 384) {
            shown = staged;
            ++frames;
        }
        if (profile.answers == Answers::none) return;
        answer.assign(64, 0);
        answer[0] = 0x04;
        answer[3] = 0x12;
        answer[4] = p[4];
        answer[5] = p[5];
        answer[6] = p[6];
        if (profile.answers == Answers::noOffset) {
            answer[5] = 0xEE;
            answer[6] = 0xEE;
        } else if (profile.answers == Answers::offsetZero) {
            answer[5] = 0;
            answer[6] = 0;
        }
        // Summed after the offset bytes are changed, so even an answer with a wrong offset carries
        // a matching sum.
        unsigned s = 0;
        for (size_t i = 3; i < 64; ++i) s += answer[i];
        answer[1] = uint8_t(s);
        answer[2] = uint8_t(s >> 8);
        if (profile.answers == Answers::short63) answer.erase(answer.begin());
    }
    // Pushed with the mutex released: an input handler that calls frames() or slotColors() would
    // otherwise block on it.
    dev.pushInput(std::move(answer));
}

std::vector<uint8_t> SimCherry20::slotColors(size_t slotCount) const {
    std::lock_guard hold(state_->mu);
    std::vector<uint8_t> out(3 * slotCount, 0);
    // 384 bytes cover 128 slots of three bytes; slots asked for beyond that stay zero.
    std::copy_n(state_->shown.begin(), std::min(out.size(), state_->shown.size()), out.begin());
    return out;
}

int SimCherry20::frames() const {
    std::lock_guard hold(state_->mu);
    return state_->frames;
}

bool SimCherry20::handedBack() const {
    return handedBackByClosing(*dev_, frames());
}

int SimCherry20::strange() const {
    std::lock_guard hold(state_->mu);
    return state_->strange;
}

void SimCherry20::setAnswers(Answers a) {
    std::lock_guard hold(state_->mu);
    state_->profile.answers = a;
}

}  // namespace ovik::sim
