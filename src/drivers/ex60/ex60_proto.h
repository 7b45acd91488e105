#pragma once

#include <array>
#include <optional>
#include <set>
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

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
// The LEDs of a map's extra list: the link lights them itself.
std::set<int64_t> extraLeds(const UnitKeyMap::Loaded& map);

using Note = std::pair<std::string, std::string>;
const Note& note();

std::array<uint8_t, 3> hsv(uint8_t r, uint8_t g, uint8_t b);

using Bytes = std::vector<uint8_t>;
// A frame as the keyboard's 130 LEDs of three bytes: the frame's first 130
// slots, and each ring LED of `extra` left dark lit like the key it follows.
Bytes ledColours(std::span<const uint8_t> frame, const ExtraLeds& extra);
// The 0x5F writes of those colours as HSV, `per` (at least 1) LEDs each
// from LED 0.
std::vector<Bytes> colourWrites(std::span<const uint8_t> colours, int per);
// The 0x5F write that puts back colours read from the keyboard: `id` is
// the first LED (big-endian), three bytes a LED as they were read.
Bytes restoreWrite(int id, std::span<const uint8_t> colours);

// What a hand-back cut short still owes the keyboard: its own custom
// colours, three bytes a LED for all 130 as they were read, and whether it
// still shows the custom effect the take-over switched to (0x6B owed).
struct Owed {
    bool switched = false;
    Bytes colours;  // exactly 3 * leds bytes
    bool operator==(const Owed&) const = default;
};
// The stored form: "1," or "0," and the colours as hex, two lower-case
// digits a byte (782 characters in all).
std::string owedText(const Owed& owed);
// Reads only what owedText() writes: none for anything else (another
// length, a digit out of place, a flag other than 0 or 1).
std::optional<Owed> parseOwed(const std::string& text);

}  // namespace EX60

}  // namespace ovik
