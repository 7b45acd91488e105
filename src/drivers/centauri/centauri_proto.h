#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "boards/key_map.h"
#include "drivers/common/key_tables.h"
#include "strips/hive_zone.h"

namespace ovik {

// The three boards of the Centauri 80 lighting protocol (vendor collection
// 0xFF60 / 0x61): their ids, key maps and strip tables.
struct CentauriModel {
    int vid = 0;
    HidHelpers::KeyMapWithLeds map;
    ExtraLeds extra;
    int64_t sendLeds = 0;
    HidHelpers::Blend blend;
    std::vector<std::shared_ptr<const HiveZone>> zones;
};

namespace Centauri80 {
inline constexpr int vid = 0x3854;
const CentauriModel& model();
}  // namespace Centauri80

namespace Made68V2 {
inline constexpr int vid = 0x3854;
inline constexpr int pid = 0x040F;
const CentauriModel& model();
}  // namespace Made68V2

namespace Made68Ultra {
inline constexpr int vid = 0x0416;
inline constexpr int pidLow = 0x0110;
inline constexpr int pidHigh = 0x0114;
const CentauriModel& model();
}  // namespace Made68Ultra

// The reports all three take: 64 bytes of first byte, command, payload
// length, the payload's CRC (little-endian, at 6) and up to 56 payload bytes
// from byte 8.
namespace CentauriProto {

using Bytes = std::vector<uint8_t>;
// CRC-16 with polynomial 0x1021 from 0xFFFF, most significant bit first.
uint16_t crc(const Bytes& payload);
Bytes pkt(uint8_t first, uint8_t cmd, const Bytes& payload);

inline constexpr int64_t ledsPerReport = 17;
// The 0x86 reports of one frame in the device's LED order (at least `total`
// LEDs of three bytes): 17 LEDs each, the payload the first LED's high byte,
// the LED count, 0, the first LED (little-endian) and their colours.
std::vector<Bytes> frameReports(std::span<const uint8_t> leds, int64_t total);

}  // namespace CentauriProto

}  // namespace ovik
