/*
 * Simulates EV keyboards on the simulated HID bus, so that a driver can be run against them and
 * its effects inspected. The constructor fills a memory area with profile records and registers an
 * output handler; that handler checks each report, changes the memory or the frame, and answers
 * through the device. Streamed bytes collect in one buffer and become visible in a second one when
 * a frame completes. The handler and the accessors share one State under its mutex. The setters
 * switch on faulty behaviour such as refused, missing or altered answers.
 */
#include "drivers/ev/sim/sim_ev.h"

#include <algorithm>

#include "sim/hand_back.h"

namespace ovik::sim {

using platform::SimDevice;
using platform::SimReport;

namespace {

// A reply of the keyboard: report id 4, checksum of bytes 3..63, the
// request's command, length and offset, the status, then data.
std::vector<uint8_t> reply(const std::vector<uint8_t>& req, uint8_t status,
                           const std::vector<uint8_t>& data = {}) {
    // The array starts zeroed, so data shorter than the requested length is padded while the
    // echoed length stays that of the request. The checksum comes last because it covers the
    // status and the data.
    std::vector<uint8_t> r(64, 0);
    r[0] = 0x04;
    for (int i = 3; i < 7; ++i) r[size_t(i)] = req[size_t(i)];
    r[7] = status;
    std::copy_n(data.begin(), std::min<size_t>(data.size(), 56), r.begin() + 8);
    unsigned sum = 0;
    for (size_t i = 3; i < 64; ++i) sum += r[i];
    r[1] = uint8_t(sum);
    r[2] = uint8_t(sum >> 8);
    return r;
}

}  // namespace

std::vector<std::pair<std::string, SimEvProfile>> SimEv::boards() {
    std::vector<std::pair<std::string, SimEvProfile>> out;
    SimEvProfile lio;  // the defaults are the Lio87's
    out.emplace_back("geekelite-lio87", lio);
    // Several rows share the ids 0x320F and 0x5055, so those boards are told apart by their
    // product text.
    SimEvProfile v98{0x320F, 0x5055, "VGN V98PRO", 29, 29, 0, 0x03, 105, true, true};
    out.emplace_back("vgn98", v98);
    SimEvProfile v2{0x320F, 0x5055, "VGN V98PRO V2", 29, 29, 0, 0x03, 128, false, false};
    out.emplace_back("vgn98v2", v2);
    SimEvProfile v75{0x320F, 0x5055, "ATK V75X", 56, 56, 0, 0x02, 80, true, true};
    out.emplace_back("atk-v75x", v75);
    SimEvProfile z87{0x373B, 0x1013, "ATK Z87", 56, 56, 0, 0x04, 128, false, true};
    out.emplace_back("atk-z87", z87);
    SimEvProfile z87v2{0x373B, 0x1012, "ATK Z87 Pro V2", 56, 56, 0, 0x04, 128, false, true};
    out.emplace_back("atk-z87v2", z87v2);
    SimEvProfile rainy{0x320F, 0x5055, "Wobkey Rainy75", 64, 64, 0, 0x01, 128, false, false};
    out.emplace_back("wobkey-rainy75", rainy);
    return out;
}

SimEvProfile SimEv::profile(const std::string& boardId) {
    for (auto& [id, s] : boards()) {
        if (id == boardId) return s;
    }
    // An unknown id gets the default profile, which is the Lio87's, rather than an error.
    return {};
}

SimEv::SimEv(platform::SimHid& hid, SimEvProfile def) : state_(std::make_shared<State>()) {
    state_->def = def;
    // Room for eight records whatever the model, plus 64 bytes behind them. For the Lio87 that is
    // 64 * 8 + 64 = 576.
    state_->area.assign(size_t(def.stride * 8 + 64), 0);
    for (int p = 0; p < 8; ++p) {
        const size_t at = size_t(p * def.stride);
        state_->area[at] = uint8_t(p);
        state_->area[at + 1] = def.effect;
        // A pattern that depends on the position, 32 at byte 2 and 33 at byte 3, makes shifted or
        // damaged record data show up in a comparison.
        for (int i = 2; i < def.recLen; ++i) state_->area[at + size_t(i)] = uint8_t(0x30 + i);
    }
    // Byte 0 of the area is record 0's first byte and the active profile at
    // once: the firmware keeps them the same.
    state_->area[0] = uint8_t(def.profile);
    state_->stream.assign(size_t(def.leds * 3), 0);
    state_->shown.assign(size_t(def.leds * 3), 0);
    dev_ = hid.add({.vendorId = def.vid,
                    .productId = def.pid,
                    .product = def.product,
                    .usagePage = 0xFF1C,
                    .usage = 0x92,
                    .maxInputReportSize = 64,
                    .maxOutputReportSize = 64});
    // The handler holds its own share of the state instead of `this`, so the state lives as long
    // as the handler does.
    dev_->onOutput([st = state_](SimDevice& d, const SimReport& r) { st->onReport(d, r); });
}

// The caller must hold mu. The profile is the one fixed at construction; a write to byte 0 of the
// area does not change which record is consulted.
uint8_t SimEv::State::effectLocked() const {
    return area[size_t(def.profile * def.stride + 1)];
}

void SimEv::State::onReport(SimDevice& dev, const SimReport& r) {
    std::vector<uint8_t> answer;
    {
        std::lock_guard hold(mu);
        const auto& p = r.bytes;
        if (r.reportId != 4 || p.size() != 64 || p[0] != 4) {
            // A malformed report is counted and gets no reply, so the sender sees a timeout while
            // a test can read the cause from badPackets().
            ++bad;
            return;
        }
        unsigned sum = 0;
        for (size_t i = 3; i < 64; ++i) sum += p[i];
        if (p[1] != uint8_t(sum) || p[2] != uint8_t(sum >> 8)) {
            ++bad;
            return;
        }
        const uint8_t cmd = p[3];
        const size_t len = p[4];
        const size_t off = size_t(p[5] | (p[6] << 8));
        if (cmd == 0x12) {
            if (off + len <= stream.size())
                std::copy_n(p.begin() + 8, len, stream.begin() + long(off));
            // Completion is judged by the end offset alone. With 80 LEDs the frame is 240 bytes,
            // and the packet of 16 bytes at offset 224 completes it.
            const bool lastPacket = off + len >= stream.size();
            // A model that needs a take-over shows streamed frames only while its active record
            // holds FE. Outside that mode packets are still collected, but the frame is neither
            // shown nor counted.
            const bool showing = !def.takeover || effectLocked() == 0xFE;
            if (lastPacket && showing) {
                shown = stream;
                ++frames;
            }
            if (acks) {
                uint8_t status = 0;
                // The index counts 56-byte packets, so index 2 hits the packet at offset 112, in
                // each frame until the setting changes.
                if (errIndex >= 0 && off == size_t(errIndex) * 56) status = errStatus;
                answer = reply(p, status);
                // The false offset fails a strict comparison in isStreamReply, while a loose one
                // still accepts the reply.
                if (noOffset) answer[5] = answer[6] = 0xEE;
            }
        } else if (!config) {
            // With configuration answers off, everything except streaming is ignored without being
            // counted as bad.
            return;
        } else if (cmd == 0x01 || cmd == 0x02) {
            if (cmd == 0x01) ++begins;
            answer = reply(p, 0);
        } else if (cmd == 0x05) {
            std::vector<uint8_t> data;
            for (size_t i = 0; i < len && off + i < area.size(); ++i) data.push_back(area[off + i]);
            answer = reply(p, 0, data);
        } else if (cmd == 0x06) {
            ++writes;
            // An ignored write is still counted and acknowledged with status 0, so a driver finds
            // out only by reading the record back.
            if (!ignoreWrites) {
                for (size_t i = 0; i < len && off + i < area.size(); ++i) area[off + i] = p[8 + i];
            }
            answer = reply(p, 0);
        } else {
            ++bad;
            return;
        }
    }
    // Runs after the lock is released, so code reacting to the input can call the accessors
    // without locking mu twice.
    dev.pushInput(std::move(answer));
}

// Slots beyond the keyboard's LEDs come back black, and LEDs beyond slotCount are left out.
std::vector<uint8_t> SimEv::slotColors(size_t slotCount) const {
    std::lock_guard hold(state_->mu);
    std::vector<uint8_t> out(slotCount * 3, 0);
    std::copy_n(state_->shown.begin(), std::min(out.size(), state_->shown.size()), out.begin());
    return out;
}

int SimEv::frames() const {
    std::lock_guard hold(state_->mu);
    return state_->frames;
}

bool SimEv::handedBack() const {
    std::lock_guard hold(state_->mu);
    if (!state_->def.takeover) return handedBackByClosing(*dev_, state_->frames);
    // A take-over model counts as handed back once a frame was shown, the original effect is in
    // the record again and the program has closed the device. The frame condition keeps an
    // untouched keyboard from passing.
    return state_->frames > 0 && state_->effectLocked() == state_->def.effect &&
           closedByTheProgram(*dev_);
}

// Puts the keyboard in the state a program leaves when it ends without restoring: FE in the record
// and colours still showing. False means the model has no such state.
bool SimEv::leaveTakenOver() {
    std::lock_guard hold(state_->mu);
    // A model streamed without software mode keeps nothing of a take-over.
    if (!state_->def.takeover) return false;
    state_->area[size_t(state_->def.profile * state_->def.stride + 1)] = 0xFE;
    // A dim grey on every LED.
    std::fill(state_->shown.begin(), state_->shown.end(), uint8_t(0x40));
    // At least one frame must be on record, or handedBack() would stay false even after a proper
    // restore.
    state_->frames = std::max(state_->frames, 1);
    return true;
}

uint8_t SimEv::effect() const {
    std::lock_guard hold(state_->mu);
    return state_->effectLocked();
}

// Changes the record directly, bypassing the packets, so writes() does not count it.
void SimEv::setEffect(uint8_t e) {
    std::lock_guard hold(state_->mu);
    state_->area[size_t(state_->def.profile * state_->def.stride + 1)] = e;
}

// The profile must be 0 to 7, the records the area is laid out for; it is not checked here.
std::vector<uint8_t> SimEv::record(int profile) const {
    std::lock_guard hold(state_->mu);
    const size_t at = size_t(profile * state_->def.stride);
    return std::vector<uint8_t>(state_->area.begin() + long(at),
                                state_->area.begin() + long(at) + state_->def.recLen);
}

int SimEv::badPackets() const {
    std::lock_guard hold(state_->mu);
    return state_->bad;
}
int SimEv::writes() const {
    std::lock_guard hold(state_->mu);
    return state_->writes;
}
int SimEv::begins() const {
    std::lock_guard hold(state_->mu);
    return state_->begins;
}
void SimEv::setAcks(bool on) {
    std::lock_guard hold(state_->mu);
    state_->acks = on;
}
void SimEv::setAckWithoutOffset(bool on) {
    std::lock_guard hold(state_->mu);
    state_->noOffset = on;
}
// A negative index turns the fault off. A status of FE or FF is what the driver's ok() treats as a
// refusal.
void SimEv::setAckStatus(int packetIndex, uint8_t status) {
    std::lock_guard hold(state_->mu);
    state_->errIndex = packetIndex;
    state_->errStatus = status;
}
void SimEv::setConfigAnswers(bool on) {
    std::lock_guard hold(state_->mu);
    state_->config = on;
}
void SimEv::setIgnoreWrites(bool on) {
    std::lock_guard hold(state_->mu);
    state_->ignoreWrites = on;
}

}  // namespace ovik::sim
