#include "drivers/ex60/ex60_proto.h"

#include <algorithm>
#include <cmath>

namespace ovik::EX60 {

bool allowed(uint8_t c) {
    switch (c) {
        case 0x01:
        case 0xF6:
        case 0x5E:
        case 0x5F:
        case 0x64:
        case 0x6A:
        case 0x6B:
            return true;
        default:
            return false;
    }
}

const UnitKeyMap::Loaded& map() {
    static const UnitKeyMap::Loaded m = UnitKeyMap::load("ex60_map");
    return m;
}

const Note& note() {
    static const Note n{"颜色亮度跟着键盘自己的亮度设置，建议调到最高",
                        "键盘上调亮度会一起变亮 / 变暗"};
    return n;
}

std::array<uint8_t, 3> hsv(uint8_t r8, uint8_t g8, uint8_t b8) {
    const double r = r8, g = g8, b = b8;
    const double M = std::max({r, g, b}), m = std::min({r, g, b}), d = M - m;
    double h = 0;
    if (d > 0) {
        if (M == r)
            h = std::fmod((g - b) / d + 6, 6.0);
        else if (M == g)
            h = (b - r) / d + 2;
        else
            h = (r - g) / d + 4;
    }
    const uint8_t hue = uint8_t(long(std::round(h / 6 * 255)) & 0xFF);
    const uint8_t sat = M == 0 ? 0 : uint8_t(std::min(255L, std::lround(d / M * 255)));
    return {hue, sat, uint8_t(M)};
}

}  // namespace ovik::EX60
