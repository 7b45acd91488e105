/*
 * Simulates a keyboard that takes its colours in checksummed 64-byte packets and answers queries
 * about itself. onReport() checks each packet, joins the parts of a colour command and passes the
 * whole payload to decode(), which updates the colours shown per slot. Queries are answered at
 * once from the profile and the bead table, which lists the LEDs under each slot. The callback and
 * the accessors share one State, guarded by its mutex.
 */
#include "sim/sim_hp.h"

#include <algorithm>

#include "platform/hid/hid_descriptor_builder.h"
#include "sim/hand_back.h"

namespace ovik::sim {

using platform::SimDevice;
using platform::SimReport;

namespace {

// An answer: report 9, command, parameter, 0, one packet of one, the length,
// the payload, and the checksum that makes all 64 bytes sum to 0xFF.
std::vector<uint8_t> answer(uint8_t cmd, uint8_t param, const std::vector<uint8_t>& data) {
    std::vector<uint8_t> r(64, 0);
    r[0] = 9;
    r[1] = cmd;
    r[2] = param;
    r[4] = 1;
    r[5] = 0;
    // Bytes 7 to 62 hold the payload, so anything beyond 56 bytes is cut and byte 63 stays free
    // for the checksum.
    r[6] = uint8_t(std::min<size_t>(data.size(), 56));
    std::copy_n(data.begin(), r[6], r.begin() + 7);
    // For command 0x82, parameter 2 and payload 02 01, the first 63 bytes sum to 0x93, so the last
    // byte is 0x6C.
    unsigned sum = 0;
    for (size_t i = 0; i < 63; ++i) sum += r[i];
    r[63] = uint8_t(0xFF - (sum & 0xFF));
    return r;
}

std::array<uint8_t, 3> from565(unsigned v) {
    // Repeats each channel's top bits in its low ones, so full scale stays full: a red of 31
    // becomes 255, and 16 becomes 132.
    const unsigned r5 = (v >> 11) & 0x1F, g6 = (v >> 5) & 0x3F, b5 = v & 0x1F;
    return {uint8_t((r5 << 3) | (r5 >> 2)), uint8_t((g6 << 2) | (g6 >> 4)),
            uint8_t((b5 << 3) | (b5 >> 2))};
}

}  // namespace

std::vector<std::vector<uint8_t>> SimHpGt06::beadTable(bool extraLeds) {
    // The index is the slot. Slot 0 has no LED, and neither have 105 and 106 unless the extra LEDs
    // are fitted.
    std::vector<std::vector<uint8_t>> t(107);
    for (int s = 1; s <= 104; ++s) t[size_t(s)] = {uint8_t(s - 1)};
    t[70] = {104, 69, 105};  // the space bar: its middle LED and two side LEDs
    if (extraLeds) {
        t[105] = {106};
        t[106] = {107};
    }
    return t;
}

SimHpGt06::SimHpGt06(platform::SimHid& hid, SimHpSpec def) : state_(std::make_shared<State>()) {
    state_->def = def;
    state_->beads = beadTable(def.extraLeds);
    dev_ =
        hid.add({.vendorId = 0x38A6,
                 .productId = 0x275B,
                 .product = def.product,
                 .descriptor = platform::HidDescriptorBuilder::vendor(0xFF60, 0x61, 9, 63, 63, 0)});
    dev_->onOutput([st = state_](SimDevice& d, const SimReport& r) { st->onReport(d, r); });
}

void SimHpGt06::State::decode(uint8_t parameter, const std::vector<uint8_t>& data) {
    // One colour for every slot from 1 to 106. With a payload of any other length, parameter 0x02
    // matches no branch below and counts as bad.
    if (parameter == 0x02 && data.size() == 3) {
        ++cmd02;
        for (int s = 1; s <= 106; ++s) std::copy_n(data.begin(), 3, shown.begin() + 3 * s);
        ++frames;
        return;
    }
    size_t i = 0;
    if (parameter == 0x01) {
        ++cmd01;
        // Each group is red, green, blue, a count and that many slots: FF 00 00 02 05 06 turns
        // slots 5 and 6 red and moves on 6 bytes. The inner bound stops a count that runs past the
        // payload, and a tail too short for a group header is ignored.
        while (i + 4 <= data.size()) {
            const size_t n = data[i + 3];
            for (size_t k = 0; k < n && i + 4 + k < data.size(); ++k) {
                const size_t slot = data[i + 4 + k];
                if (slot >= 1 && slot <= 104)
                    std::copy_n(data.begin() + long(i), 3, shown.begin() + long(3 * slot));
            }
            i += 4 + n;
        }
        ++frames;
        return;
    }
    if (parameter == 0x04) {
        ++cmd04;
        // Groups here are a 565 colour with its high byte first, a count, and LED numbers instead
        // of slots.
        while (i + 3 <= data.size()) {
            const auto rgb = from565(unsigned(data[i] << 8 | data[i + 1]));
            const size_t n = data[i + 2];
            for (size_t k = 0; k < n && i + 3 + k < data.size(); ++k) {
                const uint8_t led = data[i + 3 + k];
                // LED numbers have to be looked up in the bead table: LED 104 recolours slot 70,
                // while 69 and 105 change nothing shown, as they are not first in its list.
                for (size_t s = 1; s < beads.size(); ++s) {
                    // A slot shows the colour of its first LED.
                    if (!beads[s].empty() && beads[s][0] == led) {
                        std::copy(rgb.begin(), rgb.end(), shown.begin() + long(3 * s));
                    }
                }
            }
            i += 3 + n;
        }
        ++frames;
        return;
    }
    ++bad;
}

void SimHpGt06::State::onReport(SimDevice& dev, const SimReport& r) {
    std::vector<uint8_t> reply;
    {
        std::lock_guard hold(mu);
        const auto& p = r.bytes;
        unsigned sum = 0;
        for (uint8_t b : p) sum += b;
        // The limit on p[6] keeps the payload slice below within the packet, ahead of the checksum
        // byte.
        if (p.size() != 64 || p[0] != 9 || (sum & 0xFF) != 0xFF || p[3] != 0 || p[6] > 56) {
            ++bad;
            return;
        }
        const uint8_t cmd = p[1], param = p[2];
        const std::vector<uint8_t> part(p.begin() + 7, p.begin() + 7 + p[6]);
        if (cmd == 0x08) {
            // p[5] is the packet's index and p[4] the total. Index 0 drops whatever an unfinished
            // command left behind, and the last packet triggers the decoding with its own
            // parameter.
            if (p[5] == 0) pending.clear();
            pending.insert(pending.end(), part.begin(), part.end());
            if (p[5] + 1 == p[4]) decode(param, pending);
            return;
        }
        // Comes after the colour branch, so a keyboard set not to answer still shows colours.
        if (!def.answers) return;
        if (cmd == 0x82 && param == 0x01) {
            reply = answer(cmd, param, {0x15, 0, 0, 0, 0, 0x05});
        } else if (cmd == 0x82 && param == 0x02) {
            reply = answer(cmd, param, {uint8_t(def.firmware), uint8_t(def.firmware >> 8)});
        } else if (cmd == 0x82 && param == 0x0F) {
            std::vector<uint8_t> caps(10, 0);
            caps[9] = def.caps;
            reply = answer(cmd, param, caps);
        } else if (cmd == 0xA1 && def.beads) {
            std::vector<uint8_t> data;
            // Slot numbers come as two bytes, high byte first, and 3584 and 2304 stand for slots
            // 105 and 106. Each record echoes the number, then gives the LED count and the LEDs:
            // asking for 70 yields 00 46 03 68 45 69. Numbers outside 1 to 106 are left out.
            for (size_t i = 0; i + 1 < part.size(); i += 2) {
                const int id = part[i] << 8 | part[i + 1];
                const int slot = id == 3584 ? 105 : id == 2304 ? 106 : id;
                if (slot < 1 || slot > 106) continue;
                data.push_back(part[i]);
                data.push_back(part[i + 1]);
                data.push_back(uint8_t(beads[size_t(slot)].size()));
                data.insert(data.end(), beads[size_t(slot)].begin(), beads[size_t(slot)].end());
            }
            reply = answer(cmd, param, data);
        } else {
            return;
        }
    }
    // Reached only with a reply built; every other path has returned. The lock is already released
    // here.
    dev.pushInput(std::move(reply));
}

std::vector<uint8_t> SimHpGt06::slotColors(size_t slotCount) const {
    std::lock_guard hold(state_->mu);
    std::vector<uint8_t> out(slotCount * 3, 0);
    // The smaller size bounds the copy, so slots beyond those the keyboard stores stay 0.
    std::copy_n(state_->shown.begin(), std::min(out.size(), state_->shown.size()), out.begin());
    return out;
}

int SimHpGt06::frames() const {
    std::lock_guard hold(state_->mu);
    return state_->frames;
}

bool SimHpGt06::handedBack() const {
    return handedBackByClosing(*dev_, frames());
}

int SimHpGt06::commands(uint8_t parameter) const {
    std::lock_guard hold(state_->mu);
    // Any parameter other than 1 or 2 gives the count for 0x04.
    return parameter == 1 ? state_->cmd01 : parameter == 2 ? state_->cmd02 : state_->cmd04;
}

int SimHpGt06::badPackets() const {
    std::lock_guard hold(state_->mu);
    return state_->bad;
}

}  // namespace ovik::sim
