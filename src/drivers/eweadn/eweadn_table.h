#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace ovik::EweadnProto {

// The Eweadn vendor protocol: 64-byte output reports (report id 0), replies
// as input reports of up to 64 bytes. Byte 0 of a packet is the command
// group, byte 1 the command, bytes 2 and 3 its parameters (zone and page
// where used). A reply answers a request when its first two bytes repeat
// the request's.

inline constexpr size_t kReportSize = 64;

// The command bytes, named as the protocol names them.
struct Cmd {
    uint8_t group;
    uint8_t cmd;
};
inline constexpr Cmd handshakeProto{0x01, 0x01};
inline constexpr Cmd handshakeInfo{0x01, 0x02};
inline constexpr Cmd handshakeFeature{0x01, 0x03};
inline constexpr Cmd zoneList{0x02, 0x08};    // decoration zones
inline constexpr Cmd lampLayers{0x02, 0x0A};  // reply byte 3: the lamp-layer value
inline constexpr Cmd spaceLeds{0x02, 0x0B};   // reply byte 3: 0, 1, 2 = 1, 3, 5 LEDs
inline constexpr Cmd keyCodePage{0x03, 0x01};
inline constexpr Cmd settingsRead{0x05, 0x01};
inline constexpr Cmd settingsWrite{0x05, 0x02};
inline constexpr Cmd tableRead{0x05, 0x03};
inline constexpr Cmd tableWrite{0x05, 0x04};
inline constexpr Cmd directColours{0x05, 0x05};
inline constexpr uint8_t nexusGroup = 0x0A;

// The LED grid: 6 rows of 21, LED n = row * 21 + column.
inline constexpr size_t kRows = 6;
inline constexpr size_t kColumns = 21;
inline constexpr size_t kLeds = kRows * kColumns;  // 126
inline constexpr size_t kFrameBytes = kLeds * 3;   // 378: the part of a frame the link uses
// Colour packets: 15 LEDs of 4 bytes (blue, green, red, 0xFF) after the
// 4-byte head, nine pages for the 126 LEDs.
inline constexpr size_t kLedsPerPage = 15;
inline constexpr size_t kPages = 9;
inline constexpr size_t kPageBytes = kLedsPerPage * 4;  // 60
inline constexpr size_t kKeyCodePages = 6;
inline constexpr size_t kKeyCodesPerPage = 21;

// The settings record (the first 10 bytes of a 05 01 reply).
inline constexpr size_t kSettingsSize = 10;
inline constexpr size_t kSwitchAt = 4;  // lamp switch: 0 off, 1 lower, 2 upper, 3 both
inline constexpr size_t kModeAt = 5;
inline constexpr size_t kBrightAt = 6;
inline constexpr uint8_t kMaxSwitch = 3;
inline constexpr uint8_t kMaxMode = 0x30;
// The mode the colour-table boards are switched to while the program drives
// them: they show their stored colour table.
inline constexpr uint8_t kTableMode = 0x14;

// Decoration zones: areas 1 to 5, fewer than 136 LEDs each, at most six
// entries read from a zone list.
inline constexpr int kMaxArea = 5;
inline constexpr int kMaxZoneLeds = 136;
inline constexpr int kMaxZoneEntries = 6;

// The three read packets of the Nexus 61 Aura.
inline constexpr std::array<uint8_t, 4> nexusRead1{0x0A, 0x01, 0x01, 0x05};
inline constexpr std::array<uint8_t, 4> nexusRead2{0x0A, 0x01, 0x01, 0x03};
inline constexpr std::array<uint8_t, 7> nexusRead3{0x0A, 0x01, 0x01, 0x06, 0x01, 0x05, 0x00};

}  // namespace ovik::EweadnProto
