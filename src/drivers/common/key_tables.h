#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "boards/key_map.h"
#include "boards/key_slot.h"

namespace ovik {

// The key-map and blend tables of the resource folder and report padding, shared by
// several driver families' protocol code. No device and no state: every call
// stands alone.
namespace HidHelpers {

// A key map in key units with its LED count: the file's "leds" when it is a
// whole number, else one more than the highest key slot (0 without keys).
struct KeyMapWithLeds {
    KeySlots keys;
    int64_t leds = 0;
};
KeyMapWithLeds map(const std::string& name, const KeyMap::Finder& finder = KeyMap::find);

// One LED of a blend table and the key slots whose colours mix into it.
struct BlendSource {
    int64_t slot = 0;
    double w = 0;
    bool operator==(const BlendSource&) const = default;
};
struct BlendEntry {
    int64_t led = 0;
    std::vector<BlendSource> src;
    bool operator==(const BlendEntry&) const = default;
};
using Blend = std::vector<BlendEntry>;
// The "map" member of a resource file, [[led, [[slot, weight], ...]], ...], in
// file order; empty when the file is missing or not of that shape.
Blend blend(const std::string& name, const KeyMap::Finder& finder = KeyMap::find);

// Exactly `n` bytes: `bytes` cut to n, or followed by zeros up to n.
std::vector<uint8_t> pad(std::vector<uint8_t> bytes, size_t n);

}  // namespace HidHelpers

}  // namespace ovik
