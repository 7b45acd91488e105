/*
 * Reduces a colour to one white level, the larger of a boosted luma curve and a floor, and applies
 * that to a copy of a frame.
 */
#include "boards/white_level.h"

#include <algorithm>
#include <cmath>

namespace ovik {

uint8_t whiteLevel(uint8_t r, uint8_t g, uint8_t b) {
    const double luma = std::min(1.0, (0.2126 * r + 0.7152 * g + 0.0722 * b) / 255.0 * 1.15);
    const double p = 255.0 * std::pow(luma, 0.8);
    // Pure blue gets only about 35 from the curve, so this floor lifts it to 89.
    const double m = 0.35 * std::max({r, g, b});
    return uint8_t(std::min(255.0, std::round(std::max(p, m))));
}

std::vector<uint8_t> whiteFrame(std::span<const uint8_t> frame) {
    std::vector<uint8_t> out(frame.begin(), frame.end());
    for (size_t at = 0; at + 3 <= out.size(); at += 3) {
        const uint8_t v = whiteLevel(out[at], out[at + 1], out[at + 2]);
        out[at] = out[at + 1] = out[at + 2] = v;
    }
    return out;
}

}  // namespace ovik
