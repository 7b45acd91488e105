/*
 * Turns frames into LED buffers and buffers into 32-byte reports, and reads the keyboard's
 * replies, without keeping state or touching a device. Layout::make works out the key and strip
 * tables once; fillLeds uses them for each frame, ledsToSend says how much of the buffer counts,
 * and colourPacket wraps up to nine LEDs of it. Scaling with capPower has to follow fillLeds,
 * which rewrites the whole buffer.
 */
#include "drivers/qmk/signalrgb_proto.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace ovik::SignalRGB {

bool allowed(std::span<const uint8_t> command) {
    if (command.empty() || command.size() > reportSize) return false;
    // The start is clamped to the command's end, so an unpadded one-byte command passes with an
    // empty tail.
    const auto tailZero = [&](size_t from) {
        return std::all_of(command.begin() + std::ptrdiff_t(std::min(from, command.size())),
                           command.end(), [](uint8_t b) { return b == 0; });
    };
    switch (command[0]) {
        case protocolVersion:
        case ledCount:
        case enterStream:
        case leaveStream:
            return tailZero(1);
        case colourData: {
            if (command.size() < 3) return false;
            const size_t first = command[1], n = command[2];
            // The length test comes before the tail is looked at: nine LEDs need 3 + 27 = 30
            // bytes, which leaves two padding bytes in a full report.
            if (n < 1 || n > ledsPerPacket || 3 + 3 * n > command.size()) return false;
            // Added as size_t, so the sum cannot wrap at 256: first 252 with nine LEDs gives 261
            // and passes, first 253 gives 262 and is refused.
            return first + n <= maxLeds && tailZero(3 + 3 * n);
        }
        default:
            return false;
    }
}

OwedReport handBackReport() {
    const Report r = padded(std::array{leaveStream});
    return {.type = platform::HidReportType::output, .id = 0, .bytes = {r.begin(), r.end()}};
}

// Compared with a freshly built hand-back, so a change to handBackReport() also changes which kept
// reports are accepted.
bool owedReport(const OwedReport& report) {
    return report == handBackReport();
}

Report padded(std::span<const uint8_t> command) {
    Report r{};
    std::copy_n(command.begin(), std::min(command.size(), r.size()), r.begin());
    return r;
}

// The caller keeps first below 256, since only its low byte is stored. LEDs past the ninth are
// dropped, and fewer than three bytes give n = 0, which allowed() refuses.
Report colourPacket(size_t first, std::span<const uint8_t> rgb) {
    Report r{};
    const size_t n = std::min(rgb.size() / 3, ledsPerPacket);
    r[0] = colourData;
    r[1] = uint8_t(first);
    r[2] = uint8_t(n);
    std::copy_n(rgb.begin(), 3 * n, r.begin() + 3);
    return r;
}

std::optional<Version> versionOf(std::span<const uint8_t> reply) {
    if (reply.size() < 4) return std::nullopt;
    return Version{reply[1], reply[2], reply[3]};
}

bool isProtocol10(std::span<const uint8_t> reply) {
    return reply.size() >= 3 && reply[1] == strictMajor && reply[2] == strictMinor;
}

std::optional<int> ledCountOf(std::span<const uint8_t> reply) {
    if (reply.size() < 2) return std::nullopt;
    return int(reply[1]);
}

// The command byte is checked too, so 0x24, 0xFD yields 0xFD while a version reply with the same
// second byte yields nothing.
std::optional<uint8_t> colourError(std::span<const uint8_t> reply) {
    if (reply.size() >= 2 && reply[0] == colourData && reply[1] >= firstErrorStatus)
        return reply[1];
    return std::nullopt;
}

StripSources stripSources(const KeySlots& keys, int64_t ledCount, int64_t stripStart,
                          int64_t groups, const std::optional<std::vector<double>>& stripX,
                          bool side) {
    const int64_t n = ledCount - stripStart;
    if (n <= 0 || !side || keys.empty()) return {};
    std::vector<double> centre;
    centre.reserve(keys.size());
    for (const KeySlot& k : keys) centre.push_back(k.rect.midX());
    const auto [lo, hi] = std::minmax_element(centre.begin(), centre.end());
    const double minX = *lo, maxX = *hi;
    const double g = groups >= 2 ? double(groups) : 1.0;
    // Half a group's width, at least 0.5 even when all keys share one centre. With centres from 0
    // to 210 and 21 groups it is 5, so an LED placed at 100 takes the keys centred from 95 to 105.
    const double w = std::max((maxX - minX) / g, 1.0) * 0.5;

    StripSources out(static_cast<size_t>(n));
    for (int64_t k = 0; k < n; ++k) {
        double f = 0;
        if (stripX && size_t(k) < stripX->size()) {
            f = (*stripX)[size_t(k)];
        } else {
            // Without a given place the LEDs spread evenly from 0 to 1; the divisor is at least 1,
            // so a single LED sits at 0.
            f = double(k) / double(std::max<int64_t>(n, 2) - 1);
        }
        const double u = f * (maxX - minX) + minX;
        auto& src = out[size_t(k)];
        for (size_t i = 0; i < keys.size(); ++i) {
            if (std::abs(centre[i] - u) <= w) src.push_back(keys[i].slot);
        }
        if (src.empty()) {
            size_t best = 0;
            // The strict comparison below keeps the earlier key when two are equally near.
            double bestD = std::numeric_limits<double>::infinity();
            for (size_t i = 0; i < keys.size(); ++i) {
                const double d = std::abs(centre[i] - u);
                if (d < bestD) {
                    bestD = d;
                    best = i;
                }
            }
            src.push_back(keys[best].slot);
        }
    }
    return out;
}

