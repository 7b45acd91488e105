/*
 * Builds the keyboard's packets and decides which of them may be written. A colour update is a
 * count packet followed by numbered data packets, each holding four blocks of one key. data fills
 * the blocks and blockOk checks the same layout, so the two have to change together. allowed keeps
 * no state itself: the caller passes the progress in St and updates it after each accepted packet.
 */
#include "drivers/aw510k/aw510k_proto.h"

#include <algorithm>

namespace ovik {

namespace AW510K {

// Indexed by slot; the value is the id that data writes at the start of a key's block.
const std::array<uint8_t, ledCount>& leds() {
    static constexpr std::array<uint8_t, ledCount> t = {
        0xB0, 0x98, 0x90, 0x88, 0x80, 0x70, 0x68, 0x60, 0x58, 0x50,  // 0-9
        0x48, 0x40, 0x38, 0x30, 0x28, 0x20, 0x18, 0xB1, 0xA1, 0x99,  // 10-19
        0x91, 0x89, 0x81, 0x79, 0x71, 0x69, 0x61, 0x59, 0x51, 0x49,  // 20-29
        0x39, 0x31, 0x29, 0x21, 0x19, 0x11, 0x09, 0x01, 0xB2, 0xA2,  // 30-39
        0x9A, 0x92, 0x8A, 0x82, 0x7A, 0x72, 0x6A, 0x62, 0x5A, 0x52,  // 40-49
        0x4A, 0x42, 0x32, 0x2A, 0x22, 0x1A, 0x12, 0x0A, 0xB3, 0xA3,  // 50-59
        0x9B, 0x93, 0x8B, 0x83, 0x7B, 0x73, 0x6B, 0x63, 0x5B, 0x53,  // 60-69
        0x43, 0x1B, 0x13, 0x0B, 0x03, 0xB4, 0xA4, 0x9C, 0x94, 0x8C,  // 70-79
        0x84, 0x7C, 0x74, 0x6C, 0x64, 0x5C, 0x4C, 0x2C, 0x1C, 0x14,  // 80-89
        0x0C, 0xB5, 0xAD, 0xA5, 0x85, 0x65, 0x5D, 0x55, 0x4D, 0x35,  // 90-99
        0x2D, 0x25, 0x1D, 0x0D, 0x05, 0x07,                          // 100-105
    };
    return t;
}

// Positions not listed stay zero, and those past the report's end are dropped.
Packet pk(const std::map<size_t, uint8_t>& bytes) {
    Packet p(reportLen, 0);
    for (const auto& [at, v] : bytes) {
        if (at < reportLen) p[at] = v;
    }
    return p;
}

const Packet& initPkt() {
    static const Packet p = pk({{0, 0x0E},
                                {1, 0x01},
                                {2, 0x00},
                                {3, 0x01},
                                {4, 0xAD},
                                {5, 0x80},
                                {6, 0x10},
                                {7, 0xA5},
                                {8, 0x00},
                                {9, 0x0A},
                                {10, 0x00},
                                {11, 0x00},
                                {12, 0x00},
                                {13, 0x00},
                                {14, 0x00},
                                {15, 0x00},
                                {16, 0x00},
                                {17, 0x01}});
    return p;
}

const Packet& ready() {
    static const Packet p = pk({{0, 0x05}, {1, 0x01}, {2, 0x51}});
    return p;
}

const Packet& commit() {
    static const Packet p =
        pk({{0, 0x05}, {1, 0x01}, {9, 0x10}, {10, 0x0A}, {11, 0x01}, {12, 0x02}, {13, 0x01}});
    return p;
}

// For 5 keys this gives 0E 05 00 01 and zeros. The number has to fit one byte; allowed takes 1 to
// ledCount.
Packet count(int n) {
    return pk({{0, 0x0E}, {1, uint8_t(n)}, {2, 0x00}, {3, 0x01}});
}

namespace {

bool equals(std::span<const uint8_t> a, const Packet& b) {
    // The form with both ends also compares the lengths.
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

// Checks the 14 bytes of a block plus the one behind it, which has to be zero.
bool blockOk(std::span<const uint8_t> b, uint8_t after) {
    static constexpr uint8_t fixed[5] = {0x81, 0x00, 0xA5, 0x00, 0x0A};
    if (!std::equal(fixed, fixed + 5, b.begin() + 1)) return false;
    if (b[9] || b[10] || b[11] || b[12] || b[13] != 0x01 || after != 0) return false;
    // Id 0 marks an unused block, which may not carry a colour.
    if (b[0] == 0x00) return b[6] == 0 && b[7] == 0 && b[8] == 0;
    const auto& t = leds();
    return std::find(t.begin(), t.end(), b[0]) != t.end();
}

}  // namespace

bool allowed(bool feat, std::span<const uint8_t> p, const St& st) {
    if (p.size() != reportLen) return false;
    if (feat) {
        // Ready passes only as a feature report, init and commit only as output reports.
        if (equals(p, ready())) return true;
        return p[0] == 0x0E && p[1] >= 1 && p[1] <= ledCount && p[2] == 0x00 && p[3] == 0x01 &&
               std::all_of(p.begin() + 4, p.end(), [](uint8_t b) { return b == 0; });
    }
    // Compared whole before the data rules, because init begins with the same 0E 01 00 as a data
    // packet.
    if (equals(p, initPkt()) || equals(p, commit())) return true;
    if (p[0] != 0x0E || p[1] != 0x01 || p[2] != 0x00 || st.n <= 0) return false;
    const int s = p[3];
    // Packets have to come in order without gaps or repeats. With n = 5 the limit is (5 + 3) / 4 =
    // 2, so 1 and then 2 pass and a third is refused.
    if (s != st.seq + 1 || s > (st.n + 3) / 4) return false;
    for (const size_t at : blk) {
        if (!blockOk(p.subspan(at, 14), p[at + 14])) return false;
    }
    return true;
}

// Builds packet s, counted from 1. Every slot in keys has to be below ledCount, since it indexes
// the id table unchecked.
Packet data(int s, std::span<const Key> keys) {
    Packet p(reportLen, 0);
    p[0] = 0x0E;
    p[1] = 0x01;
    p[2] = 0x00;
    p[3] = uint8_t(s);
    for (size_t b = 0; b < blk.size(); ++b) {
        uint8_t* block = p.data() + blk[b];
        static constexpr uint8_t fixed[5] = {0x81, 0x00, 0xA5, 0x00, 0x0A};
        std::copy(fixed, fixed + 5, block + 1);
        block[13] = 0x01;
        // Packet 2, block 1 takes keys[5]. With only 5 keys, packet 2 fills block 0 from keys[4];
        // the other blocks keep id 0 and black but still carry the fixed bytes that blockOk
        // expects.
        const size_t at = size_t(4 * (s - 1)) + b;
        if (at < keys.size()) {
            block[0] = leds()[keys[at].slot];
            block[6] = keys[at].r;
            block[7] = keys[at].g;
            block[8] = keys[at].b;
        }
    }
    return p;
}

}  // namespace AW510K

}  // namespace ovik
