#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// The AULA F98 receiver's protocol table: 32-byte output reports that end in
// an additive checksum, carrying a battery query, a clock sync or an
// on-board lighting record. The codec, the scans and the tests read these
// rows and nothing else.
namespace ovik::Aula {

// The receiver's vendor interface. S87 receivers share the ids and are told
// apart by their product name.
inline constexpr uint32_t vid = 0x05AC;
inline constexpr uint32_t pid = 0x024F;
inline constexpr uint32_t usagePage = 0xFF60;

// Every report: a 31-byte body (filled with 0x00 or cut) and its checksum,
// the low 8 bits of the body's sum. Report id 0.
inline constexpr size_t bodyLen = 31;
inline constexpr size_t packetLen = 32;

// Battery query body and the reply that answers it: 20 01 ?? level.
inline constexpr std::array<uint8_t, 2> batteryQuery = {0x20, 0x01};
inline constexpr uint8_t batteryReply0 = 0x20;
inline constexpr uint8_t batteryReply1 = 0x01;
inline constexpr size_t batteryReplyMin = 4;
inline constexpr size_t batteryLevelAt = 3;

// Clock sync body, 19 bytes: head, yy MM dd hh mm ss, 00, wd, tail.
inline constexpr std::array<uint8_t, 6> clockHead = {0x0C, 0x10, 0x00, 0x00, 0x01, 0x5A};
inline constexpr std::array<uint8_t, 5> clockTail = {0x00, 0x00, 0x00, 0xAA, 0x55};
inline constexpr size_t clockBodyLen = 19;
inline constexpr size_t clockYearAt = 6;      // yy = year modulo 100
inline constexpr size_t clockWeekdayAt = 13;  // 0 Sunday ... 6 Saturday

// On-board lighting body, 19 bytes: 05 10 00 mode r g b 00x4 colorful bright
// speed dir 00 00 AA 55.
inline constexpr std::array<uint8_t, 3> onboardHead = {0x05, 0x10, 0x00};
inline constexpr size_t onboardBodyLen = 19;
inline constexpr size_t onboardColorfulAt = 11;
// Bytes every 19-byte body of both kinds ends with.
inline constexpr std::array<uint8_t, 2> bodyEnd = {0xAA, 0x55};

// Battery scan: three queries, 0.6 s each, the run loop turned in 0.02 s slices.
inline constexpr int scanAttempts = 3;
inline constexpr double scanReplyWait = 0.6;
inline constexpr double scanSlice = 0.02;

}  // namespace ovik::Aula
