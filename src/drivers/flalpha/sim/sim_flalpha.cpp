/*
 * Simulates a keyboard that stores colour packets and reports its own key table. The constructor
 * lays out the table and the slot-to-LED map, adds the device to the SimHid and routes its output
 * reports to State::onReport(). That method checks each packet, updates the stored state and
 * answers. The accessors and setters work on the same State under its mutex, so they can be called
 * while reports arrive.
 */
#include "drivers/flalpha/sim/sim_flalpha.h"

#include <algorithm>

#include "sim/hand_back.h"

namespace ovik::sim {

using platform::SimDevice;
using platform::SimReport;

namespace {

// A key-table entry: modifiers as one bit under type 0x10, other keys by
// their usage in the third byte.
void entry(std::vector<uint8_t>& table, int led, int64_t code) {
    // The reverse of FlAlpha::code(): usage 0xE1 becomes 10 02 00, and usage 0x29 becomes 00 00
    // 29.
    if (code >= 0xE0 && code <= 0xE7) {
        table[size_t(3 * led)] = 0x10;
        table[size_t(3 * led + 1)] = uint8_t(1u << (code - 0xE0));
        table[size_t(3 * led + 2)] = 0x00;
    } else {
        table[size_t(3 * led)] = 0x00;
        table[size_t(3 * led + 1)] = 0x00;
        table[size_t(3 * led + 2)] = uint8_t(code);
    }
}

}  // namespace

SimFlAlpha::SimFlAlpha(platform::SimHid& hid, SimFlAlphaProfile profile)
    : state_(std::make_shared<State>()) {
    State& st = *state_;
    st.profile = profile;
    st.table.assign(384, 0);
    st.wire.assign(size_t(3 * profile.leds), 0);
    st.ledOfSlot.assign(128, -1);

    auto keys = profile.keys;
    std::sort(keys.begin(), keys.end());
    // The slots of keys with a usage, in ascending order. The filter must match the one that
    // advances nth below, or the reversed index would run out of range.
    std::vector<int64_t> coded;
    for (const auto& [slot, code] : keys) {
        if (slot >= 0 && slot < 128 && code > 0) coded.push_back(slot);
    }
    size_t nth = 0;
    for (const auto& [slot, code] : keys) {
        if (slot < 0 || slot >= 128) continue;
        int led = int(slot);
        if (code > 0) {
            // With coded slots 0, 2 and 5, slot 0 gets LED 5, slot 2 keeps LED 2 and slot 5 gets
            // LED 0.
            if (profile.scrambled) led = int(coded[coded.size() - 1 - nth]);
            ++nth;
            if (led < profile.leds) entry(st.table, led, code);
        }
        // A key whose LED number lies past the last LED gets neither a table entry nor an LED
        // here.
        st.ledOfSlot[size_t(slot)] = led < profile.leds ? led : -1;
    }
    // Slots without a key show the LED of their own number when no key has it.
    for (int s = 0; s < 128; ++s) {
        if (st.ledOfSlot[size_t(s)] >= 0 || s >= profile.leds) continue;
        if (std::find(st.ledOfSlot.begin(), st.ledOfSlot.end(), s) == st.ledOfSlot.end())
            st.ledOfSlot[size_t(s)] = s;
    }

    platform::SimDeviceProfile d;
    d.vendorId = profile.vid;
    d.productId = profile.pid;
    d.product = profile.product;
    d.usagePage = 1;
    d.usage = 0;
    d.maxInputReportSize = 64;
    d.maxOutputReportSize = profile.maxOutputReportSize;
    dev_ = hid.add(d);
    // The callback holds its own reference to the state, so the state lives as long as the
    // callback does, even if this object goes first.
    dev_->onOutput([st = state_](SimDevice& dev, const SimReport& r) { st->onReport(dev, r); });
}

void SimFlAlpha::State::onReport(SimDevice& dev, const SimReport& r) {
    const auto& b = r.bytes;
    std::vector<uint8_t> answer;
    bool pull = false, reply = true;
    {
        std::lock_guard lock(mu);
        if (b.size() != 64 || b[0] != 0x55 || b[2] != 0) {
            ++strange;
            return;
        }
        unsigned sum = 0;
        // Same range as in FlAlpha::pkt(): bytes 4 to 63, low eight bits.
        for (size_t i = 4; i < 64; ++i) sum += b[i];
        if (uint8_t(sum) != b[3]) {
            ++strange;
            return;
        }
        // A countdown of -1 or 0 is off. The unplugging itself waits until the lock is released.
        if (unplugIn > 0 && --unplugIn == 0) pull = true;
        const uint8_t cmd = b[1];
        const int len = b[4];
        const int off = b[5] | (b[6] << 8);
        answer.assign(64, 0);
        answer[0] = 0xAA;
        answer[1] = cmd;
        if (cmd == 0x03) {
            ++counts[cmd];
            reply = answeringProbe;
            const char fw[] = "SIM-DD 1.00";
            // The minus one leaves out the terminating zero, so 11 characters land in bytes 8 to
            // 18.
            std::copy(fw, fw + sizeof fw - 1, answer.begin() + 8);
        } else if (cmd == 0x07) {
            // The offset is put together from two unsigned bytes, so it cannot be negative and
            // only the upper end needs a check.
            if (len < 1 || len > 56 || off + len > 384) {
                ++strange;
                return;
            }
            ++counts[cmd];
            reply = answeringProbe;
            // Repeats the request's length and offset, which tells the reader which part of the
            // table this is.
            std::copy(b.begin() + 4, b.begin() + 8, answer.begin() + 4);
            std::copy_n(table.begin() + off, len, answer.begin() + 8);
        } else if (cmd == 0xDD) {
            if (len < 1 || len > 56 || off + len > int(wire.size())) {
                ++strange;
                return;
            }
            ++counts[cmd];
            std::copy_n(b.begin() + 8, len, wire.begin() + off);
            // A frame counts at its first packet, not when complete. After offsets 0, 56 up to
            // 336, the next 0 is not above 336 and starts a new frame; sending the same offset
            // twice does so too.
            if (off <= lastOff || lastOff < 0) ++frames;
            lastOff = off;
            // With acknowledging off, the data is still stored and counted; just the answer is
            // left out.
            reply = acking;
        } else {
            ++strange;
            return;
        }
    }
    // Done outside the lock, since mu is not recursive and a handler that came back into this
    // object would deadlock. Unplugging takes precedence over the answer.
    if (pull) {
        dev.unplug();
    } else if (reply) {
        dev.pushInput(std::move(answer));
    }
}

std::vector<uint8_t> SimFlAlpha::slotColors(size_t slotCount) const {
    std::lock_guard lock(state_->mu);
    std::vector<uint8_t> out(3 * slotCount, 0);
    for (size_t s = 0; s < std::min<size_t>(slotCount, 128); ++s) {
        const int led = state_->ledOfSlot[s];
        // Slots without an LED stay black. The result is in slot order, so the scrambling is
        // undone here.
        if (led < 0 || size_t(3 * led + 2) >= state_->wire.size()) continue;
        std::copy_n(state_->wire.begin() + 3 * led, 3, out.begin() + std::ptrdiff_t(3 * s));
    }
    return out;
}

int SimFlAlpha::frames() const {
    std::lock_guard lock(state_->mu);
    return state_->frames;
}

bool SimFlAlpha::handedBack() const {
    // frames() takes the lock itself, so it must not be held here already.
    return handedBackByClosing(*dev_, frames());
}

int SimFlAlpha::ledOf(int64_t slot) const {
    std::lock_guard lock(state_->mu);
    return slot >= 0 && slot < 128 ? state_->ledOfSlot[size_t(slot)] : -1;
}

std::vector<uint8_t> SimFlAlpha::keyTable() const {
    std::lock_guard lock(state_->mu);
    return state_->table;
}

std::vector<uint8_t> SimFlAlpha::wire() const {
    std::lock_guard lock(state_->mu);
    return state_->wire;
}

int SimFlAlpha::packets(uint8_t cmd) const {
    std::lock_guard lock(state_->mu);
    // counts has 256 entries, so any command byte is a valid index; one that was never accepted
    // reads 0.
    return state_->counts[cmd];
}

int SimFlAlpha::strange() const {
    std::lock_guard lock(state_->mu);
    return state_->strange;
}

void SimFlAlpha::setAcking(bool on) {
    std::lock_guard lock(state_->mu);
    state_->acking = on;
}

void SimFlAlpha::setAnsweringProbe(bool on) {
    std::lock_guard lock(state_->mu);
    state_->answeringProbe = on;
}

void SimFlAlpha::setKeyTable(std::vector<uint8_t> table) {
    std::lock_guard lock(state_->mu);
    // onReport() checks table requests against 384, so the table must keep that size: shorter ones
    // are filled with zeros, longer ones cut. ledOfSlot stays as it was, so slotColors() still
    // follows the original layout.
    table.resize(384, 0);
    state_->table = std::move(table);
}

void SimFlAlpha::unplugAfter(int n) {
    std::lock_guard lock(state_->mu);
    state_->unplugIn = n;
}

}  // namespace ovik::sim
