#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "boards/key_slot.h"
#include "boards/unit_key_map.h"

namespace ovik {

// The keyboards that take per-key colour frames as 0xDD packets: the
// protocol's constants, its packet builder and key-table reading, and the
// models with their USB ids and key maps.
namespace FlAlpha {

inline constexpr int vid = 0x19F5;
inline constexpr std::array<int, 2> pids = {0xFB84, 0xFB93};
// A full wire frame: 128 LEDs of three bytes.
inline constexpr int bytes = 384;
// Data bytes one packet carries.
inline constexpr int chunk = 56;
inline constexpr size_t packetSize = 64;

inline constexpr uint8_t cmdInfo = 0x03;
inline constexpr uint8_t cmdKeyTable = 0x07;
inline constexpr uint8_t cmdFrame = 0xDD;
// The command whitelist: nothing else is ever built or written.
bool allowed(uint8_t cmd);

using Packet = std::array<uint8_t, packetSize>;

// One packet: 55, command, 00, checksum (bytes 4 to 63 summed), length,
// offset (little-endian), 00, data. Absent when the command or the arguments
// are not allowed: 0xDD needs exactly `len` data bytes and must end within
// `ddMax` (and 384); 0x07 takes no data; 0x03 ignores length, offset and data.
std::optional<Packet> pkt(uint8_t cmd, int len, int off,
                          std::optional<std::span<const uint8_t>> data, int ddMax);

// The HID usage one key-table entry (type, bits, usage) names, if any:
// ordinary keys carry it in the third byte, modifiers as one bit with type
// 0x10, 0xFF marks a special LED.
std::optional<int> code(uint8_t type, uint8_t bits, uint8_t usage);

// HID usage -> the LEDs whose key-table entries name it (modifier-type
// entries first, else ascending).
using LedTable = std::map<int, std::vector<int>>;
// The key table read back from the keyboard, when it fits the key map: at
// least 384 bytes, an entry for Escape and entries for at least half the keys.
std::optional<LedTable> ledTable(std::span<const uint8_t> table, const KeySlots& keys);

// The model's key map, read once.
const UnitKeyMap::Loaded& map();

}  // namespace FlAlpha

namespace RkK99 {
inline constexpr int vid = 0x19F5;
inline constexpr std::array<int, 2> pids = {0xA01C, 0xA049};
inline constexpr int ddBytes = 336;  // 112 LEDs
const UnitKeyMap::Loaded& map();
}  // namespace RkK99

namespace RkR87ProV2 {
inline constexpr int vid = 0x19F5;
inline constexpr int pid = 0xA021;
inline constexpr const char* tag = "rk-r87prov2";
const UnitKeyMap::Loaded& map();
}  // namespace RkR87ProV2

namespace Hacker75M {
inline constexpr int vid = 0x19F5;
inline constexpr int pid = 0xFC20;
const UnitKeyMap::Loaded& map();
}  // namespace Hacker75M

namespace VgnFlash68 {
inline constexpr int vid = 0x391D;
inline constexpr std::array<int, 3> pids = {0x2007, 0x2011, 0x2009};
inline constexpr int ddBytes = 219;  // 73 LEDs
const UnitKeyMap::Loaded& map();
}  // namespace VgnFlash68

namespace ReadsonHw108 {
inline constexpr int vid = 0x258A;
inline constexpr int pid = 0x0049;
inline constexpr const char* tag = "readson-hw108";
const UnitKeyMap::Loaded& map();
}  // namespace ReadsonHw108

namespace Agx60 {
inline constexpr int vid = 0xFEED;
inline constexpr int pid = 0x5EE4;
const UnitKeyMap::Loaded& map();
}  // namespace Agx60

}  // namespace ovik
