/*
 * Converts colours between text, RGB and HSV, blends gradients, and works out positions, noise and
 * rows for a keyboard's keys. Colour text passes through readSignedHex and fromBits, toHsv turns
 * the result into gradient stops, and lineGrad or hgrad picks two neighbouring stops for blend,
 * which returns to RGB through hsv. The helpers lean on each other's tolerance: blend may pass on
 * a hue outside 0..1 because hsv wraps it.
 */
#include "effects/color_routines.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace ovik {

namespace {

// A signed base-16 integer of any number of digits that fits 64 bits, as its
// two's-complement bits; no blanks.
std::optional<uint64_t> readSignedHex(std::string_view s) {
    bool negative = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    if (s.empty()) return std::nullopt;
    // The largest magnitude: 2^63 - 1, or 2^63 for a negative number.
    const uint64_t limit = negative ? (uint64_t{1} << 63) : (uint64_t{1} << 63) - 1;
    uint64_t mag = 0;
    for (char c : s) {
        unsigned d;
        if (c >= '0' && c <= '9') {
            d = static_cast<unsigned>(c - '0');
        } else if (c >= 'a' && c <= 'f') {
            d = static_cast<unsigned>(c - 'a' + 10);
        } else if (c >= 'A' && c <= 'F') {
            d = static_cast<unsigned>(c - 'A' + 10);
        } else {
            return std::nullopt;
        }
        // Tested before multiplying, so mag cannot wrap: mag * 16 + d stays within limit exactly
        // when mag is at most (limit - d) / 16 rounded down.
        if (mag > (limit - d) / 16) return std::nullopt;
        mag = mag * 16 + d;
    }
    // Unsigned subtraction gives the two's-complement bits: "-1" becomes all ones, which fromBits
    // turns into white.
    return negative ? uint64_t{0} - mag : mag;
}

Rgb fromBits(uint64_t n) {
    return {static_cast<double>((n >> 16) & 0xFF) / 255.0,
            static_cast<double>((n >> 8) & 0xFF) / 255.0, static_cast<double>(n & 0xFF) / 255.0};
}

// The hue step from a to b the short way round, in -0.5..0.5.
double hueStep(double a, double b) {
    // fmod keeps the sign of its first argument, hence the correction below. From 0.9 to 0.1 it
    // gives -0.3, corrected to 0.7, so the step is +0.2 across the wrap. Exactly opposite hues
    // give -0.5, a step downwards.
    double d = std::fmod(b - a + 0.5, 1.0);
    if (d < 0) d += 1.0;
    return d - 0.5;
}

Rgb blend(const Hsv& a, const Hsv& b, double f) {
    return hsv(a.h + hueStep(a.h, b.h) * f, a.s + (b.s - a.s) * f, a.v + (b.v - a.v) * f);
}

// Bytes in the UTF-8 sequence that starts with this byte (1 for a stray byte).
size_t utf8Length(unsigned char lead) {
    if (lead >= 0xF0) return 4;
    if (lead >= 0xE0) return 3;
    if (lead >= 0xC0) return 2;
    return 1;
}

// Rounded half away from zero, as 32 bits the way "%02X" prints an int.
unsigned hexByte(double c) {
    const double v = c * 255.0;
    if (!std::isfinite(v)) return 0;
    // The clamp keeps llround within its result type. A negative value wraps to a large unsigned
    // one: -1 becomes FFFFFFFF.
    return static_cast<unsigned>(static_cast<uint64_t>(std::llround(std::clamp(v, -1e15, 1e15))));
}

}  // namespace

