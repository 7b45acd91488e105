#pragma once

#include <cstddef>
#include <cstdint>

namespace ovik::NuvotonProto {

// The vendor lighting protocol of the keyboards built on a Nuvoton
// controller. Every command is one 64-byte output report with report id 1:
//
//   byte 0   0x01 (report id)     byte 3       0x00
//   byte 1   command              byte 4       index
//   byte 2   bank                 byte 5       n, data bytes (0 to 58)
//   bytes 6 .. 6 + n - 1: data; the rest 0x00.
//
// Every report is acknowledged with an input report.

// The vendor interface.
inline constexpr uint32_t usagePage = 0xFF1B;
inline constexpr uint32_t usage = 0x91;

inline constexpr uint8_t reportId = 0x01;
inline constexpr size_t reportSize = 64;
inline constexpr size_t commandAt = 1;
inline constexpr size_t bankAt = 2;
inline constexpr size_t indexAt = 4;
inline constexpr size_t lengthAt = 5;
inline constexpr size_t dataAt = 6;
inline constexpr size_t maxData = 58;

// Commands.
inline constexpr uint8_t realTime =
    0x17;  // bank 0, index 0, one byte: 0x01 enter / keep, 0x00 leave
inline constexpr uint8_t realTimeOn = 0x01;
inline constexpr uint8_t realTimeOff = 0x00;
inline constexpr uint8_t colourBlock =
    0x0F;                                    // bank 0: LED buffer blocks; bank 1: two black packets
inline constexpr uint8_t modelQuery = 0x0D;  // bank 0, index 0, no data

// The LED buffer: 132 LEDs x (red, green, blue), LED n from frame slot n.
inline constexpr size_t leds = 132;
inline constexpr size_t ledBytes = leds * 3;  // 396
// Colour blocks of bank 0: block j carries bytes 54 j .. 54 j + 53; the last
// (j = 7) bytes 378 .. 395, 18 of them.
inline constexpr size_t blockBytes = 54;
inline constexpr size_t blocks = 8;
// Bank 1 ends every frame with two all-black packets.
inline constexpr uint8_t blackBank = 1;
inline constexpr size_t blackFirstBytes = 54;
inline constexpr size_t blackSecondBytes = 45;

// The model reply: byte 1 = 0x0D, byte 4 = 0x00, the model text from byte 6
// up to the first 0x00.
inline constexpr size_t modelReplyMin = 7;
inline constexpr size_t modelTextAt = 6;

}  // namespace ovik::NuvotonProto
