/*
 * Plays the keyboard's side of the protocol on a simulated HID device. The constructor registers
 * the device and routes its output reports to State::onReport, which checks each one, answers
 * start reports and gathers colours in building. The report that ends at the last LED copies
 * building to shown, and the accessors read only shown and the counters. Reports and accessors may
 * come from different threads, so both take State::mu.
 */
#include "drivers/centauri/sim/sim_centauri.h"

#include <algorithm>

#include "sim/hand_back.h"

namespace ovik::sim {

using platform::SimDevice;
using platform::SimReport;

namespace {

// CRC-16/CCITT-FALSE: polynomial 0x1021, start 0xFFFF, no reflection.
uint16_t crc16(const uint8_t* p, size_t n) {
    // Worked out bit by bit, apart from the driver's table, so an error in that table would
    // surface here as bad reports.
    uint16_t c = 0xFFFF;
    for (size_t i = 0; i < n; ++i) {
        c ^= uint16_t(p[i] << 8);
        for (int b = 0; b < 8; ++b)
            c = (c & 0x8000) ? uint16_t((c << 1) ^ 0x1021) : uint16_t(c << 1);
    }
    return c;
}

}  // namespace

// The first entry takes the struct's defaults: product id 0x0401 with 244 LEDs.
std::vector<std::pair<std::string, SimCentauriProfile>> SimCentauri::boards() {
    return {
        {"centauri80", SimCentauriProfile{}},
        {"made68v2", SimCentauriProfile{0x3854, 0x040F, "MelGeek MADE68 V2", 285, true}},
        {"made68ultra", SimCentauriProfile{0x0416, 0x0112, "MADE68 Ultra", 68, true}},
    };
}

SimCentauri::SimCentauri(platform::SimHid& hid, SimCentauriProfile def)
    : state_(std::make_shared<State>()) {
    state_->def = def;
    state_->building.assign(size_t(def.leds * 3), 0);
    state_->shown.assign(size_t(def.leds * 3), 0);
    dev_ = hid.add({.vendorId = def.vid,
                    .productId = def.pid,
                    .product = def.product,
                    .usagePage = 0xFF60,
                    .usage = 0x61,
                    .maxInputReportSize = 64,
                    .maxOutputReportSize = 64});
    // The handler holds its own reference to the state and not to this object, so it stays valid
    // if the device outlives the SimCentauri.
    dev_->onOutput([st = state_](SimDevice& d, const SimReport& r) { st->onReport(d, r); });
}

void SimCentauri::State::onReport(SimDevice& dev, const SimReport& r) {
    std::vector<uint8_t> reply;
    {
        std::lock_guard hold(mu);
        const auto& p = r.bytes;
        // The size test comes before the byte tests, which would otherwise index past a short
        // report.
        if (r.reportId != 0 || p.size() != 64 || p[0] != 0x0F || p[3] || p[4] || p[5]) {
            ++bad;
            return;
        }
        const size_t n = p[2];
        // A length over 56 is refused before the CRC is run, as 8 + 56 is the end of the 64-byte
        // report.
        if (n > 56 || crc16(p.data() + 8, n) != uint16_t(p[6] | p[7] << 8)) {
            ++bad;
            return;
        }
        if (p[1] == 0x85 || p[1] == 0x83) {
            ++starts;
            // The start report is already counted here, so starts() also grows for a profile that
            // does not answer.
            if (!def.answersStart) return;
            reply.assign(64, 0);
            reply[0] = 0x0F;
            reply[1] = p[1];
            reply[2] = 1;
            reply[8] = 0x00;
        } else if (p[1] == 0x86) {
            const size_t count = p[9];
            const size_t o = size_t(p[11] | p[12] << 8);
            // The payload begins at byte 8, so p[8] repeats the high byte of the first LED held in
            // p[11] and p[12]. The last test keeps the copy below inside building.
            if (p[8] != (o >> 8) || p[10] != 0 || count < 1 || count > 17 || n != 5 + 3 * count ||
                (o + count) * 3 > building.size()) {
                ++bad;
                return;
            }
            std::copy_n(p.begin() + 13, 3 * count, building.begin() + long(3 * o));
            // For 68 LEDs this is the report with first LED 51 and count 17. building is not
            // cleared between frames, so LEDs whose report did not arrive keep their earlier
            // colours.
            if (o + count == size_t(def.leds)) {
                shown = building;
                ++frames;
            }
            return;
        } else {
            ++bad;
            return;
        }
    }
    // Reached only with a start report's answer, and after the lock's scope has ended, so
    // pushInput does not run under mu.
    dev.pushInput(std::move(reply));
}

std::vector<uint8_t> SimCentauri::slotColors(size_t slotCount) const {
    std::lock_guard hold(state_->mu);
    // Slots beyond the board's LEDs stay black, and LEDs beyond slotCount are left out.
    std::vector<uint8_t> out(slotCount * 3, 0);
    std::copy_n(state_->shown.begin(), std::min(out.size(), state_->shown.size()), out.begin());
    return out;
}

std::vector<uint8_t> SimCentauri::leds() const {
    std::lock_guard hold(state_->mu);
    return state_->shown;
}

int SimCentauri::frames() const {
    std::lock_guard hold(state_->mu);
    return state_->frames;
}

int SimCentauri::starts() const {
    std::lock_guard hold(state_->mu);
    return state_->starts;
}

int SimCentauri::badReports() const {
    std::lock_guard hold(state_->mu);
    return state_->bad;
}

bool SimCentauri::handedBack() const {
    return handedBackByClosing(*dev_, frames());
}

}  // namespace ovik::sim
