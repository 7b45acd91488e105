#pragma once

#include <cstddef>
#include <cstdint>

namespace ovik::SignalRGB {

// The streaming protocol of the QMK firmwares with real-time colour support,
// spoken over their Raw HID interface. Every command is one 32-byte output
// report without a report id; a reply's first byte repeats the command byte.

// The Raw HID interface.
inline constexpr uint32_t usagePage = 0xFF60;
inline constexpr uint32_t usage = 0x61;
inline constexpr size_t reportSize = 32;
inline constexpr size_t inputSize = 64;  // the input buffer a link keeps

// Command bytes.
inline constexpr uint8_t protocolVersion = 0x22;  // reply: 0x22, major, minor, patch
inline constexpr uint8_t ledCount = 0x27;         // reply: 0x27, LED count
inline constexpr uint8_t enterStream = 0x25;      // not answered
inline constexpr uint8_t colourData = 0x24;       // first LED, n, n x (r, g, b); reply 0x24, status
inline constexpr uint8_t leaveStream = 0x26;      // the keyboard's own effect returns; not answered

// A colour packet carries at most this many LEDs.
inline constexpr size_t ledsPerPacket = 9;
// Colour statuses from this value on are errors (0xFD, 0xFE, 0xFF).
inline constexpr uint8_t firstErrorStatus = 0xFD;
// The first-LED byte is one byte: packet starts (multiples of 9) stop at 252,
// so a keyboard can be driven up to LED 260.
inline constexpr size_t maxLeds = 261;

// The firmware build a strict board must report.
inline constexpr uint8_t strictMajor = 1;
inline constexpr uint8_t strictMinor = 0;

}  // namespace ovik::SignalRGB
