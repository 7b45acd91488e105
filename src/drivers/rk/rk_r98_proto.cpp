/*
 * Builds the identification request and the colour report, and judges replies and outgoing
 * reports, without keeping state. request() and model() share the same head bytes, so an answer
 * must echo the request's head before its record is compared.
 */
#include "drivers/rk/rk_r98_proto.h"

#include <algorithm>

namespace ovik {

namespace RkR98Protocol {

namespace {

bool goodLength(size_t n) {
    return n >= minLength && n <= maxLength;
}

}  // namespace

std::optional<std::vector<uint8_t>> request(size_t length) {
    if (!goodLength(length)) return std::nullopt;
    std::vector<uint8_t> out(length, 0);
    out[0] = reportId;
    std::copy(psdHead.begin(), psdHead.end(), out.begin() + 1);
    return out;
}

bool model(std::span<const uint8_t> reply) {
    // Stripping the id is unambiguous, since the head itself starts with 0x82 and not 0x06. After
    // it, 13 bytes are needed.
    if (!reply.empty() && reply[0] == reportId) reply = reply.subspan(1);
    if (reply.size() < psdHead.size() + psd.size()) return false;
    return std::equal(psdHead.begin(), psdHead.end(), reply.begin()) &&
           std::equal(psd.begin(), psd.end(), reply.begin() + psdHead.size());
}

void pack(std::span<const uint8_t> frame, size_t length, std::vector<uint8_t>& out) {
    out.assign(length, 0);
    // Below 386 bytes the output stays all zeros, which allowed() refuses.
    if (length < colourAt + leds * 3) return;
    out[0] = reportId;
    std::copy(colourHead.begin(), colourHead.end(), out.begin() + 1);
    const size_t n = std::min(leds, frame.size() / 3);
    for (size_t s = 0; s < n; ++s) {
        out[colourAt + 3 * s] = frame[3 * s + 1];      // green
        out[colourAt + 3 * s + 1] = frame[3 * s];      // red
        out[colourAt + 3 * s + 2] = frame[3 * s + 2];  // blue
    }
}

std::vector<uint8_t> pack(std::span<const uint8_t> frame, size_t length) {
    std::vector<uint8_t> out;
    pack(frame, length, out);
    return out;
}

bool allowed(std::span<const uint8_t> report) {
    // The length test comes first, so an empty report is not indexed.
    if (!goodLength(report.size()) || report[0] != reportId) return false;
    return std::find(commands.begin(), commands.end(), report[1]) != commands.end();
}

}  // namespace RkR98Protocol

}  // namespace ovik
