#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>

#include "boards/key_map.h"
#include "boards/unit_key_map.h"

namespace ovik {

// The EX60 (per-key RGB through its on-board custom effect, colours as hue,
// saturation and value): constants, command whitelist, key map, the note's
// texts and colour conversion.
namespace EX60 {

inline constexpr int vid = 0xAA96;
inline constexpr int pid = 0xAB1F;
inline constexpr int leds = 130;

// The command bytes the link may send (0x64 is allowed but never sent).
bool allowed(uint8_t command);

// The key map "ex60_map": 61 keys and the ring LEDs that show a key's colour.
const UnitKeyMap::Loaded& map();

using Note = std::pair<std::string, std::string>;
const Note& note();

std::array<uint8_t, 3> hsv(uint8_t r, uint8_t g, uint8_t b);

}  // namespace EX60

}  // namespace ovik
