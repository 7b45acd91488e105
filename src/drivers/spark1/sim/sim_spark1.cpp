/*
 * Simulates the keyboard's side of the protocol, so that a link can run without hardware. The
 * constructor registers a device whose output reports go to State::onReport(), which checks each
 * request, changes the state and pushes the reply. `stored` keeps the keyboard's own colours and
 * `shown` what its keys display; colour writes touch only `shown`, and handedBack() compares the
 * two. The query methods and setters lock the same mutex as the handler, so they may be called
 * while a link is running.
 */
#include "drivers/spark1/sim/sim_spark1.h"

#include <algorithm>
#include <cstring>

namespace ovik::sim {

using platform::SimDevice;
using platform::SimReport;

SimSpark1::SimSpark1(platform::SimHid& hid, SimSpark1Profile profile)
    : state_(std::make_shared<State>()) {
    state_->profile = profile;
    for (uint8_t v : profile.values) {
        // The bytes wrap at 256: 0x29 gives 123, 159, 115 and 0xE0 gives 160, 232, 186. Since v *
        // 3 modulo 256 differs for every v, no two keys share a colour and a mix-up between keys
        // shows.
        state_->stored[v] = {uint8_t(v * 3), uint8_t(200 - v), uint8_t(v ^ 0x5A)};
    }
    state_->shown = state_->stored;
    platform::SimDeviceProfile d;
    d.vendorId = 0x1CA5;
    d.productId = 0x0F01;
    d.product = profile.product;
    // Spark1::iface() asks for this page and usage, and skips interfaces with output reports below
    // 64 bytes.
    d.usagePage = 0xFFA0;
    d.usage = 1;
    d.maxOutputReportSize = 64;
    d.maxInputReportSize = 64;
    dev_ = hid.add(d);
    // The handler holds the state rather than `this`, so a report that arrives after the SimSpark1
    // is gone still finds it alive.
    dev_->onOutput([st = state_](SimDevice& dev, const SimReport& r) { st->onReport(dev, r); });
}

void SimSpark1::State::onReport(SimDevice& dev, const SimReport& r) {
    const auto& b = r.bytes;
    std::vector<uint8_t> reply(64, 0);
    {
        std::lock_guard lock(mu);
        // Four header bytes leave at most 60 for the payload.
        if (b.size() != 64 || b[0] != 0x5C || b[1] > 60) {
            ++strange;
            return;
        }
        const uint8_t n = b[1], cmd = b[2];
        // The sum is 0x91 + command + length + last payload byte, modulo 256. A matrix read with
        // payload 00 00 01 gives 0x91 + 0x2B + 3 + 1 = 0xC0. Without a payload b[3] is the sum
        // itself, so it is left out.
        if (b[3] != uint8_t(0x91 + cmd + (n ? n + b[3 + n] : 0))) {
            ++strange;
            return;
        }
        // Counted before the command is looked at, so requests left unanswered or found strange
        // are included.
        ++requests[cmd];
        const uint8_t* p = b.data() + 4;
        reply[0] = 0x5C;
        reply[2] = cmd;
        if (cmd == 0x01 && n == 6) {
            reply[11] = profile.boot ? 0xFF : 0x00;
            std::memcpy(reply.data() + 30, "1.0.3", 5);
            std::memcpy(reply.data() + 47, "20240601", 8);
        } else if (cmd == 0x00 && n == 3 && p[0] == 0x01) {
            // Answered with the command's top bit set, which the link accepts as well. It reads
            // bytes 7 and 6 as version 1.2.3.
            reply[2] = 0x80;
            reply[6] = 0x23;
            reply[7] = 0x01;
        } else if (cmd == 0x00 && n == 3 && p[0] == 0x26) {
            std::memcpy(reply.data() + 6, "Aurora65 SL", 11);
        } else if (cmd == 0x18 && n == 43 && p[0] == 0x00) {
            reply[41] = 1;
            reply[42] = 200;
            reply[43] = uint8_t(profile.mode);
            reply[44] = 3;
        } else if (cmd == 0x2B && n == 3) {
            if (!profile.answerMatrix) return;
            // One reply holds two rows, each a row number followed by 21 values. Row 1 as the
            // second has its number at byte 27 and values 21 to 41 at bytes 28 to 48.
            for (int k = 0; k < 2; ++k) {
                const uint8_t row = p[1 + k];
                const size_t at = k == 0 ? 5 : 27;
                reply[at] = row;
                for (size_t c = 0; c < 21; ++c) {
                    const size_t i = size_t(row) * 21 + c;
                    reply[at + 1 + c] = i < profile.values.size() ? profile.values[i] : 0;
                }
            }
        } else if (cmd == 0x2A && n == 57 && p[0] == 0x00) {
            if (!profile.answerColourRead) return;
            // Fourteen entries of four bytes after the leading 00 make the length of 57. A value
            // the keyboard lacks is echoed with a black colour.
            for (size_t i = 0; i < 14; ++i) {
                const uint8_t v = p[1 + 4 * i];
                reply[5 + 4 * i] = v;
                if (auto it = shown.find(v); it != shown.end())
                    std::copy(it->second.begin(), it->second.end(), reply.begin() + 6 + 4 * i);
            }
        } else if (cmd == 0x2A && n >= 5 && p[0] == 0x01 && (n - 1) % 4 == 0) {
            for (size_t at = 1; at < n; at += 4) {
                // An unknown key is counted and skipped; the remaining entries still take effect.
                if (!shown.count(p[at])) {
                    ++strange;
                    continue;
                }
                shown[p[at]] = {p[at + 1], p[at + 2], p[at + 3]};
            }
            ++writes;
            // The colours have already changed, so a silent keyboard may still have taken the
            // write.
            if (!ackWrites) return;
            if (profile.clock && profile.writeDelay > 0) profile.clock->advance(profile.writeDelay);
            reply[2] = 0xAA;
        } else {
            ++strange;
            return;
        }
        // Inserted last, because the offsets above count from the 0x5C; the reply grows to 65
        // bytes.
        if (profile.zeroFirst) reply.insert(reply.begin(), 0x00);
    }
    // Pushed with `mu` released, so code that runs on the input may call the query methods without
    // a deadlock.
    dev.pushInput(std::move(reply));
}

std::vector<uint8_t> SimSpark1::slotColors(size_t slotCount) const {
    std::lock_guard lock(state_->mu);
    std::vector<uint8_t> out(3 * slotCount, 0);
    for (const auto& [v, c] : state_->shown) {
        // Modifiers 0xE0 to 0xE7 map to slots 120 to 127; other values are their own slot. Slots
        // without a key stay black.
        const size_t slot = v >= 0xE0 ? size_t(v) - 104 : v;
        if (slot < slotCount) std::copy(c.begin(), c.end(), out.begin() + std::ptrdiff_t(3 * slot));
    }
    return out;
}

int SimSpark1::frames() const {
    std::lock_guard lock(state_->mu);
    return state_->writes;
}

bool SimSpark1::handedBack() const {
    std::lock_guard lock(state_->mu);
    // Both colour sets are equal from the start, so at least one write is required before that
    // counts as a hand-back.
    return state_->writes > 0 && state_->shown == state_->stored;
}

bool SimSpark1::leaveTakenOver() {
    std::lock_guard lock(state_->mu);
    // A dim grey none of its own colours is.
    for (auto& [v, c] : state_->shown) c = {0x20, 0x20, 0x20};
    state_->writes = std::max(state_->writes, 1);
    return true;
}

std::array<uint8_t, 3> SimSpark1::colour(uint8_t value) const {
    std::lock_guard lock(state_->mu);
    const auto it = state_->shown.find(value);
    // Black also stands for a value the keyboard does not have.
    return it == state_->shown.end() ? std::array<uint8_t, 3>{} : it->second;
}

std::array<uint8_t, 3> SimSpark1::stored(uint8_t value) const {
    std::lock_guard lock(state_->mu);
    const auto it = state_->stored.find(value);
    return it == state_->stored.end() ? std::array<uint8_t, 3>{} : it->second;
}

int SimSpark1::writes() const {
    std::lock_guard lock(state_->mu);
    return state_->writes;
}

int SimSpark1::requests(uint8_t cmd) const {
    std::lock_guard lock(state_->mu);
    const auto it = state_->requests.find(cmd);
    return it == state_->requests.end() ? 0 : it->second;
}

int SimSpark1::strange() const {
    std::lock_guard lock(state_->mu);
    return state_->strange;
}

void SimSpark1::setMode(int mode) {
    std::lock_guard lock(state_->mu);
    state_->profile.mode = mode;
}

void SimSpark1::setAckingWrites(bool on) {
    std::lock_guard lock(state_->mu);
    state_->ackWrites = on;
}

}  // namespace ovik::sim
