#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// The protocol table of the AULA lighting chip on a cable: 64-byte output
// reports (report id 0) on the vendor interface 0xFF68/0x61. A colour packet
// (AA 32) addresses up to 14 LEDs by number; a frame is a fixed run of them.
// The codec, the link and the tests read these rows and nothing else.
namespace ovik::AA32 {

inline constexpr uint32_t usagePage = 0xFF68;
inline constexpr uint32_t usage = 0x61;

inline constexpr size_t len = 64;
inline constexpr size_t perPacket = 14;
inline constexpr size_t entrySize = 4;                // LED number, red, green, blue
inline constexpr size_t colourBytes = perPacket * 3;  // 42 colour bytes per packet

// Colour packet: AA 32, n x 4, offset u x 56 (low, high), amp, last flag, 00,
// then n entries from byte 8.
inline constexpr uint8_t head = 0xAA;
inline constexpr uint8_t colourCmd = 0x32;
inline constexpr size_t countAt = 2;     // n x 4
inline constexpr size_t offsetLoAt = 3;  // low byte of u x 56
inline constexpr size_t offsetHiAt = 4;  // high byte of u x 56
inline constexpr size_t ampAt = 5;
inline constexpr size_t lastAt = 6;  // 1 in the last packet written for a frame
inline constexpr size_t entriesAt = 8;
inline constexpr uint16_t offsetStep = 56;

// Device-information query: AA 10 38 00 00 00 01, then zeros. Its answer is
// only logged.
inline constexpr uint8_t infoCmd = 0x10;
inline constexpr std::array<uint8_t, len> info = {0xAA, 0x10, 0x38, 0x00, 0x00, 0x00, 0x01};

// The NOVA98's light strip: LED numbers 128 to 179, in 4 packets after the
// key packets (14, 14, 14 and 10 LEDs).
inline constexpr size_t stripPackets = 4;
inline constexpr size_t stripCount = 52;
inline constexpr int stripBase = 128;
// After the 156 strip colour bytes, 12 zero bytes fill the last strip packet.
inline constexpr size_t stripFill = 12;

// Link timing.
inline constexpr double openGap = 1.0;    // between open attempts
inline constexpr double fullEvery = 0.2;  // a whole frame at least this often
inline constexpr double infoWait = 0.3;
inline constexpr double replySlice = 0.002;
inline constexpr double noReplyGap = 0.005;  // between packets once the keyboard never answers
inline constexpr int noReplyAfter = 6;       // time-outs in a row, before any answer
inline constexpr double frameInterval = 0.025;
inline constexpr double dk108FrameInterval = 0.04;

}  // namespace ovik::AA32
