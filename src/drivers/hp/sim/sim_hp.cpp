/*
 * Plays the keyboard's side of the HID link, so that what a driver sends can be read back as slot
 * colours. Each output report enters through onReport, which either takes it as a wired packet or
 * hands it to the receiver path. Both paths gather split payloads, then pass colours to the
 * decoder and reads to answerFor. The packet callback and the public getters share one State under
 * its mutex, and a new payload must start with its first packet, which empties the buffer.
 */
#include "drivers/hp/sim/sim_hp.h"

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
    // The payload has bytes 7 to 62, 56 in all, because byte 63 is the checksum; longer data is
    // cut.
    r[6] = uint8_t(std::min<size_t>(data.size(), 56));
    std::copy_n(data.begin(), r[6], r.begin() + 7);
    unsigned sum = 0;
    for (size_t i = 0; i < 63; ++i) sum += r[i];
    r[63] = uint8_t(0xFF - (sum & 0xFF));
    return r;
}

// Widens each channel by repeating its top bits below, so full scale stays full: 0xF800 gives r5 =
// 31, and 248 | 7 = 255, so the result is 255, 0, 0.
std::array<uint8_t, 3> from565(unsigned v) {
    const unsigned r5 = (v >> 11) & 0x1F, g6 = (v >> 5) & 0x3F, b5 = v & 0x1F;
    return {uint8_t((r5 << 3) | (r5 >> 2)), uint8_t((g6 << 2) | (g6 >> 4)),
            uint8_t((b5 << 3) | (b5 >> 2))};
}

}  // namespace

// Slot s holds LED s - 1, except slot 70. Slot 0 is empty, and so are 105 and 106 without the
// extra LEDs.
std::vector<std::vector<uint8_t>> SimHpGt06::beadTable(bool extraLeds) {
    std::vector<std::vector<uint8_t>> t(107);
    for (int s = 1; s <= 104; ++s) t[size_t(s)] = {uint8_t(s - 1)};
    t[70] = {104, 69, 105};  // the space bar: its middle LED and two side LEDs
    if (extraLeds) {
        t[105] = {106};
        t[106] = {107};
    }
    return t;
}

SimHpGt06::SimHpGt06(platform::SimHid& hid, SimHpProfile def) : state_(std::make_shared<State>()) {
    state_->def = def;
    state_->beads = beadTable(def.extraLeds);
    dev_ =
        hid.add({.vendorId = def.receiver ? 0x258Au : 0x38A6u,
                 .productId = def.receiver ? 0x02D7u : 0x275Bu,
                 .product = def.product,
                 .descriptor = platform::HidDescriptorBuilder::vendor(0xFF60, 0x61, 9, 63, 63, 0)});
    // The callback holds its own reference to the state, so the state lives as long as the device
    // keeps the callback.
    dev_->onOutput([st = state_](SimDevice& d, const SimReport& r) { st->onReport(d, r); });
}

