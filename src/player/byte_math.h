#pragma once

#include <cmath>
#include <cstdint>

namespace ovik::shaping {

// Frame arithmetic runs in doubles; these turn a result back into a byte.

// Limited to 0..255, then rounded to the nearest integer with halves away
// from zero (127.5 -> 128). Not-a-number becomes 0.
inline uint8_t roundByte(double v) {
    // From 0.5 up, adding 0.5 and cutting is exact (the sum never rounds up
    // across an integer), and several times faster than std::round.
    if (!(v >= 0.5)) return 0;
    if (v >= 255) return 255;
    return static_cast<uint8_t>(v + 0.5);
}

// Limited to 0..255, then cut to its integer part. Used where a step blends or
// scales towards black on purpose (overlay recolour, gain and composite).
inline uint8_t cutByte(double v) {
    if (!(v > 0)) return 0;
    if (v >= 255) return 255;
    return static_cast<uint8_t>(v);
}

// A factor this close to 1 would leave every byte as it is, so the step that
// applies it is skipped.
inline bool isIdentity(double factor) {
    return std::fabs(factor - 1.0) <= 0.001;
}

}  // namespace ovik::shaping