Layout Layout::make(KeySlots keys, int64_t ledCount, bool side, int64_t stripStart, int64_t groups,
                    const std::optional<std::vector<double>>& stripX) {
    Layout l;
    l.ledCount = ledCount;
    l.side = side;
    l.stripStart = stripStart;
    // Must run before keys is moved into the layout at the end.
    l.strip = stripSources(keys, ledCount, stripStart, groups, stripX, side);
    l.isKey.assign(size_t(std::max<int64_t>(ledCount, 1)), 0);
    // Starting at -1 makes keyLeds 0 when no slot is valid. A highest slot of 120 on 99 LEDs gives
    // min(121, 99) = 99.
    int64_t top = -1;
    for (const KeySlot& k : keys) {
        if (k.slot >= 0 && k.slot < ledCount) l.isKey[size_t(k.slot)] = 1;
        top = std::max(top, k.slot);
    }
    l.keyLeds = keys.empty() ? 0 : std::min(top + 1, ledCount);
    l.keys = std::move(keys);
    return l;
}

namespace {

// Whether the three bytes of LED (or slot) `i` lie inside a buffer of `size`.
bool holds(size_t size, int64_t i) {
    return i >= 0 && size_t(i) < size / 3;
}

}  // namespace

void fillLeds(const Frame& frame, const Layout& layout, std::vector<uint8_t>& out) {
    out.assign(3 * size_t(std::max<int64_t>(layout.ledCount, 1)), 0);
    unsigned long sum[3] = {0, 0, 0};
    unsigned long count = 0;
    for (const KeySlot& k : layout.keys) {
        if (!holds(frame.size(), k.slot) || !holds(out.size(), k.slot)) continue;
        const size_t at = 3 * size_t(k.slot);
        for (size_t c = 0; c < 3; ++c) {
            out[at + c] = frame[at + c];
            sum[c] += frame[at + c];
        }
        ++count;
    }
    // The guard avoids a division by zero when the frame reaches no key; the other LEDs then stay
    // black. The average truncates: 255 and 0 give 127.
    if (count > 0) {
        const uint8_t avg[3] = {uint8_t(sum[0] / count), uint8_t(sum[1] / count),
                                uint8_t(sum[2] / count)};
        for (int64_t led = 0; led < layout.ledCount; ++led) {
            if (layout.isKey[size_t(led)]) continue;
            std::copy_n(avg, 3, out.begin() + std::ptrdiff_t(3 * led));
        }
    }
    // Has to follow the averaging pass, which also wrote the strip LEDs that are no key's. Sources
    // are read from the frame, not from out, so no LED depends on one filled earlier.
    for (size_t i = 0; i < layout.strip.size(); ++i) {
        const auto& src = layout.strip[i];
        const int64_t e = layout.stripStart + int64_t(i);
        if (src.empty() || !holds(out.size(), e)) continue;
        unsigned long s[3] = {0, 0, 0};
        for (const int64_t slot : src) {
            if (!holds(frame.size(), slot)) continue;
            for (size_t c = 0; c < 3; ++c) s[c] += frame[3 * size_t(slot) + c];
        }
        for (size_t c = 0; c < 3; ++c) out[3 * size_t(e) + c] = uint8_t(s[c] / src.size());
    }
}

size_t ledsToSend(const Layout& layout, bool slow) {
    if (layout.side && !slow) return size_t(std::max<int64_t>(layout.ledCount, 0));
    return size_t(std::max<int64_t>(layout.keyLeds, 0));
}

std::optional<double> capPower(std::span<uint8_t> out, size_t leds, double cap) {
    const size_t bytes = std::min(out.size(), 3 * leds);
    unsigned long sum = 0;
    for (size_t i = 0; i < bytes; ++i) sum += out[i];
    const double limit = double(leds) * 765.0 * cap;
    // A cap of 1 or more, or NaN, turns the limit off. For two white LEDs and a cap of 0.35 the
    // limit is 535.5 against a sum of 1530; the factor 0.35 turns each 255 into 89, and truncation
    // keeps the new sum, 534, below the limit.
    if (!(cap < 1.0) || sum == 0 || double(sum) <= limit) return std::nullopt;
    const double factor = limit / double(sum);
    for (size_t i = 0; i < bytes; ++i) out[i] = uint8_t(double(out[i]) * factor);
    return factor;
}

}  // namespace ovik::SignalRGB
