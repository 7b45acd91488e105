/*
 * Turns frames and saved records into packet bytes, with no state and no device access. A frame
 * passes through keyFrame first; keyPage and decoPage then cut the result into pages, swapping its
 * red, green, blue order into the packets' blue, green, red. The builders at the end start from
 * bytes read from the keyboard and put them behind write heads.
 */
#include "drivers/eweadn/eweadn_proto.h"

#include <algorithm>

namespace ovik::EweadnCodec {

namespace P = EweadnProto;

std::vector<uint8_t> request(P::Cmd c, uint8_t b2, uint8_t b3) {
    return {c.group, c.cmd, b2, b3};
}

Report pad(std::span<const uint8_t> packet) {
    Report r{};
    std::copy_n(packet.begin(), std::min(packet.size(), r.size()), r.begin());
    return r;
}

void keyFrame(std::span<const uint8_t> frame, const ExtraLeds& extra,
              std::array<uint8_t, P::kFrameBytes>& out) {
    out.fill(0);
    std::copy_n(frame.begin(), std::min(frame.size(), out.size()), out.begin());
    const auto inside = [](int64_t led) { return led >= 0 && led < int64_t(P::kLeds); };
    // Each pair reads the output as earlier pairs left it: with LED 6 lit and 7 and 8 black, the
    // pairs (7, 6) and (8, 7) light both, while the reverse order leaves 8 black.
    for (const auto& [led, owner] : extra) {
        if (!inside(led) || !inside(owner)) continue;
        uint8_t* dst = out.data() + 3 * led;
        if (dst[0] != 0 || dst[1] != 0 || dst[2] != 0) continue;
        const uint8_t* src = out.data() + 3 * owner;
        dst[0] = src[0];
        dst[1] = src[1];
        dst[2] = src[2];
    }
}

void keyPage(std::span<const uint8_t, P::kFrameBytes> f, P::Cmd c, uint8_t page, Report& out) {
    out.fill(0);
    out[0] = c.group;
    out[1] = c.cmd;
    out[2] = 0;
    out[3] = page;
    for (size_t k = 0; k < P::kLedsPerPage; ++k) {
        const size_t n = P::kLedsPerPage * page + k;
        // Page 8 starts at LED 120, so it fills six cells and stops; the other nine keep the zeros
        // of the fill, their fourth byte included.
        if (n >= P::kLeds) break;
        uint8_t* cell = out.data() + 4 + 4 * k;
        cell[0] = f[3 * n + 2];
        cell[1] = f[3 * n + 1];
        cell[2] = f[3 * n];
        cell[3] = 0xFF;
    }
}

void decoPage(std::span<const uint8_t, P::kFrameBytes> f, const std::vector<std::vector<int>>& leds,
              uint8_t area, uint8_t page, Report& out) {
    out.fill(0);
    out[0] = P::directColours.group;
    out[1] = P::directColours.cmd;
    out[2] = area;
    out[3] = page;
    for (size_t k = 0; k < P::kLedsPerPage; ++k) {
        const size_t i = P::kLedsPerPage * page + k;
        if (i >= leds.size()) break;
        uint8_t* cell = out.data() + 4 + 4 * k;
        cell[3] = 0xFF;
        const auto& list = leds[i];
        if (list.empty()) continue;
        unsigned r = 0, g = 0, b = 0;
        for (int s : list) {
            // The slots are not checked here, so each must lie in 0..125; 3 * 125 + 2 = 377 is the
            // last byte of the frame.
            r += f[3 * size_t(s)];
            g += f[3 * size_t(s) + 1];
            b += f[3 * size_t(s) + 2];
        }
        // Empty lists were skipped above, so the divisor is at least 1. The averages round down:
        // 255 and 0 give 127.
        const auto n = unsigned(list.size());
        cell[0] = uint8_t(b / n);
        cell[1] = uint8_t(g / n);
        cell[2] = uint8_t(r / n);
    }
}

namespace {

// Bytes missing from a short record read as zero, so the settings packets keep their full ten
// bytes.
uint8_t at(std::span<const uint8_t> p, size_t i) {
    return i < p.size() ? p[i] : 0;
}

}  // namespace

std::vector<uint8_t> takeoverWrite(std::span<const uint8_t> saved) {
    return {P::settingsWrite.group,
            P::settingsWrite.cmd,
            0,
            0,
            0x01,
            P::kTableMode,
            at(saved, 6),
            at(saved, 7),
            at(saved, 8),
            at(saved, 9)};
}

std::vector<uint8_t> restoreWrite(std::span<const uint8_t> saved) {
    std::vector<uint8_t> p(P::kSettingsSize, 0);
    p[0] = P::settingsWrite.group;
    p[1] = P::settingsWrite.cmd;
    for (size_t i = 4; i < P::kSettingsSize; ++i) p[i] = at(saved, i);
    return p;
}

std::vector<uint8_t> tablePage(uint8_t page, std::span<const uint8_t> saved) {
    std::vector<uint8_t> p(4 + saved.size(), 0);
    p[0] = P::tableWrite.group;
    p[1] = P::tableWrite.cmd;
    p[3] = page;
    std::copy(saved.begin(), saved.end(), p.begin() + 4);
    return p;
}

}  // namespace ovik::EweadnCodec
