#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace ovik {

// USB ids of the keyboards that speak the MCHOSE lighting protocol.
namespace Mchose {
inline constexpr int vid = 0x3837;       // the keyboards and their 2.4 GHz receiver
inline constexpr int pid = 0x3033;       // the 2.4 GHz receiver
inline constexpr int wiredPid = 0x2020;  // the K99 V3 on its cable
}  // namespace Mchose

// The MCHOSE lighting reports: pure functions from frame bytes to reports and
// from input reports to facts. Every report is a 64-byte output report
// (report id 0) that carries a slice of LED bytes at a byte offset:
//
//   0: 55   1: command   2: 00   3: checksum (low byte of the sum of 4 .. 7+n)
//   4: n    5: offset low   6: offset high   7: 00   8 .. 7+n: the bytes
//
// and zeros after them.
namespace K99Proto {

inline constexpr size_t kReportSize = 64;
inline constexpr size_t kHeaderSize = 8;
inline constexpr uint8_t kMagic = 0x55;  // byte 0 of every report

// Command bytes (byte 1). The key frame; the side-light firmware's bar shares
// its command and the key LED space. The two other bars have their own.
inline constexpr uint8_t kKeys = 0xDD;
inline constexpr uint8_t kSideDC = 0xDC;
inline constexpr uint8_t kSideDF = 0xDF;
// The only command bytes a link may write.
inline constexpr std::array<uint8_t, 3> kCommands = {kKeys, kSideDC, kSideDF};

// LED bytes per report: through the receiver, and by cable.
inline constexpr size_t kRxPayload = 48;
inline constexpr size_t kCablePayload = 54;
// Offsets are carried in two bytes.
inline constexpr size_t kOffsetLimit = 0x10000;

// Acknowledgement of a cable keyboard: AA then one of DC, DD, DF (DE is not
// one).
inline constexpr uint8_t kAckMark = 0xAA;
inline constexpr std::array<uint8_t, 3> kAcks = {0xDC, 0xDD, 0xDF};

using Report = std::array<uint8_t, kReportSize>;

bool commandAllowed(uint8_t cmd);

// Low byte of the sum of bytes 4 .. 7 + n of a report.
uint8_t checksum(std::span<const uint8_t> report);

// Builds the report for `data` at `offset` into `out`. Refuses (false, `out`
// undefined) a command outside kCommands, an empty slice or one longer than
// a cable payload, and an offset the two offset bytes cannot carry.
[[nodiscard]] bool build(uint8_t cmd, size_t offset, std::span<const uint8_t> data, Report& out);

// One report's share of a run of `length` bytes.
struct Slice {
    size_t offset = 0;
    size_t n = 0;
    bool operator==(const Slice&) const = default;
};

// The slice of the report that starts the walk at `at` (< length): up to
// `payload` bytes. With `overlapLast` (cable links) the last report of a run
// at least one payload long carries a full payload ending at the end of the
// run, overlapping the report before it. The walk goes on at offset + n.
Slice sliceAt(size_t length, size_t payload, bool overlapLast, size_t at);

// What a report carries; none when it is not a well-formed report
// (length, magic, byte 2, checksum, n).
struct Parsed {
    uint8_t cmd = 0;
    size_t offset = 0;
    std::span<const uint8_t> data;
};
std::optional<Parsed> parse(std::span<const uint8_t> report);

// Whether an input report acknowledges a report.
bool isAck(std::span<const uint8_t> input);

}  // namespace K99Proto

}  // namespace ovik
