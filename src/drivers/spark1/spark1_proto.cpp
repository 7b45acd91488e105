/*
 * Builds and checks the keyboard's packets and translates between slots and the key values sent on
 * the wire. A payload from wr, wrMulti or readReq is meant for pkt, which passes it through the ok
 * whitelist before adding header and checksum. For incoming reports, norm finds the start of the
 * packet and isReply matches it to a command. The tables are built once on first use and handed
 * out by reference; the other functions keep no state.
 */
#include "drivers/spark1/spark1_proto.h"

#include <QString>
#include <algorithm>
#include <cstdlib>

#include "boards/unit_key_map.h"

namespace ovik::Spark1 {

const KeySlots& keys() {
    static const KeySlots k = UnitKeyMap::load("aurora65sl_map").keys;
    return k;
}

const std::set<uint8_t>& mapValues() {
    static const std::set<uint8_t> s = [] {
        std::set<uint8_t> out;
        for (const KeySlot& k : keys()) {
            // Slots without a value are skipped, so the set holds only bytes that value() can
            // yield.
            if (auto v = value(k.slot)) out.insert(*v);
        }
        return out;
    }();
    return s;
}

const std::vector<uint8_t>& prgbRead() {
    static const std::vector<uint8_t> p = [] {
        std::vector<uint8_t> b(43, 0x00);
        std::fill(b.begin() + 5, b.begin() + 33, 0xFF);
        return b;
    }();
    return p;
}

// Slots 120 to 127 move up by 104 into 0xE0 to 0xE7, so slot 120 becomes 224. Zero, negative
// numbers and slots above 127 have no value.
std::optional<uint8_t> value(int64_t s) {
    if (s >= 1 && s <= 119) return uint8_t(s);
    if (s >= 120 && s <= 127) return uint8_t(s + 104);
    return std::nullopt;
}

// Undoes value(): 0xE0 is 224, and 224 - 104 gives slot 120.
int slot(uint8_t v) {
    return v >= 0xE0 ? int(v) - 104 : int(v);
}

bool nameOk(const std::optional<std::string>& name) {
    // A missing name becomes an empty string and is refused; "Aurora 65 SL" turns into
    // "AURORA65SL" and passes.
    QString n = QString::fromStdString(name.value_or(std::string())).toUpper();
    n.remove(QLatin1Char(' '));
    return n.contains(QLatin1String("AURORA65"));
}

bool ok(uint8_t cmd, std::span<const uint8_t> p, const std::set<uint8_t>& writable) {
    switch (cmd) {
        case cmdInfo:
            return p.size() == 3 && (p[0] == 0x26 || p[0] == 0x01) && p[1] == 0xFF && p[2] == 0xFF;
        case cmdSync:
            return p.size() == 6 && p[0] == 1 && p[1] == 2 && p[2] == 3 && p[3] == 4;
        case cmdMainLight:
            return p.size() == prgbRead().size() && p[0] == 0x00;
        case cmdKeyColour: {
            if (p.empty()) return false;
            // The read form has one fixed size, 1 + 14 * 4 = 57 bytes, which is what readReq
            // builds.
            if (p[0] == 0x00) return p.size() == 57;
            if (p[0] != 0x01) return false;
            // The write form carries 1 to 14 entries of four bytes after the leading 0x01, so 5,
            // 9, ... 57 bytes.
            if (p.size() < 5 || p.size() > 57 || (p.size() - 1) % 4 != 0) return false;
            std::set<uint8_t> seen;
            for (size_t at = 1; at < p.size(); at += 4) {
                const uint8_t v = p[at];
                // One bad entry refuses the whole packet: a 0xFE as key value or first colour
                // byte, a key outside the writable set, or a key listed twice.
                if (v == 0xFE || p[at + 1] == 0xFE || !writable.count(v) || !seen.insert(v).second)
                    return false;
            }
            return true;
        }
        case cmdMatrix:
            return p.size() == 3 && p[0] == 0x00 && p[1] <= 5 && p[2] < 6;
        default:
            return false;
    }
}

std::optional<Packet> pkt(uint8_t cmd, std::span<const uint8_t> payload, uint8_t fill,
                          const std::set<uint8_t>& writable) {
    // Four header bytes plus 60 of payload fill the 64-byte packet.
    if (payload.size() > 60 || !ok(cmd, payload, writable)) return std::nullopt;
    Packet p;
    p.fill(fill);
    const uint8_t n = uint8_t(payload.size());
    p[0] = 0x5C;
    p[1] = n;
    p[2] = cmd;
    // The sum wraps to one byte and takes in only the length and the last payload byte: cmdInfo
    // with 26 FF FF gives 0x91 + 0 + 3 + 0xFF = 0x193, stored as 0x93.
    p[3] = uint8_t(0x91 + cmd + (n ? n + payload.back() : 0));
    std::copy(payload.begin(), payload.end(), p.begin() + 4);
    return p;
}

std::vector<uint8_t> wrMulti(std::span<const Entry> entries) {
    std::vector<uint8_t> out{0x01};
    for (const Entry& e : entries) {
        out.push_back(e.v);
        // ok refuses 0xFE in this position, so the colour is moved one step down instead of losing
        // the packet.
        out.push_back(e.c[0] == 0xFE ? 0xFD : e.c[0]);
        out.push_back(e.c[1]);
        out.push_back(e.c[2]);
    }
    return out;
}

std::vector<uint8_t> wr(uint8_t v, Rgb c) {
    const Entry e{v, c};
    return wrMulti(std::span<const Entry>(&e, 1));
}

std::vector<uint8_t> readReq(std::span<const uint8_t> values) {
    std::vector<uint8_t> out{0x00};
    for (size_t i = 0; i < perPacket; ++i) {
        // Unused places are filled with 0xFF to keep the fixed size; values past the fourteenth
        // are not sent.
        out.push_back(i < values.size() ? values[i] : 0xFF);
        out.insert(out.end(), 3, 0x00);
    }
    return out;
}

std::optional<std::vector<uint8_t>> norm(std::span<const uint8_t> r) {
    if (r.empty()) return std::nullopt;
    if (r[0] == 0x5C) return std::vector<uint8_t>(r.begin(), r.end());
    // Some reports carry a zero byte in front; dropping it puts 0x5C at index 0, where isReply
    // expects it.
    if (r[0] == 0x00 && r.size() > 1 && r[1] == 0x5C)
        return std::vector<uint8_t>(r.begin() + 1, r.end());
    return std::nullopt;
}

bool isReply(std::span<const uint8_t> reply, uint8_t cmd) {
    return reply.size() >= 4 && reply[0] == 0x5C && (reply[2] == cmd || reply[2] == (cmd | 0x80));
}

// Small steps are ignored: from 10 to 13 in every channel is no change, 10 to 14 in one channel
// is. Going to black counts however small the step, so a dim key does not stay lit.
bool changed(Rgb old, Rgb now) {
    if (old == now) return false;
    if (now == Rgb{0, 0, 0}) return true;
    for (int i = 0; i < 3; ++i) {
        if (std::abs(int(old[size_t(i)]) - int(now[size_t(i)])) >= 4) return true;
    }
    return false;
}

}  // namespace ovik::Spark1
