/*
 * Builds the LED slot table and the 64-byte reports of the TX75, holding no state beyond two
 * tables made on first use. packets() splits a list of slots into colour reports, and allowed()
 * checks a finished report against the same slot table. allowed() accepts colour reports alone, so
 * what mode() builds does not pass it.
 */
#include "drivers/asus/asus_tx75_proto.h"

#include <algorithm>
#include <utility>

namespace ovik {

namespace Tx75 {

const std::vector<int>& leds() {
    static const std::vector<int> l = [] {
        // Pairs are {row, column}; taking 8 positions out of 17 x 6 leaves 94 slots, from 0 up to
        // 8 * 16 + 5 = 133.
        const std::set<std::pair<int, int>> empty = {{0, 14}, {3, 13}, {4, 2}, {5, 4},
                                                     {5, 5},  {5, 6},  {5, 8}, {5, 9}};
        std::vector<int> out;
        for (int col = 0; col <= 16; ++col) {
            for (int row = 0; row < 6; ++row) {
                if (!empty.count({row, col})) out.push_back(8 * col + row);
            }
        }
        return out;
    }();
    return l;
}

const std::set<int>& ledSet() {
    static const std::set<int> s(leds().begin(), leds().end());
    return s;
}

std::vector<uint8_t> mode(bool on) {
    std::vector<uint8_t> p(64, 0);
    p[0] = 0x74;
    p[4] = on ? 0x01 : 0x00;
    return p;
}

std::vector<std::vector<uint8_t>> packets(std::span<const int> list, std::span<const uint8_t> frame,
                                          const std::map<int, int>& extra) {
    std::vector<std::vector<uint8_t>> out;
    // The 94 slots of leds() make seven packets: six of 15 and a last one of 4.
    for (size_t start = 0; start < list.size(); start += size_t(perPacket)) {
        const size_t n = std::min(list.size(), start + size_t(perPacket)) - start;
        std::vector<uint8_t> p(64, 0);
        p[0] = 0xC0;
        p[1] = 0x83;
        p[3] = uint8_t(n);
        for (size_t j = 0; j < n; ++j) {
            const int s = list[start + j];
            const auto it = extra.find(s);
            const int src = it != extra.end() ? it->second : s;
            p[4 + 4 * j] = uint8_t(s);
            // The sign is tested before the cast to size_t. A slot whose colour lies beyond the
            // frame is still sent, as black.
            if (src >= 0 && frame.size() >= size_t(3 * src + 3)) {
                std::copy_n(frame.begin() + 3 * src, 3, p.begin() + std::ptrdiff_t(5 + 4 * j));
            }
        }
        out.push_back(std::move(p));
    }
    return out;
}

bool allowed(std::span<const uint8_t> p) {
    if (p.size() != 64 || p[0] != 0xC0 || p[1] != 0x83 || p[2] != 0) return false;
    // With 15 entries the LEDs end at 4 + 4 * 15 = 64, so no tail is left to check.
    const size_t n = p[3];
    if (n < 1 || n > 15) return false;
    for (size_t i = 0; i < n; ++i) {
        if (!ledSet().count(p[4 + 4 * i])) return false;
    }
    return std::all_of(p.begin() + std::ptrdiff_t(4 + 4 * n), p.end(),
                       [](uint8_t b) { return b == 0; });
}

}  // namespace Tx75

}  // namespace ovik
