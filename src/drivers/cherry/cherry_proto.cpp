/*
 * Judges a packet by its bytes alone; Cherry20Link::write refuses what fails here.
 */
#include "drivers/cherry/cherry_proto.h"

#include <algorithm>

namespace ovik {

namespace Cherry20 {

bool allowed(std::span<const uint8_t> p) {
    if (p.size() != size_t(packetSize) || p[0] != 0x04 || p[3] != 0x12 || p[7] != 0) return false;
    const size_t n = p[4];
    const size_t off = size_t(p[5]) | size_t(p[6]) << 8;
    // Offsets are multiples of 56, so the last packet starts at 336 and carries at most 48 bytes.
    if (n == 0 || n > 56 || off % 56 != 0 || off + n > size_t(frameBytes)) return false;
    if (!std::all_of(p.begin() + 8 + std::ptrdiff_t(n), p.end(), [](uint8_t b) { return b == 0; }))
        return false;
    unsigned sum = 0;
    // The sum skips the report id and its own two bytes.
    for (size_t i = 3; i < p.size(); ++i) sum += p[i];
    return p[1] == uint8_t(sum) && p[2] == uint8_t(sum >> 8);
}

}  // namespace Cherry20

}  // namespace ovik