// Takes a whole payload, already joined from its packets, and paints it into shown, three bytes
// per slot. The caller holds the mutex.
void SimHpGt06::State::decode(uint8_t parameter, const std::vector<uint8_t>& data) {
    if (parameter == 0x02 && data.size() == 3) {
        ++cmd02;
        for (int s = 1; s <= 106; ++s) std::copy_n(data.begin(), 3, shown.begin() + 3 * s);
        ++frames;
        return;
    }
    size_t i = 0;
    if (parameter == 0x01) {
        ++cmd01;
        // Each group is R, G, B, a count, then that many slots: 255, 0, 0, 2, 5, 6 paints slots 5
        // and 6 red and moves i from 0 to 6. A count that runs past the data is cut at its end,
        // and slots outside 1 to 104 are passed over.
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
        // Here a group is a 565 colour, high byte first, a count, then LED numbers. F8 00 01 00
        // turns LED 0 red, which is slot 1. LEDs 69 and 105 come second and third in slot 70, so
        // they change nothing in shown.
        while (i + 3 <= data.size()) {
            const auto rgb = from565(unsigned(data[i] << 8 | data[i + 1]));
            const size_t n = data[i + 2];
            for (size_t k = 0; k < n && i + 3 + k < data.size(); ++k) {
                const uint8_t led = data[i + 3 + k];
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

// Expects a full 64-byte wired report, which both callers check first. An empty result means the
// device stays silent.
std::optional<std::vector<uint8_t>> SimHpGt06::State::answerFor(const std::vector<uint8_t>& p) {
    if (!def.answers) return std::nullopt;
    const uint8_t cmd = p[1], param = p[2];
    const std::vector<uint8_t> part(p.begin() + 7, p.begin() + 7 + std::min<int>(p[6], 56));
    if (cmd == 0x82 && param == 0x01) return answer(cmd, param, {0x15, 0, 0, 0, 0, 0x05});
    if (cmd == 0x82 && param == 0x02) {
        // Low byte first: 0x1027 goes out as 27 10.
        return answer(cmd, param, {uint8_t(def.firmware), uint8_t(def.firmware >> 8)});
    }
    if (cmd == 0x82 && param == 0x0F) {
        std::vector<uint8_t> caps(10, 0);
        caps[9] = def.caps;
        return answer(cmd, param, caps);
    }
    if (cmd == 0x82 && param == 0x0E && def.receiver) {
        return answer(cmd, param, std::vector<uint8_t>{def.dedicated});
    }
    if (cmd == 0xA1 && def.beads) {
        std::vector<uint8_t> data;
        // Each key id is two bytes, high first, and comes back followed by its LED count and LEDs:
        // 00 46 (slot 70) yields 00 46 03 68 45 69. Two ids lie outside the slot range and are
        // mapped to 105 and 106; other unknown ids get no entry.
        for (size_t i = 0; i + 1 < part.size(); i += 2) {
            const int id = part[i] << 8 | part[i + 1];
            const int slot = id == 3584 ? 105 : id == 2304 ? 106 : id;
            if (slot < 1 || slot > 106) continue;
            data.push_back(part[i]);
            data.push_back(part[i + 1]);
            data.push_back(uint8_t(beads[size_t(slot)].size()));
            data.insert(data.end(), beads[size_t(slot)].begin(), beads[size_t(slot)].end());
        }
        return answer(cmd, param, data);
    }
    return std::nullopt;
}

// The receiver's sub-frame: 0x66, sync bits over total / index / length,
// data, and the low byte of the sum of header and data.
static std::vector<uint8_t> subFrame(int total, int index, int sync,
                                     const std::vector<uint8_t>& data) {
    // The three sync bits sit in the top bits of the three header bytes, highest first. Sync 5
    // with total 5, index 1 and 14 data bytes gives 85 01 8E.
    std::vector<uint8_t> b = {0x66, uint8_t(((sync >> 2) & 1) << 7 | total),
                              uint8_t(((sync >> 1) & 1) << 7 | index),
                              uint8_t((sync & 1) << 7 | int(data.size()))};
    b.insert(b.end(), data.begin(), data.end());
    unsigned sum = 0;
    for (uint8_t v : b) sum += v;
    b.push_back(uint8_t(sum));
    std::vector<uint8_t> r(64, 0);
    r[0] = 9;
    std::copy(b.begin(), b.end(), r.begin() + 1);
    return r;
}

// Runs under the lock held by onReport, so replies are put in out for the caller to send later.
void SimHpGt06::State::onReceiver(const std::vector<uint8_t>& p,
                                  std::vector<std::vector<uint8_t>>& out) {
    if (p[1] == 0x08) {  // realtime
        unsigned sum = 0;
        for (size_t i = 0; i < 19; ++i) sum += p[i];
        if (uint8_t(0xFF - (sum & 0xFF)) != p[19]) {
            ++bad;
            return;
        }
        // One byte holds both: 0x1D is type 1 with 13 data bytes.
        const int type = p[4] >> 4, n = p[4] & 0x0F;
        if (p[3] == 0) rt.clear();
        rt.insert(rt.end(), p.begin() + 5, p.begin() + 5 + n);
        if (p[3] + 1 != p[2]) return;
        // Types 1 and 2 carry the same payloads as wired 08 01 and 08 02, so they share the
        // decoder and its counters.
        if (type == 1) {
            decode(0x01, rt);
        } else if (type == 2) {
            decode(0x02, rt);
        } else if (type == 3) {
            // Type 3 sends bare 565 colours without LED numbers, so both ends must agree on the
            // order: by the low three bits, then by the rest, as in 0, 8, 16 and later 1, 9, 17.
            // LEDs beyond the end of the data keep their colour.
            std::vector<uint8_t> leds;
            for (const auto& e : beads) leds.insert(leds.end(), e.begin(), e.end());
            std::stable_sort(leds.begin(), leds.end(), [](uint8_t a, uint8_t b) {
                return (a & 7) != (b & 7) ? (a & 7) < (b & 7) : (a >> 3) < (b >> 3);
            });
            for (size_t i = 0; i < leds.size() && 2 * i + 1 < rt.size(); ++i) {
                const auto rgb = from565(unsigned(rt[2 * i] << 8 | rt[2 * i + 1]));
                for (size_t s = 1; s < beads.size(); ++s) {
                    if (!beads[s].empty() && beads[s][0] == leds[i]) {
                        std::copy(rgb.begin(), rgb.end(), shown.begin() + long(3 * s));
                    }
                }
            }
            ++frames;
        } else {
            ++bad;
        }
        return;
    }
    if (p[1] != 0x66) {
        ++bad;
        return;
    }
    const int total = p[2] & 0x7F, index = p[3] & 0x7F, n = p[4] & 0x7F;
    unsigned sum = 0;
    for (int i = 1; i < 5 + n; ++i) sum += p[size_t(i)];
    if (n > 14 || uint8_t(sum) != p[size_t(5 + n)]) {
        ++bad;
        return;
    }
    if (n == 0) return;  // the host's acknowledgement of our answer
    if (def.ackSubFrames) {
        std::vector<uint8_t> a(64, 0);
        a[0] = 9;
        a[1] = 0x66;
        // The acknowledgement repeats total, index and all three sync bits with length zero. It
        // goes out before the order check below, so a repeated sub-frame is acknowledged again but
        // not gathered twice.
        a[2] = p[2];
        a[3] = p[3];
        a[4] = uint8_t(p[4] & 0x80);
        a[5] = uint8_t(a[1] + a[2] + a[3] + a[4]);
        out.push_back(a);
    }
    if (index == 1) {
        gathered.clear();
        expect = 1;
    }
    if (index != expect) return;
    gathered.insert(gathered.end(), p.begin() + 5, p.begin() + 5 + n);
    ++expect;
    if (index != total) return;
    if (gathered.size() != 64 || gathered[0] != 9) {
        ++bad;
        return;
    }
    const auto reply = answerFor(gathered);
    if (!reply) return;
    // A 64-byte answer takes four sub-frames of 14 bytes and one of 8. Sync runs on from one
    // answer to the next, wrapping from 7 to 0.
    const int parts = 5;
    for (int i = 1; i <= parts; ++i) {
        const size_t from = size_t((i - 1) * 14);
        const size_t len = std::min<size_t>(14, 64 - from);
        sync = (sync + 1) % 8;
        out.push_back(subFrame(
            parts, i, sync,
            std::vector<uint8_t>(reply->begin() + long(from), reply->begin() + long(from + len))));
    }
}

void SimHpGt06::State::onReport(SimDevice& dev, const SimReport& r) {
    std::vector<std::vector<uint8_t>> out;
    {
        std::lock_guard hold(mu);
        const auto& p = r.bytes;
        if (p.size() != 64 || p[0] != 9) {
            ++bad;
            return;
        }
        if (def.receiver) {
            onReceiver(p, out);
        } else {
            unsigned sum = 0;
            for (uint8_t b : p) sum += b;
            if ((sum & 0xFF) != 0xFF || p[3] != 0 || p[6] > 56) {
                ++bad;
                return;
            }
            // Colour packets get no answer; they gather until the index reaches the last of the
            // total.
            if (p[1] == 0x08) {
                const std::vector<uint8_t> part(p.begin() + 7, p.begin() + 7 + p[6]);
                if (p[5] == 0) pending.clear();
                pending.insert(pending.end(), part.begin(), part.end());
                if (p[5] + 1 == p[4]) decode(p[2], pending);
                return;
            }
            if (auto a = answerFor(p)) out.push_back(std::move(*a));
        }
    }
    // Sent after the lock is released, so a listener that calls back into this object does not
    // deadlock.
    for (auto& rep : out) dev.pushInput(std::move(rep));
}

// Slots past the 107 known ones come out black.
std::vector<uint8_t> SimHpGt06::slotColors(size_t slotCount) const {
    std::lock_guard hold(state_->mu);
    std::vector<uint8_t> out(slotCount * 3, 0);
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
    return parameter == 1 ? state_->cmd01 : parameter == 2 ? state_->cmd02 : state_->cmd04;
}

// Counts rejected reports as well as complete payloads that the decoder does not know.
int SimHpGt06::badPackets() const {
    std::lock_guard hold(state_->mu);
    return state_->bad;
}

}  // namespace ovik::sim
