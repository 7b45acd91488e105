/*
 * Builds checked packets for these keyboards and turns the key table they return into a lookup
 * from HID usage to LED numbers. pkt() refuses a command that allowed() does not list, and
 * ledTable() decodes the entries through code() before judging whether the result fits the given
 * key map. These functions keep no state between calls. Each map() loads its model's key map on
 * the first call and returns the same object afterwards.
 */
#include "drivers/flalpha/flalpha_proto.h"

#include <algorithm>

namespace ovik {

namespace FlAlpha {

bool allowed(uint8_t cmd) {
    return cmd == cmdInfo || cmd == cmdKeyTable || cmd == cmdFrame;
}

std::optional<Packet> pkt(uint8_t cmd, int len, int off,
                          std::optional<std::span<const uint8_t>> data, int ddMax) {
    if (!allowed(cmd)) return std::nullopt;
    Packet p{};
    p[0] = 0x55;
    p[1] = cmd;
    if (cmd == cmdInfo) {
        p[4] = 0x20;
    } else {
        if (len < 1 || len > chunk || off < 0) return std::nullopt;
        const int end = off + len;
        if (cmd == cmdFrame) {
            if (end > std::min(ddMax, bytes)) return std::nullopt;
            if (!data || data->size() != size_t(len)) return std::nullopt;
        } else {
            if (end > bytes || data) return std::nullopt;
        }
        // The offset goes out low byte first. The last packet of a 384-byte frame has length 48
        // and offset 336 (0x150), so bytes 5 and 6 are 0x50 and 0x01.
        p[4] = uint8_t(len);
        p[5] = uint8_t(off & 0xFF);
        p[6] = uint8_t(off >> 8);
        if (data) std::copy(data->begin(), data->end(), p.begin() + 8);
    }
    // Summed last, because the sum covers the length, offset and data written above. An info
    // packet has only 0x20 there, so its checksum is 0x20.
    unsigned sum = 0;
    for (size_t i = 4; i < packetSize; ++i) sum += p[i];
    p[3] = uint8_t(sum & 0xFF);
    return p;
}

std::optional<int> code(uint8_t type, uint8_t bits, uint8_t usage) {
    if (bits == 0x00) {
        if (usage != 0) return usage;
        return std::nullopt;
    }
    if (type == 0xF0 && bits == 0xFF) return 0xFF;
    if (type == 0x10 && usage == 0x00) {
        if (bits == 0xFF) return 0xFF;
        // True for a single set bit only; zero was dealt with above, so the loop ends. Bits 0x02
        // give b = 1 and usage 0xE1.
        if ((bits & (bits - 1)) == 0) {
            int b = 0;
            while ((bits >> b) != 1) ++b;
            return 0xE0 + b;
        }
    }
    return std::nullopt;
}

std::optional<LedTable> ledTable(std::span<const uint8_t> table, const KeySlots& keys) {
    if (table.size() < size_t(bytes)) return std::nullopt;
    LedTable out;
    for (int n = 0; n < 128; ++n) {
        const auto c = code(table[3 * n], table[3 * n + 1], table[3 * n + 2]);
        if (c) out[*c].push_back(n);
    }
    // Modifier-type entries lead their list; the order is otherwise kept.
    for (auto& [usage, leds] : out) {
        // If LED 5 names 0xE1 as an ordinary key and LED 9 as a modifier, the list becomes 9, 5.
        std::stable_partition(leds.begin(), leds.end(),
                              [&](int n) { return table[3 * n] == 0x10; });
    }
    if (out.empty() || !out.count(0x29)) return std::nullopt;
    const size_t known = size_t(std::count_if(
        keys.begin(), keys.end(), [&](const KeySlot& k) { return out.count(int(k.code)) != 0; }));
    // The division rounds down: with 81 keys, 40 known ones are enough.
    if (known < keys.size() / 2) return std::nullopt;
    return out;
}

const UnitKeyMap::Loaded& map() {
    static const UnitKeyMap::Loaded m = UnitKeyMap::load("alpha75he_map");
    return m;
}

}  // namespace FlAlpha

namespace RkK99 {

const UnitKeyMap::Loaded& map() {
    static const UnitKeyMap::Loaded m = UnitKeyMap::load("rk_k99_map");
    return m;
}

}  // namespace RkK99

namespace RkR87ProV2 {

const UnitKeyMap::Loaded& map() {
    static const UnitKeyMap::Loaded m = UnitKeyMap::load("rk_r87prov2_map");
    return m;
}

}  // namespace RkR87ProV2

namespace Hacker75M {

const UnitKeyMap::Loaded& map() {
    static const UnitKeyMap::Loaded m = UnitKeyMap::load("hacker75m_map");
    return m;
}

}  // namespace Hacker75M

namespace VgnFlash68 {

const UnitKeyMap::Loaded& map() {
    static const UnitKeyMap::Loaded m = UnitKeyMap::load("vgn_flash68_map");
    return m;
}

}  // namespace VgnFlash68

namespace ReadsonHw108 {

const UnitKeyMap::Loaded& map() {
    static const UnitKeyMap::Loaded m = UnitKeyMap::load("hw108_map");
    return m;
}

}  // namespace ReadsonHw108

namespace Agx60 {

const UnitKeyMap::Loaded& map() {
    static const UnitKeyMap::Loaded m = UnitKeyMap::load("agx60_map");
    return m;
}

}  // namespace Agx60

}  // namespace ovik
