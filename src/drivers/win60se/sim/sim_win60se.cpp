/*
 * Simulates the keyboard at the packet level: each output report reaches State::onReport, which
 * updates the stored colours or fills in an answer and pushes it back as input. The test side
 * reads colours and frame counts through the SimBoard methods. Both sides share State under its
 * mutex.
 */
#include "drivers/win60se/sim/sim_win60se.h"

#include <algorithm>

#include "sim/hand_back.h"

namespace ovik::sim {

using platform::SimDevice;
using platform::SimReport;

namespace {
// The LED cells of the keyboard's matrix, row by row.
bool hasLed(int row, int col) {
    // Five of the 70 cells have no LED, which leaves the 65 that the colour buffer holds.
    return !((row == 2 && col == 12) || (row == 3 && (col == 1 || col == 12)) ||
             (row == 4 && (col == 3 || col == 9)));
}
}  // namespace

SimWin60Se::SimWin60Se(platform::SimHid& hid, SimWin60SeProfile profile)
    : state_(std::make_shared<State>()) {
    state_->profile = std::move(profile);
    platform::SimDeviceProfile d;
    d.vendorId = 0x38A6;
    d.productId = 0x291A;
    d.product = state_->profile.product;
    d.usagePage = 0xFF00;
    d.usage = 1;
    d.maxInputReportSize = 64;
    d.maxOutputReportSize = 64;
    dev_ = hid.add(d);
    // The callback holds its own reference to the state, so it stays valid even if the device
    // outlives this object.
    dev_->onOutput([st = state_](SimDevice& dev, const SimReport& r) { st->onReport(dev, r); });
}

void SimWin60Se::State::onReport(SimDevice& dev, const SimReport& r) {
    const auto& b = r.bytes;
    if (b.size() != 64) return;
    std::vector<uint8_t> reply(64, 0);
    reply[0] = b[0];
    reply[1] = b[1];
    reply[2] = b[2];
    {
        std::lock_guard lock(mu);
        switch (b[1]) {
            case 0x00:
                reply[3] = 0x60 + b[2];
                break;
            case 0x01:
                reply[49] = profile.rows;
                reply[50] = profile.cols;
                break;
            case 0x05: {
                const int row = b[4];
                if (row > 4) return;
                reply[4] = b[4];
                for (int c = 0; c < 14; ++c) reply[5 + size_t(c)] = hasLed(row, c) ? 0x02 : 0x00;
                // Flipping the first cell from 0x02 to 0 makes the driver's mask check fail for
                // this row. The default of -1 matches no row.
                if (row == profile.badMaskRow) reply[5] ^= 0x02;
                break;
            }
            case 0x06: {
                const int page = b[6];
                if (page < 1 || page > 4) return;
                // Page 4 holds 65 - 57 = 8 LEDs, so its 24 bytes land at offset 171 and end
                // exactly at 195.
                const int n = std::min(19, 65 - (page - 1) * 19);
                std::copy_n(b.begin() + 7, n * 3, leds.begin() + (page - 1) * 19 * 3);
                if (page == 1) ++frames;
                break;
            }
            default:
                return;
        }
        // Colours and frame count are already updated here; only the answer is withheld.
        if (!answering) return;
    }
    // Pushed after the lock is released, so whatever receives the input can call back into this
    // object without deadlock.
    dev.pushInput(reply);
}

void SimWin60Se::setAnswering(bool on) {
    std::lock_guard lock(state_->mu);
    state_->answering = on;
}

std::vector<uint8_t> SimWin60Se::slotColors(size_t slotCount) const {
    std::lock_guard lock(state_->mu);
    std::vector<uint8_t> out(slotCount * 3, 0);
    // Slots past the 65th stay black.
    std::copy_n(state_->leds.begin(), std::min(out.size(), state_->leds.size()), out.begin());
    return out;
}

int SimWin60Se::frames() const {
    std::lock_guard lock(state_->mu);
    return state_->frames;
}

bool SimWin60Se::handedBack() const {
    // frames() takes the mutex itself, so it must not be held here.
    return handedBackByClosing(*dev_, frames());
}

}  // namespace ovik::sim
