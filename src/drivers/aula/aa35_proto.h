#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>

#include "drivers/aula/aa35_table.h"

// Pure functions of the AA 35 receiver protocol: frames to colour packets,
// the command whitelists and the replies. No device, no state.
namespace ovik {

namespace AA35 {

using Packet = std::array<uint8_t, len>;
using Packets = std::array<Packet, packets>;

// RGB565, high byte first: (R >> 3) << 11 | (G >> 2) << 5 | (B >> 3).
constexpr std::pair<uint8_t, uint8_t> rgb565(uint8_t r, uint8_t g, uint8_t b) {
    return {uint8_t((r & 0xF8) | (g >> 5)), uint8_t((((g >> 2) & 0x07) << 5) | (b >> 3))};
}
// The receivers' factory compensation of one channel: (127 c + 127) div 255.
constexpr uint8_t compensate(uint8_t c) {
    return uint8_t((127 * int(c) + 127) / 255);
}

// The 8 packets of a frame: LED position i shows frame slot order[i] (black
// when the frame is too short for it); positions past `order` stay black.
Packets pack(std::span<const uint8_t> frame, std::span<const uint8_t> order, bool compensated);

}  // namespace AA35

namespace AL98Rx {

AA35::Packets frame(std::span<const uint8_t> frame);
// The receiver's whitelist: colour packets (index 0..7, byte 3 zero), `info`
// and `battery` byte for byte, all exactly 32 bytes; nothing else.
bool allowed(std::span<const uint8_t> packet);
// The battery level of an answer 55 37 00 level, when the level is at most 100.
std::optional<int> pct(std::span<const uint8_t> report);

}  // namespace AL98Rx

namespace Nova98Rx {

AA35::Packets frame(std::span<const uint8_t> frame, bool compensate = true);
// The dongle's whitelist: colour packets whose last packet carries nothing
// past LED position 98, and `info`; the AL98 battery query is refused.
bool allowed(std::span<const uint8_t> packet);
// Whether a report is the identity answer of manufacturer 17, product 31.
bool matchesInfo(std::span<const uint8_t> report);

}  // namespace Nova98Rx

}  // namespace ovik
