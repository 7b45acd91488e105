/*
 * Plays the keyboard's side of the protocol. The device's output callback hands each report to
 * State::onReport, which answers queries through pushInput or copies frame pages into a working
 * buffer. The last page of a frame publishes that buffer, and slotColors reads the published copy,
 * so a half-sent frame is not seen. Callback and readers share one State and take its mutex.
 */
#include "drivers/fly75/sim/sim_fly75.h"

#include <algorithm>

#include "sim/hand_back.h"

namespace ovik::sim {

using platform::SimDevice;
using platform::SimReport;

SimFly75::SimFly75(platform::SimHid& hid, SimFly75Profile def) : state_(std::make_shared<State>()) {
    state_->def = def;
    for (int r = 0; r < def.rows; ++r) {
        for (int c = 0; c < std::min<int>(def.cols, 17); ++c) {
            for (int bit = 0; bit < 8; ++bit) {
                // A key gets one LED per set mask bit. The default mask 0x02 on 6 rows of 17 gives
                // 102 LEDs, so a frame takes six pages and the last one carries 7.
                if (def.mask & (1 << bit)) state_->order.push_back(r * 17 + c);
            }
        }
    }
    state_->building.assign(state_->order.size() * 3, 0);
    state_->shown = state_->building;
    dev_ = hid.add({.vendorId = def.vid,
                    .productId = def.pid,
                    .product = "FLY75",
                    .usagePage = 0xFF00,
                    .usage = 1,
                    .maxInputReportSize = 64,
                    .maxOutputReportSize = 64});
    // The callback holds the State and not this object, so a report that arrives after SimFly75 is
    // gone still finds it alive.
    dev_->onOutput([st = state_](SimDevice& d, const SimReport& r) { st->onReport(d, r); });
}

void SimFly75::State::onReport(SimDevice& dev, const SimReport& r) {
    std::vector<uint8_t> reply;
    {
        std::lock_guard hold(mu);
        const auto& p = r.bytes;
        if (r.reportId != 0 || p.size() != 64 || p[0] == 0 || p[0] == 255) {
            ++bad;
            return;
        }
        reply.assign(64, 0);
        reply[0] = p[0];
        reply[1] = p[1];
        if (p[1] == 0x01) {
            const std::string fw = "1.2.3";
            std::copy(fw.begin(), fw.end(), reply.begin() + 43);
            std::copy(def.protocol.begin(), def.protocol.end(), reply.begin() + 50);
            reply[56] = def.rows;
            reply[57] = def.cols;
        } else if (p[1] == 0x30 && p[2] == 0x01 && p[3] == 0x00) {
            if (!def.answersLayout) return;
            for (int c = 0; c < def.cols && c < 17; ++c) reply[size_t(5 + c)] = def.mask;
        } else if (p[1] == 0x31 && p[2] == 0 && p[3] == 1 && p[4] == 6) {
            const int pages = p[5], page = p[6];
            if (page != expectPage) {
                ++bad;
                // A skipped or repeated page drops the frame: shown keeps the last whole one, and
                // the host has to start again at page 1.
                expectPage = 1;
                return;
            }
            for (size_t i = 0; i < 19; ++i) {
                const size_t k = size_t((page - 1) * 19) + i;
                // The last page may have room for more LEDs than are left; its unused tail is
                // ignored.
                if (k >= order.size()) break;
                std::copy_n(p.begin() + long(7 + 3 * i), 3, building.begin() + long(3 * k));
            }
            expectPage = page == pages ? 1 : page + 1;
            if (page == pages) {
                shown = building;
                ++frames;
            }
            return;
        } else {
            ++bad;
            return;
        }
    }
    // The mutex is released by now, so code run by the push may call the readers without deadlock.
    dev.pushInput(std::move(reply));
}

std::vector<uint8_t> SimFly75::slotColors(size_t slotCount) const {
    std::lock_guard hold(state_->mu);
    std::vector<uint8_t> out(slotCount * 3, 0);
    // A key shows the colour of its first LED.
    for (size_t k = state_->order.size(); k-- > 0;) {
        // Counting k down makes a key's lowest LED write last and win: with mask 0x03, LED 1 fills
        // slot 0 first and LED 0 then overwrites it.
        const size_t slot = size_t(state_->order[k]);
        if (slot < slotCount)
            std::copy_n(state_->shown.begin() + long(3 * k), 3, out.begin() + long(3 * slot));
    }
    return out;
}

int SimFly75::frames() const {
    std::lock_guard hold(state_->mu);
    return state_->frames;
}

int SimFly75::badReports() const {
    std::lock_guard hold(state_->mu);
    return state_->bad;
}

bool SimFly75::handedBack() const {
    return handedBackByClosing(*dev_, frames());
}

}  // namespace ovik::sim