Rgb hsv(double h, double s, double v) {
    if (!std::isfinite(h)) h = 0;
    // NaN needs its own test, since std::clamp would hand it back unchanged.
    s = std::isnan(s) ? 0.0 : std::clamp(s, 0.0, 1.0);
    v = std::isnan(v) ? 0.0 : std::clamp(v, 0.0, 1.0);
    const double h6 = (h - std::floor(h)) * 6.0;
    // For a tiny negative hue, h - floor(h) can round to 1 and h6 to 6. Held at sector 5 with f =
    // 1, that still gives red; sector 6 with f = 0 would give magenta.
    const int sector = std::min(static_cast<int>(h6), 5);
    const double f = h6 - sector;
    const double p = v * (1 - s);
    const double q = v * (1 - f * s);
    const double t = v * (1 - (1 - f) * s);
    switch (sector) {
        case 0:
            return {v, t, p};
        case 1:
            return {q, v, p};
        case 2:
            return {p, v, t};
        case 3:
            return {p, q, v};
        case 4:
            return {t, p, v};
        default:
            return {v, p, q};
    }
}

Hsv toHsv(const Rgb& c) {
    const double mx = std::max({c.r, c.g, c.b});
    const double d = mx - std::min({c.r, c.g, c.b});
    double h = 0;
    if (d > 0) {
        double h6;
        if (c.r == mx) {
            // Negative when blue exceeds green, and then moved up a turn below: (1, 0, 1) gives
            // -1, so the hue is -1/6 + 1 = 5/6.
            h6 = std::fmod((c.g - c.b) / d, 6.0);
        } else if (c.g == mx) {
            h6 = (c.b - c.r) / d + 2;
        } else {
            h6 = (c.r - c.g) / d + 4;
        }
        h = h6 / 6;
        if (h < 0) h += 1;
    }
    const double s = mx != 0 ? d / mx : 0;
    return {h, s, mx};
}

std::optional<Rgb> parseHex(std::string_view text) {
    auto trimmed = [](char c) { return c == '#' || c == ' '; };
    while (!text.empty() && trimmed(text.front())) text.remove_prefix(1);
    while (!text.empty() && trimmed(text.back())) text.remove_suffix(1);
    if (text.empty()) return std::nullopt;
    const std::optional<uint64_t> n = readSignedHex(text);
    if (!n) return std::nullopt;
    return fromBits(*n);
}

std::string hexText(const Rgb& c) {
    // Room for the longest text: a channel outside 0..1 can print up to eight digits, so "#", 24
    // digits and the terminator take 26 bytes.
    char buf[32];
    std::snprintf(buf, sizeof buf, "#%02X%02X%02X", hexByte(c.r), hexByte(c.g), hexByte(c.b));
    return buf;
}

Stops hsvStops(const std::vector<std::string>& hexes) {
    // No colour management here: the sRGB bytes are taken as they are.
    Stops out;
    out.reserve(hexes.size());
    for (const std::string& text : hexes) {
        std::string_view rest(text);
        // The first character goes whatever it is, so "FF0000" is read as "F0000". The min covers
        // a sequence cut short by the end of the text.
        if (!rest.empty()) rest.remove_prefix(std::min(utf8Length(rest.front()), rest.size()));
        // Unreadable text still yields a stop, so stops and input texts keep the same indices.
        out.push_back(toHsv(fromBits(readSignedHex(rest).value_or(0))));
    }
    return out;
}

Rgb lineGrad(std::span<const Hsv> stops, double x) {
    const size_t n = stops.size();
    if (n == 0) return {};
    if (n == 1) return hsv(stops[0].h, stops[0].s, stops[0].v);
    x = std::isnan(x) ? 0.0 : std::clamp(x, 0.0, 1.0);
    const double p = static_cast<double>(n - 1) * x;
    // At x = 1, p is n - 1; the limit n - 2 keeps i + 1 inside the span and the fraction becomes
    // 1. With three stops, x = 0.75 gives p = 1.5, halfway between stops 1 and 2.
    const size_t i = std::min(static_cast<size_t>(p), n - 2);
    return blend(stops[i], stops[i + 1], p - static_cast<double>(i));
}

