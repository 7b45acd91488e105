/*
 * Plays the keyboard's side of a lighting upload as a state machine. Feature writes pass through
 * onFeature() into take(), which expects a start command, eight table packets, an empty packet and
 * a commit, and moves colours to the shown LEDs only at the commit. Status reads are answered from
 * the same state, and the test-side getters and switches lock its mutex too.
 */
#include "drivers/sonix/sim/sim_sonix.h"

#include <algorithm>

#include "sim/hand_back.h"

namespace ovik::sim {

using platform::SimDevice;
using platform::SimReport;

SimSonix::SimSonix(platform::SimHid& hid, SimSonixProfile def) : state_(std::make_shared<State>()) {
    state_->def = std::move(def);
    const SimSonixProfile& s = state_->def;
    platform::SimDeviceProfile d;
    d.vendorId = s.vid;
    d.productId = s.pid;
    d.product = s.product;
    d.usagePage = s.usagePage;
    d.usage = 1;
    d.maxFeatureReportSize = 64;
    dev_ = hid.add(d);
    // Both callbacks hold the shared state instead of `this`, so they stay valid if the device
    // outlives this object. unplug() runs after onFeature() has released the mutex.
    dev_->onFeature([st = state_](SimDevice& dev, const SimReport& r) {
        if (st->onFeature(r)) dev.unplug();
    });
    dev_->onGetFeature([st = state_](uint8_t) { return std::optional(st->statusRead()); });
}

bool SimSonix::State::onFeature(const SimReport& r) {
    std::lock_guard lock(mu);
    // Counts down only while positive: with 2, the first write leaves 1 and the second reaches 0
    // and asks for the pull, after which it rests. The packet of that last write is still taken.
    const bool pull = unplugIn > 0 && --unplugIn == 0;
    take(r.bytes);
    return pull;
}

void SimSonix::State::take(const std::vector<uint8_t>& b) {
    if (b.size() != 64) {
        ++errors;
        return;
    }
    // A start command may also cut an upload short (a packet the link gave
    // up on never arrived). A table packet could begin 04 20 only with the
    // spare record at 112 and F3 at 20 00 00, which no key map here has.
    const bool isStart = b[0] == 0x04 && b[1] == 0x20 && b[2] == 0 && b[3] == 0;
    // Looked at only in the commit phase, because a table packet may also begin 04 02: LED 4 with
    // a first colour byte of 2.
    const bool isCommit = b[0] == 0x04 && b[1] == 0x02;
    if (isStart) {
        if (phase != Phase::idle) ++errors;  // an upload cut short
        phase = Phase::table;
        tableIdx = 0;
        pending.fill(0);
        // Without the 04 marker the earlier guard colour stays.
        if (b[4] == 0x04) guard = Rgb{b[5], b[6], b[7]};
        notReadyLeft = def.readyAfter;
        status.fill(0);
        return;
    }
    switch (phase) {
        case Phase::table:
            // Packets 0 to 7 fill the 512 bytes exactly; the last lands at 448 to 511.
            std::copy(b.begin(), b.end(), pending.begin() + std::ptrdiff_t(tableIdx) * 64);
            if (++tableIdx == 8) phase = Phase::empty;
            return;
        case Phase::empty:
            if (std::any_of(b.begin(), b.end(), [](uint8_t v) { return v != 0; })) ++errors;
            phase = Phase::commit;
            return;
        case Phase::commit:
            phase = Phase::idle;
            if (!isCommit) {
                ++errors;
                return;
            }
            if (b[4] == 0x04) guard = Rgb{b[5], b[6], b[7]};
            status.fill(0);
            // A negative count is never lowered, so -1 drops every commit. A drop leaves the shown
            // LEDs as they were.
            if (dropLeft != 0) {
                if (dropLeft > 0) --dropLeft;
                ++drops;
                status[3] = 0xFF;
                return;
            }
            // Each record is an LED number and three colour bytes. Record 5 starts at byte 20; if
            // it names LED 10, its colour goes to bytes 30 to 32. Number 0 marks an unused record,
            // and a later record for the same LED wins.
            for (size_t k = 0; k < 128; ++k) {
                const uint8_t led = pending[k * 4];
                if (led == 0) continue;
                std::copy(pending.begin() + std::ptrdiff_t(k * 4 + 1),
                          pending.begin() + std::ptrdiff_t(k * 4 + 4),
                          leds.begin() + std::ptrdiff_t(led) * 3);
            }
            ++frames;
            return;
        case Phase::idle:
            ++errors;
            return;
    }
}

std::vector<uint8_t> SimSonix::State::statusRead() {
    std::lock_guard lock(mu);
    std::vector<uint8_t> out(status.begin(), status.end());
    // Ready is put into the copy only, and only before the first table packet, so it can't leak
    // into the status read after the commit. With readyAfter 2, two reads say not ready and the
    // third says ready.
    if (phase == Phase::table && tableIdx == 0) {
        if (!neverReady && notReadyLeft == 0) {
            out[def.readyAt4 ? 4 : 3] = 0x01;
        } else if (notReadyLeft > 0) {
            --notReadyLeft;
        }
    }
    return out;
}

std::vector<uint8_t> SimSonix::shown() const {
    std::lock_guard lock(state_->mu);
    return state_->leds;
}

int SimSonix::frames() const {
    std::lock_guard lock(state_->mu);
    return state_->frames;
}

std::vector<uint8_t> SimSonix::slotColors(size_t slotCount) const {
    std::vector<uint8_t> out = shown();
    // Cuts or zero-fills the 384 bytes: 100 slots keep 300 of them, 130 slots add 6 zeros.
    out.resize(slotCount * 3, 0);
    return out;
}

bool SimSonix::handedBack() const {
    return handedBackByClosing(*dev_, frames());
}

int SimSonix::drops() const {
    std::lock_guard lock(state_->mu);
    return state_->drops;
}

int SimSonix::protocolErrors() const {
    std::lock_guard lock(state_->mu);
    return state_->errors;
}

std::optional<SimSonix::Rgb> SimSonix::guardColour() const {
    std::lock_guard lock(state_->mu);
    return state_->guard;
}

void SimSonix::dropCommits(int n) {
    std::lock_guard lock(state_->mu);
    state_->dropLeft = n;
}

void SimSonix::unplugAfter(int n) {
    std::lock_guard lock(state_->mu);
    state_->unplugIn = n;
}

void SimSonix::setNeverReady(bool on) {
    std::lock_guard lock(state_->mu);
    state_->neverReady = on;
}

}  // namespace ovik::sim
