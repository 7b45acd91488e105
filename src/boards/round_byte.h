#pragma once

#include <cstdint>

namespace ovik {

// Colour arithmetic runs in doubles; this turns a result back into a byte:
// limited to 0..255, then rounded to the nearest integer with halves away from
// zero (127.5 -> 128). Not-a-number becomes 0.
inline uint8_t roundToByte(double v) {
    // From 0.5 up, adding 0.5 and cutting is exact and rounds halves up.
    if (!(v >= 0.5)) return 0;
    if (v >= 255) return 255;
    return static_cast<uint8_t>(v + 0.5);
}

}  // namespace ovik
