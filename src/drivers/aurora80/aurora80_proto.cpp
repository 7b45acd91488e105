/*
 * Turns protocol rules into stateless functions: pkt builds a request only when allowed passes the
 * command, and answer matches what came back against that same request. rgb565 converts a frame
 * into two bytes per LED, while plausible screens a record by its first three bytes.
 */
#include "drivers/aurora80/aurora80_proto.h"

#include <algorithm>

namespace ovik::Aurora80Proto {

bool allowed(uint8_t cmd) {
    switch (cmd) {
        case enterSync:
        case block:
        case endData:
        case leaveSync:
        case cfgRead:
        case cfgWrite:
            return true;
        default:
            return false;
    }
}

std::optional<Bytes> pkt(uint8_t cmd, int arg, const Bytes* payload) {
    if (!allowed(cmd)) return std::nullopt;
    if (payload != nullptr && payload->size() > 255) return std::nullopt;
    Bytes p(kReport, 0);
    p[0] = kHead;
    p[1] = cmd;
    // Only the low 16 bits of arg travel: 0x0138 becomes 38 01.
    p[2] = uint8_t(arg & 0xFF);
    p[3] = uint8_t((arg >> 8) & 0xFF);
    p[4] = payload != nullptr ? uint8_t(payload->size()) : uint8_t(kBlock);
    if (payload != nullptr) {
        std::copy_n(payload->begin(), std::min(payload->size(), kBlock), p.begin() + 8);
    }
    return p;
}

std::optional<Bytes> answer(std::span<const uint8_t> reply, std::span<const uint8_t> request,
                            size_t minSize, size_t minShifted) {
    if (request.size() < 5) return std::nullopt;
    const auto echoes = [&](size_t at) {
        return std::equal(request.begin(), request.begin() + 5, reply.begin() + long(at));
    };
    // The floor of 5 keeps echoes inside the reply even when the caller passes a smaller minSize.
    if (reply.size() >= std::max<size_t>(minSize, 5) && echoes(0)) {
        return Bytes(reply.begin(), reply.end());
    }
    if (reply.size() >= std::max<size_t>(minShifted, 6) && echoes(1)) {
        return Bytes(reply.begin() + 1, reply.end());
    }
    return std::nullopt;
}

void rgb565(std::span<const uint8_t> rgb, size_t leds, Bytes& out) {
    out.assign(2 * leds, 0);
    // LEDs beyond the end of a short frame stay black, and an incomplete last triple is ignored.
    for (size_t i = 0; i < leds && 3 * i + 2 < rgb.size(); ++i) {
        const uint8_t r = rgb[3 * i], g = rgb[3 * i + 1], b = rgb[3 * i + 2];
        // For 40 40 40 the low byte is 0x08 and the high byte 0x42.
        out[2 * i] = uint8_t(((g << 3) & 0xE0) | (b >> 3));
        out[2 * i + 1] = uint8_t((r & 0xF8) | (g >> 5));
    }
}

bool plausible(std::span<const uint8_t> record) {
    if (record.size() < 3) return false;
    return record[0] <= 3 && record[1] <= 1 && (record[2] < 0x20 || record[2] == 0xFD);
}

}  // namespace ovik::Aurora80Proto
