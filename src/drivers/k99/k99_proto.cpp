/*
 * Turns slices of LED bytes into 64-byte output reports and recognises what comes back. A sender
 * can step through a frame with sliceAt and hand each slice to build, which refuses bad input
 * before it touches the report. parse is the inverse of build and applies the same checksum, and
 * isAck tests input reports. Nothing here holds state between calls.
 */
#include "drivers/k99/k99_proto.h"

#include <algorithm>
#include <cstring>

#include "platform/threads/frame_path.h"

namespace ovik::K99Proto {

OVIK_FRAME_PATH bool commandAllowed(uint8_t cmd) {
    return std::find(kCommands.begin(), kCommands.end(), cmd) != kCommands.end();
}

OVIK_FRAME_PATH uint8_t checksum(std::span<const uint8_t> report) {
    // Byte 4 must exist before it is read as the length; end is then clamped, so a length larger
    // than the report does not lead past its bytes.
    if (report.size() <= 4) return 0;
    const size_t end = std::min(report.size(), kHeaderSize + size_t(report[4]));
    // Eight bytes at a time, in four 16-bit lanes of two bytes each. The sum
    // covers at most 8 + 255 bytes, 33 words: a lane stays below 17,000 and
    // never carries into the next.
    constexpr uint64_t kEven = 0x00FF00FF00FF00FFull;
    uint64_t lanes = 0;
    size_t i = 4;
    for (; i + 8 <= end; i += 8) {
        uint64_t w = 0;
        std::memcpy(&w, report.data() + i, sizeof w);
        lanes += (w & kEven) + ((w >> 8) & kEven);
    }
    unsigned sum =
        unsigned(lanes) + unsigned(lanes >> 16) + unsigned(lanes >> 32) + unsigned(lanes >> 48);
    for (; i < end; ++i) sum += report[i];
    return static_cast<uint8_t>(sum & 0xFF);
}

OVIK_FRAME_PATH bool build(uint8_t cmd, size_t offset, std::span<const uint8_t> data, Report& out) {
    if (!commandAllowed(cmd)) return false;
    if (data.empty() || data.size() > kCablePayload) return false;
    if (offset >= kOffsetLimit) return false;
    out.fill(0);
    out[0] = kMagic;
    out[1] = cmd;
    out[4] = static_cast<uint8_t>(data.size());
    out[5] = static_cast<uint8_t>(offset & 0xFF);
    out[6] = static_cast<uint8_t>((offset >> 8) & 0xFF);
    std::copy(data.begin(), data.end(), out.begin() + kHeaderSize);
    // Comes last, since the sum covers the length, the offset and the data written above.
    out[3] = checksum(out);
    return true;
}

OVIK_FRAME_PATH Slice sliceAt(size_t length, size_t payload, bool overlapLast, size_t at) {
    const size_t left = length - at;
    // For 130 bytes in payloads of 54, the step at 108 has 22 left and gets {76, 54}, which ends
    // at 130; without overlap it gets {108, 22}.
    if (overlapLast && length >= payload && left < payload) return {length - payload, payload};
    return {at, std::min(payload, left)};
}

std::optional<Parsed> parse(std::span<const uint8_t> report) {
    if (report.size() != kReportSize || report[0] != kMagic || report[2] != 0) return std::nullopt;
    const size_t n = report[4];
    if (n == 0 || n > kCablePayload) return std::nullopt;
    if (report[3] != checksum(report)) return std::nullopt;
    Parsed p;
    p.cmd = report[1];
    p.offset = size_t(report[5]) | (size_t(report[6]) << 8);
    // A view into the caller's report, so the result must not outlive it.
    p.data = report.subspan(kHeaderSize, n);
    return p;
}

bool isAck(std::span<const uint8_t> input) {
    if (input.size() < 2 || input[0] != kAckMark) return false;
    return std::find(kAcks.begin(), kAcks.end(), input[1]) != kAcks.end();
}

}  // namespace ovik::K99Proto