Rgb hgrad(std::span<const Hsv> stops, double t) {
    const size_t n = stops.size();
    if (n == 0) return {};
    if (!std::isfinite(t)) t = 0;
    double w = std::fmod(t, 1.0);
    if (w < 0) w += 1.0;
    const double p = w * static_cast<double>(n);
    // The remainder matters when a tiny negative t rounds w up to 1: p is then n, and the index
    // returns to stop 0. With four stops, t = 0.9 gives p = 3.6, which is 0.6 of the way from stop
    // 3 to stop 0.
    const size_t i = static_cast<size_t>(p) % n;
    const size_t j = (i + 1) % n;
    return blend(stops[i], stops[j], p - std::floor(p));
}

double loopPos(double x, double y) {
    const double X = (x - 0.38) * 4;
    const double Y = y - 0.5;
    const double dx = std::abs(X) - 1.5;
    const double dy = std::abs(Y);
    // The ring is a rectangle of half height r and half width hw = r + 1.5, so its perimeter is 4
    // * (r + hw). For x = 0.38, y = 0: X = 0, Y = -0.5, r = 0.5, hw = 2, d = 2, and the result is
    // 2 / 10 = 0.2, the middle of the top edge.
    double r = dx <= dy ? dy : dx;
    if (r <= 0.000001) r = 0.000001;
    const double hw = r + 1.5;
    double d;
    if (Y < 0 && dx <= dy) {
        d = X + hw;  // top, left to right
    } else if (X > 0 && dx > dy) {
        d = Y + 2 * hw + r;  // right, top to bottom
    } else if (Y >= 0 && dx <= dy) {
        d = 2 * r + 3 * hw - X;  // bottom, right to left
    } else {
        d = 3 * r + 4 * hw - Y;  // left, bottom to top
    }
    return d / (4 * (r + hw));
}

double hash01(double x, double y) {
    // Positions far outside any layout have no integer part to hash; they
    // share the value of 0 rather than overflow the conversion.
    auto cut = [](double v) -> uint32_t {
        const double t = std::trunc(v * 1000);
        // Written as a negated range so that NaN, which fails both comparisons, also ends up here.
        if (!(t > -9.2e18 && t < 9.2e18)) return 0;
        return static_cast<uint32_t>(static_cast<int64_t>(t));
    };
    uint32_t u = cut(x) * 374761393u + cut(y) * 668265263u;
    u ^= u >> 13;
    u *= 1274126177u;
    u ^= u >> 16;
    // Divided by the largest 32-bit value, so 1.0 itself is a possible result.
    return static_cast<double>(u) / 4294967295.0;
}

std::vector<KeySlots> keyRows(const KeySlots& keys) {
    std::vector<KeySlots> rows;
    if (keys.empty()) return rows;

    std::vector<double> heights;
    heights.reserve(keys.size());
    for (const KeySlot& k : keys) heights.push_back(k.rect.h);
    std::sort(heights.begin(), heights.end());
    // Half the median key height, which a few unusually tall or short keys barely move.
    const double half = 0.5 * heights[heights.size() / 2];

    // Row anchors: F1, 1, Q, A, Z.
    constexpr int64_t anchors[] = {0x3A, 0x1E, 0x14, 0x04, 0x1D};
    std::vector<double> centres;
    for (int64_t code : anchors) {
        auto it = std::find_if(keys.begin(), keys.end(),
                               [code](const KeySlot& k) { return k.code == code; });
        if (it == keys.end()) continue;
        const double cy = it->rect.midY();
        // An anchor too close to the last accepted centre adds no row, so anchors sharing a line
        // do not produce the same row twice.
        if (!centres.empty() && std::abs(cy - centres.back()) < half) continue;
        centres.push_back(cy);
    }

    rows.reserve(centres.size());
    for (double cy : centres) {
        KeySlots row;
        for (const KeySlot& k : keys) {
            // Keys keep their input order within a row, and one too far from every centre appears
            // in no row.
            if (std::abs(k.rect.midY() - cy) < half) row.push_back(k);
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

}  // namespace ovik
