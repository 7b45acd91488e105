/*
 * Turns an RGB frame into the 32-byte requests the keyboard takes, and judges requests and
 * replies. packets() fills the extra LEDs through map(), converts each colour with hsv() and cuts
 * the result into 5F packets, while control() builds the mode switches. allowed() checks for these
 * same shapes, so a layout change in one has to be matched in the other.
 */
#include "drivers/gts68/gts68_proto.h"

#include <algorithm>
#include <cmath>

namespace ovik {

namespace GTS68 {

const UnitKeyMap::Loaded& map() {
    static const UnitKeyMap::Loaded m = UnitKeyMap::load("gts68_map");
    return m;
}

// The length is checked first because the header bytes are indexed right after. A 5F packet must
// start on a multiple of 9 and end within the LEDs: first 135 with count 5 passes, count 6 does
// not.
bool allowed(std::span<const uint8_t> r) {
    if (r.size() != len) return false;
    const auto zerosFrom = [&](size_t at) {
        return std::all_of(r.begin() + std::ptrdiff_t(at), r.end(),
                           [](uint8_t b) { return b == 0; });
    };
    if (r[0] == 0x6A || r[0] == 0x6B) return zerosFrom(1);
    if (r[0] != 0x5F) return false;
    const int first = (r[1] << 8) | r[2];
    const int n = r[3];
    return n >= 1 && n <= perPacket && first + n <= leds && first % perPacket == 0 &&
           zerosFrom(size_t(4 + 3 * n));
}

std::array<uint8_t, 3> hsv(uint8_t r8, uint8_t g8, uint8_t b8) {
    const double r = r8 / 255.0, g = g8 / 255.0, b = b8 / 255.0;
    const double mx = std::max({r, g, b}), mn = std::min({r, g, b}), c = mx - mn;
    double f = 0;
    if (c != 0) {
        if (mx == r) {
            f = (g - b) / c;
        } else if (mx == g) {
            f = (b - r) / c + 2;
        } else {
            f = (r - g) / c + 4;
        }
        // Up to here f counts sixths of the colour circle, and a red with more blue than green is
        // negative. (255, 0, 128) gives -0.084, wraps to 0.916 and becomes hue byte 234.
        f /= 6;
        if (f < 0) f += 1;
    }
    const auto byte = [](double x) { return uint8_t(std::clamp(std::round(x), 0.0, 255.0)); };
    return {byte(f * 255), mx == 0 ? uint8_t(0) : byte(c / mx * 255), byte(mx * 255)};
}

std::vector<Packet> packets(std::span<const uint8_t> frame) {
    std::vector<uint8_t> f(frame.begin(), frame.end());
    // A short frame is padded with black, so the copies and reads below stay in range.
    if (f.size() < size_t(3 * leds)) f.resize(size_t(3 * leds), 0);
    for (const auto& [led, owner] : map().extra) {
        if (led < 0 || owner < 0 || led >= leds || owner >= leds) continue;
        std::copy_n(f.begin() + 3 * owner, 3, f.begin() + 3 * led);
    }
    std::vector<Packet> out;
    for (int first = 0; first < leds; first += perPacket) {
        // The last packet starts at LED 135 and carries 5.
        const int n = std::min(perPacket, leds - first);
        Packet p{};
        p[0] = 0x5F;
        p[1] = uint8_t(first >> 8);
        p[2] = uint8_t(first & 0xFF);
        p[3] = uint8_t(n);
        for (int i = 0; i < n; ++i) {
            const size_t k = size_t(first + i);
            const auto c = hsv(f[3 * k], f[3 * k + 1], f[3 * k + 2]);
            std::copy(c.begin(), c.end(), p.begin() + 4 + 3 * i);
        }
        out.push_back(p);
    }
    return out;
}

Packet control(bool enter) {
    Packet p{};
    p[0] = enter ? 0x6A : 0x6B;
    return p;
}

bool echoes(std::span<const uint8_t> request, std::span<const uint8_t> reply) {
    return request.size() >= 4 && reply.size() >= 4 &&
           std::equal(request.begin(), request.begin() + 4, reply.begin());
}

}  // namespace GTS68

}  // namespace ovik
