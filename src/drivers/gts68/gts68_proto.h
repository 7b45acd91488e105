#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "boards/unit_key_map.h"

namespace ovik {

// The GTS68 and GTS68 PRO: external-control mode (0x6A in, 0x6B out) and
// LED colours as hue, saturation and value, 9 LEDs to a 0x5F packet, each
// request echoed by the keyboard. The models, the LED table and the
// requests; no I/O.
namespace GTS68 {

inline constexpr int vid = 0x36F9;
struct Model {
    int pid;
    const char* id;
    const char* title;
};
inline constexpr std::array<Model, 2> models = {
    {{0xAB17, "gts68", "GTS68 · 测试"}, {0xAB18, "gts68pro", "GTS68 PRO · 测试"}}};
inline constexpr int leds = 140;
inline constexpr int perPacket = 9;
inline constexpr size_t len = 32;

using Packet = std::array<uint8_t, len>;

const UnitKeyMap::Loaded& map();
bool allowed(std::span<const uint8_t> request);
std::array<uint8_t, 3> hsv(uint8_t r, uint8_t g, uint8_t b);
// The 16 colour packets of a frame, extra LEDs copied from their owners.
std::vector<Packet> packets(std::span<const uint8_t> frame);
Packet control(bool enter);
// Whether `reply` echoes `request`: its first four bytes.
bool echoes(std::span<const uint8_t> request, std::span<const uint8_t> reply);

}  // namespace GTS68

}  // namespace ovik
