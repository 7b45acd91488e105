/*
 * Turns frames and stored state into the byte payloads of the EX60's custom colours, and back. A
 * frame goes through ledColours(), which fills in the ring, then through colourWrites(), which
 * converts it to HSV and cuts it into 0x5F payloads. Colours read from the keyboard are already in
 * its own form, so restoreWrite() sends them back unconverted. owedText() and parseOwed() are the
 * two halves of one text format and have to change together.
 */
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

// Loaded on the first call and kept, so the returned reference stays valid for later callers.
const UnitKeyMap::Loaded& map() {
    static const UnitKeyMap::Loaded m = UnitKeyMap::load("ex60_map");
    return m;
}

std::set<int64_t> extraLeds(const UnitKeyMap::Loaded& map) {
    std::set<int64_t> out;
    for (const auto& [led, owner] : map.extra) out.insert(led);
    return out;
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
    // A grey has d == 0: it keeps hue 0 and skips the divisions by d.
    if (d > 0) {
        // With red the largest, blue above green makes the quotient negative; adding 6 and taking
        // the remainder brings it back into 0 to 6. For (255, 0, 128): -0.502 + 6 = 5.498, stored
        // as hue 234.
        if (M == r)
            h = std::fmod((g - b) / d + 6, 6.0);
        else if (M == g)
            h = (b - r) / d + 2;
        else
            h = (r - g) / d + 4;
    }
    // The six sectors are spread over 0 to 255: pure green has h = 2 and gives 85, pure blue has h
    // = 4 and gives 170.
    const uint8_t hue = uint8_t(long(std::round(h / 6 * 255)) & 0xFF);
    // Black would divide by zero, so it gets saturation 0. For (200, 100, 100), 100 / 200 * 255 =
    // 127.5 rounds to 128.
    const uint8_t sat = M == 0 ? 0 : uint8_t(std::min(255L, std::lround(d / M * 255)));
    return {hue, sat, uint8_t(M)};
}

Bytes ledColours(std::span<const uint8_t> frame, const ExtraLeds& extra) {
    const size_t total = size_t(leds) * 3;
    Bytes buf(total, 0);
    // A short frame leaves the remaining LEDs at zero; a longer one is cut at 390 bytes.
    std::copy_n(frame.begin(), std::min(frame.size(), total), buf.begin());
    for (const auto& [led, owner] : extra) {
        // Skips a pair with a negative index, an owner whose three bytes the frame doesn't fully
        // hold, or an LED past the 130.
        if (owner < 0 || led < 0 || frame.size() < size_t(owner) * 3 + 3 ||
            size_t(led) * 3 + 3 > total)
            continue;
        const size_t at = size_t(led) * 3;
        if (buf[at] || buf[at + 1] || buf[at + 2]) continue;
        // Copies from the frame rather than buf, so the result doesn't depend on the order of the
        // pairs.
        std::copy_n(frame.begin() + std::ptrdiff_t(owner * 3), 3, buf.begin() + std::ptrdiff_t(at));
    }
    return buf;
}

std::vector<Bytes> colourWrites(std::span<const uint8_t> colours, int per) {
    std::vector<Bytes> out;
    // `colours` must hold at least 390 bytes. With `per` at 0 the loop would never advance. With 9
    // it makes 15 payloads, the last covering the 4 LEDs from 126.
    for (int first = 0; first < leds;) {
        const int n = std::min(leds - first, per);
        Bytes p(size_t(4 + 3 * n));
        p[0] = 0x5F;
        // First LEDs stay below 130, so one byte holds them and the high byte p[1] keeps its zero.
        p[2] = uint8_t(first);
        p[3] = uint8_t(n);
        for (int i = 0; i < n; ++i) {
            const size_t at = size_t(first + i) * 3;
            const auto c = hsv(colours[at], colours[at + 1], colours[at + 2]);
            std::copy(c.begin(), c.end(), p.begin() + 4 + 3 * i);
        }
        out.push_back(std::move(p));
        first += n;
    }
    return out;
}

Bytes restoreWrite(int id, std::span<const uint8_t> colours) {
    Bytes p(4 + colours.size());
    p[0] = 0x5F;
    p[1] = uint8_t(id >> 8);
    p[2] = uint8_t(id & 0xFF);
    p[3] = uint8_t(colours.size() / 3);
    std::copy(colours.begin(), colours.end(), p.begin() + 4);
    return p;
}

std::string owedText(const Owed& owed) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out = owed.switched ? "1," : "0,";
    for (const uint8_t b : owed.colours) {
        out += kHex[b >> 4];
        out += kHex[b & 15];
    }
    return out;
}

std::optional<Owed> parseOwed(const std::string& text) {
    // One limit for the writer and the reader: all 130 LEDs, nothing else.
    constexpr size_t kColourBytes = size_t(3 * leds);
    // The length comes first: it makes text[0] and text[1] valid and guarantees a second digit for
    // each pair read below.
    if (text.size() != 2 + 2 * kColourBytes || text[1] != ',') return std::nullopt;
    if (text[0] != '0' && text[0] != '1') return std::nullopt;
    const auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    Owed owed;
    owed.switched = text[0] == '1';
    owed.colours.reserve(kColourBytes);
    for (size_t at = 2; at < text.size(); at += 2) {
        const int hi = digit(text[at]);
        const int lo = digit(text[at + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        owed.colours.push_back(uint8_t(hi * 16 + lo));
    }
    return owed;
}

}  // namespace ovik::EX60
