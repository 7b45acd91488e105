#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace ovik::AtkTable {

// The packets of the ATK raw-HID lighting protocol, as the protocol names
// them. Every report is written with report id 0, padded with zeros to the
// interface's output report size; nothing carries a checksum.

// Version query; the reply begins with 02 and carries the version in bytes 5
// and 6.
inline constexpr std::array<uint8_t, 2> versionQuery = {0x02, 0x96};
inline constexpr size_t versionAt = 5;

// Mode read; the reply is 08 41 2E followed by the six mode bytes.
inline constexpr std::array<uint8_t, 3> modeRead = {0x08, 0x41, 0x2E};
inline constexpr size_t modeLength = 6;
inline constexpr size_t modeAt = 3;

// Mode write: 07 41 2E and six mode bytes. The switch to host colour writes
// the fixed value below; the restore writes the bytes read before.
inline constexpr std::array<uint8_t, 3> modeWrite = {0x07, 0x41, 0x2E};
inline constexpr std::array<uint8_t, 9> modeSwitch = {0x07, 0x41, 0x2E, 0x00, 0x7F,
                                                      0xFF, 0x00, 0xFF, 0x64};

// Colour packets: 1D row start n (four-byte head), or 20 01 row start n
// (five-byte head), then n x (R, G, B).
inline constexpr uint8_t colour1D = 0x1D;
inline constexpr uint8_t colour20 = 0x20;
inline constexpr uint8_t colour20Second = 0x01;
inline constexpr size_t head1D = 4;
inline constexpr size_t head20 = 5;

// LEDs per colour packet at most: below firmware 200 and from 200 on (the
// `cmd` 0x1D packets; 0x20 packets are limited by the report size alone).
inline constexpr int capOld = 41;
inline constexpr int capNew = 112;
inline constexpr int newFirmware = 200;

// The interface: usage page and usage of the raw HID collection.
inline constexpr uint32_t usagePage = 0xFF60;
inline constexpr uint32_t usage = 0x61;

}  // namespace ovik::AtkTable
