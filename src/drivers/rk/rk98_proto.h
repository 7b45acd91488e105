#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace ovik {

// The RK98 lighting protocol: one colour frame as a 433-byte data block cut
// into seven 65-byte feature reports with report id 0x0A. Every constant the
// link, its simulated keyboard and the tests use comes from here.
namespace RK98Proto {

inline constexpr uint8_t kReportId = 0x0A;
inline constexpr uint8_t kCommand = 0x07;    // byte 1 of every report
inline constexpr uint8_t kFirstTail = 0x06;  // byte 3 of report 1
inline constexpr size_t kReportLen = 65;     // report id included
inline constexpr int kReports = 7;

// The data block: a zero byte, 126 LEDs of red, green, blue, 54 zero bytes.
inline constexpr size_t kLeds = 126;
inline constexpr size_t kBlockLen = 433;
inline constexpr size_t kLedsAt = 1;
// Report 1 carries block bytes 0..60 from offset 4; reports 2..7 carry the
// next 62 bytes each from offset 3.
inline constexpr size_t kFirstHeadLen = 4;
inline constexpr size_t kNextHeadLen = 3;
inline constexpr size_t kFirstData = kReportLen - kFirstHeadLen;  // 61
inline constexpr size_t kNextData = kReportLen - kNextHeadLen;    // 62

// Pauses of the player thread around the reports, in seconds.
inline constexpr double kGapAfterFirst = 0.002;
inline constexpr double kGapBeforeNext = 0.003;

using Block = std::array<uint8_t, kBlockLen>;
using Report = std::array<uint8_t, kReportLen>;

// The block of one frame (3 bytes per slot): LED i shows frame slot
// `lights`[i]; slots beyond the frame give black.
void buildBlock(std::span<const uint8_t> frame, std::span<const int> lights, Block& out);
// Report n (1..7) of a block.
void buildReport(int n, const Block& block, Report& out);

// True when `report` is one of the seven report forms above (the only
// reports the link may write).
bool allowed(std::span<const uint8_t> report);

// The size in bytes of feature report `id` as the HID report descriptor
// declares it (0 when it declares none): a walk over its short items.
size_t featureBytes(std::span<const uint8_t> descriptor, int id);

}  // namespace RK98Proto

}  // namespace ovik
