/*
 * Plays the keyboard's side of the protocol on a simulated HID device. Each output report reaches
 * State::onReport, which checks it, changes the state under the mutex and prepares one reply.
 * Blocks collect in data, and the block that reaches its end turns them into the visible colours
 * in shown. The public methods read or script that same state under the same mutex, so they may be
 * called while reports arrive.
 */
#include "drivers/aurora80/sim/sim_aurora80.h"

#include <algorithm>

namespace ovik::sim {

using platform::SimDevice;
using platform::SimReport;

std::vector<uint8_t> SimAurora80Profile::defaultRecord() {
    std::vector<uint8_t> r(64, 0);
    r[0] = 0x01;  // up to 3
    r[1] = 0x00;  // up to 1
    r[2] = 0x05;  // effect
    r[3] = 0x64;  // brightness
    // The multiplier is odd, so these 60 bytes all differ: r[4] is 28 and r[37] is 259 - 256 = 3.
    // A shifted or swapped part of the record therefore shows up in a comparison.
    for (size_t i = 4; i < r.size(); ++i) r[i] = uint8_t(i * 7);
    return r;
}

std::vector<std::pair<std::string, SimAurora80Profile>> SimAurora80::boards() {
    SimAurora80Profile p75;
    p75.pid = 0x302B;
    p75.product = "PMO P75";
    p75.leds = 107;
    p75.ownAfterRecord = true;
    return {{"aurora80", SimAurora80Profile{}}, {"pmo-p75", p75}};
}

SimAurora80::SimAurora80(platform::SimHid& hid, SimAurora80Profile def)
    : state_(std::make_shared<State>()) {
    state_->def = def;
    // Two bytes per LED here, three in shown: 111 LEDs give 222 and 333 bytes. The size of data
    // also decides which block completes a frame.
    state_->data.assign(size_t(2 * def.leds), 0);
    state_->shown.assign(size_t(3 * def.leds), 0);
    state_->record = def.record;
    dev_ = hid.add({.vendorId = def.vid,
                    .productId = def.pid,
                    .product = def.product,
                    .usagePage = 0xFF60,
                    .usage = 0x61,
                    .maxInputReportSize = 64,
                    .maxOutputReportSize = 64,
                    .serialNumber = def.serial});
    // The handler holds the shared state rather than this, so it stays valid if the device
    // outlives the board object.
    dev_->onOutput([st = state_](SimDevice& d, const SimReport& r) { st->onReport(d, r); });
}

// Handles one request from check to reply. The returns inside the locked part leave without any
// reply, which the host sees as silence; a refusal is answered with status 0x0F instead.
void SimAurora80::State::onReport(SimDevice& dev, const SimReport& r) {
    std::vector<uint8_t> reply;
    bool pull = false;
    {
        std::lock_guard hold(mu);
        const auto& p = r.bytes;
        // A report of the wrong shape is only counted: it is not listed in commands and gets no
        // answer. Bytes 5 to 7 have to be zero in a request.
        if (r.reportId != 0 || p.size() != 64 || p[0] != 0xAA || p[5] || p[6] || p[7]) {
            ++bad;
            return;
        }
        const uint8_t cmd = p[1];
        const size_t arg = size_t(p[2] | p[3] << 8);
        const size_t len = p[4];
        // Recorded before the switch, so refused, unanswered and unknown commands are listed too.
        commands.push_back(cmd);
        uint8_t status = 0x55;
        std::vector<uint8_t> payload;
        bool answer = true;
        switch (cmd) {
            case 0x10:
                sync = true;
                break;
            case 0x2E: {
                // Zero or a negative count means no unplugging. With 2, the first block lowers it
                // to 1 and the second to 0; an unscripted second block is still processed, but its
                // reply is withheld.
                if (unplugAfter > 0 && --unplugAfter == 0) pull = true;
                if (!blockScript.empty()) {
                    const int s = blockScript.front();
                    blockScript.pop_front();
                    if (s == 0) return;
                    status = uint8_t(s);
                    break;
                }
                // The limits keep the copy below inside both the report (8 + 56 = 64) and data.
                // For 111 LEDs, full blocks start at 0, 56 and 112, and the last one at 168
                // carries 54 bytes.
                if (!sync || len > 56 || arg + len > data.size()) {
                    status = 0x0F;
                    break;
                }
                std::copy_n(p.begin() + 8, len, data.begin() + long(arg));
                // Reaching the end is the only test for a whole frame, so the last block has to be
                // sent last. Bytes that were not sent again keep their values from the frame
                // before.
                if (arg + len == data.size()) {
                    for (size_t i = 0; 2 * i + 1 < data.size(); ++i) {
                        const uint8_t lo = data[2 * i], hi = data[2 * i + 1];
                        // Reverses the packing, with the lost low bits left zero: 08 42 gives 40
                        // 40 40.
                        shown[3 * i] = uint8_t(hi & 0xF8);
                        shown[3 * i + 1] = uint8_t(((hi & 0x07) << 5) | ((lo & 0xE0) >> 3));
                        shown[3 * i + 2] = uint8_t((lo & 0x1F) << 3);
                    }
                    ++frames;
                    // A new frame takes the lighting over again, so an earlier leave or record
                    // write no longer counts towards handedBack.
                    left = false;
                    rewritten = false;
                }
                break;
            }
            case 0x2F:
                break;
            case 0x11:
                sync = false;
                left = true;
                break;
            case 0x14:
                if (dropReads > 0) {
                    --dropReads;
                    return;
                }
                // The 64-byte record does not fit in one payload, so it is read as bytes 0-55 and
                // then 56-63. Any other slice is refused.
                if (arg == 0 && len == 0x38) {
                    payload.assign(record.begin(), record.begin() + 56);
                } else if (arg == 0x38 && len == 8) {
                    payload.assign(record.begin() + 56, record.end());
                } else {
                    status = 0x0F;
                }
                break;
            case 0x15:
                if (!writeScript.empty()) {
                    const int s = writeScript.front();
                    writeScript.pop_front();
                    if (s == 0) return;
                    status = uint8_t(s);
                    break;
                }
                if (arg == 0 && len == 0x38) {
                    // The first part only waits in pending; the record keeps its old content until
                    // the second part arrives. Sending the first part again replaces the waiting
                    // one.
                    pending.assign(p.begin() + 8, p.begin() + 64);
                    ++writes;
                } else if (arg == 0x38 && len == 8 && pending.size() == 56) {
                    // Accepted only after a first part, and clearing pending makes the next write
                    // start from part one again. A whole write raises writes by 2.
                    record = pending;
                    rewritten = true;
                    record.insert(record.end(), p.begin() + 8, p.begin() + 16);
                    pending.clear();
                    ++writes;
                } else {
                    status = 0x0F;
                }
                break;
            default:
                ++bad;
                answer = false;
                break;
        }
        // A keyboard pulled out answers nothing more.
        if (answer && !pull) {
            reply.assign(64, 0);
            std::copy_n(p.begin(), 5, reply.begin());
            reply[7] = status;
            std::copy_n(payload.begin(), std::min<size_t>(payload.size(), 56), reply.begin() + 8);
            // Inserted last, so it moves the finished reply up by one: the echo is then at bytes
            // 1-5 and the status at byte 8.
            if (def.leadByte) reply.insert(reply.begin(), 0x00);
        }
    }
    // Unplugging and replying happen after the lock is released. The mutex is not recursive, so
    // code reached from these calls could not take it again if it were still held.
    if (pull) {
        dev.unplug();
        return;
    }
    if (!reply.empty()) dev.pushInput(std::move(reply));
}

void SimAurora80::unplugAfterBlocks(int count) {
    std::lock_guard hold(state_->mu);
    state_->unplugAfter = count;
}

// Replaces whatever was left of an earlier script; an empty list brings back the keyboard's own
// answers.
void SimAurora80::scriptBlocks(std::vector<int> statuses) {
    std::lock_guard hold(state_->mu);
    state_->blockScript.assign(statuses.begin(), statuses.end());
}

void SimAurora80::scriptWrites(std::vector<int> statuses) {
    std::lock_guard hold(state_->mu);
    state_->writeScript.assign(statuses.begin(), statuses.end());
}

void SimAurora80::dropRecordReads(int count) {
    std::lock_guard hold(state_->mu);
    state_->dropReads = count;
}

std::vector<uint8_t> SimAurora80::slotColors(size_t slotCount) const {
    std::lock_guard hold(state_->mu);
    std::vector<uint8_t> out(slotCount * 3, 0);
    // Slots beyond the keyboard's LEDs stay black, and a smaller slotCount cuts the list.
    std::copy_n(state_->shown.begin(), std::min(out.size(), state_->shown.size()), out.begin());
    return out;
}

int SimAurora80::frames() const {
    std::lock_guard hold(state_->mu);
    return state_->frames;
}

// A board that never completed a frame does not count as handed back. With ownAfterRecord, a whole
// record write since the last frame is needed as well; whether it came before or after the leave
// makes no difference.
bool SimAurora80::handedBack() const {
    std::lock_guard hold(state_->mu);
    return state_->frames > 0 && state_->left && !state_->sync &&
           (!state_->def.ownAfterRecord || state_->rewritten);
}

bool SimAurora80::leaveTakenOver() {
    std::lock_guard hold(state_->mu);
    State& s = *state_;
    s.sync = true;
    s.left = false;
    s.rewritten = false;
    // A dim grey, as a frame left it.
    for (size_t i = 0; i < s.data.size(); i += 2) {
        // The RGB565 form of 40 40 40, so data and shown describe the same picture.
        s.data[i] = 0x08;
        s.data[i + 1] = 0x42;
    }
    for (size_t i = 0; i < s.shown.size(); i += 3) {
        s.shown[i] = 0x40;
        s.shown[i + 1] = 0x40;
        s.shown[i + 2] = 0x40;
    }
    // handedBack needs at least one frame, so a fresh board gets one here; a higher count is kept.
    s.frames = std::max(s.frames, 1);
    return true;
}

bool SimAurora80::inSync() const {
    std::lock_guard hold(state_->mu);
    return state_->sync;
}

int SimAurora80::badReports() const {
    std::lock_guard hold(state_->mu);
    return state_->bad;
}

int SimAurora80::recordWrites() const {
    std::lock_guard hold(state_->mu);
    return state_->writes;
}

std::vector<uint8_t> SimAurora80::record() const {
    std::lock_guard hold(state_->mu);
    return state_->record;
}

std::vector<uint8_t> SimAurora80::commands() const {
    std::lock_guard hold(state_->mu);
    return state_->commands;
}

}  // namespace ovik::sim
