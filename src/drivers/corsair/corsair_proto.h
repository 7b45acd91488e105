#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "boards/key_map.h"
#include "boards/key_slot.h"

namespace ovik {

// The two Corsair keyboards: ids, the key maps (with the keyboard's own LED
// order and LEDs that mix several keys) and the report tables of their two
// protocols with the whitelists that guard them.
namespace Corsair {

inline constexpr int vid = 0x1B1C;
inline constexpr std::array<int, 3> k70Pids = {0x1B49, 0x1B6B, 0x1B55};
inline constexpr std::array<int, 3> k100Pids = {0x1B7C, 0x1BC5, 0x1B7D};
inline constexpr const char* hint =
    "只支持插线；先完全退出 iCUE（Windows 还要停掉 Corsair Service 服务），不然会抢灯闪烁。"
    "测试版，灯位不对的话请用校准";

using Bytes = std::vector<uint8_t>;

// One LED whose colour is a weighted sum of frame slots.
struct Blend {
    int led = 0;
    std::vector<std::pair<int, double>> src;  // (slot, weight)
    bool operator==(const Blend&) const = default;
};

// A key map: the keys, the LED that shows each slot (-1: none), the mixed
// LEDs and the keyboard's LED count. Empty when the file did not load.
struct Map {
    KeySlots keys;
    std::vector<int> hw;
    std::vector<Blend> blend;
    int hwLeds = 0;
};

// Reads a key map from its resource file; the empty map when it cannot be
// found, read or parsed, or lacks "keys", "template" or "hwLeds".
Map load(const std::string& name, const KeyMap::Finder& finder = KeyMap::find);
// A player frame in the map's LED order: hwLeds x 3 bytes, whatever the
// frame's length.
Bytes hwFrame(std::span<const uint8_t> frame, const Map& map);

// The keyboards' maps, settled on first use.
const Map& k70Map();
const Map& k100Map();
// The first `n` bytes as "%02X" joined by blanks.
std::string hex(std::span<const uint8_t> bytes, size_t n = 8);

// --- K70 RGB MK.2: 64-byte output reports, frames as three colour planes ---

inline constexpr size_t k70Len = 64;
inline constexpr size_t k70PlaneLeds = 144;
inline const Bytes k70Start1 = {0x0E, 0x01};
inline const Bytes k70SoftwareControl = {0x07, 0x05, 0x02, 0x00, 0x03};
inline const Bytes k70Stop1 = {0x07, 0x05, 0x01, 0x00, 0x03};
inline const Bytes k70Stop2 = {0x07, 0x04, 0x01};

// A packet filled up with 0 (or cut) to exactly 64 bytes.
Bytes k70Pad(std::span<const uint8_t> bytes);
// The 12 packets of one device-order frame: per colour, three plane parts
// and the commit.
std::vector<Bytes> k70Frame(std::span<const uint8_t> hw);
bool k70AllowedOne(std::span<const uint8_t> p);
bool k70Allowed(const std::vector<Bytes>& batch);

// --- K100 RGB: output reports of the interface's size, each answered --------

inline constexpr size_t k100DefaultOut = 1024;
inline const Bytes k100ReadMode = {0x08, 0x02, 0x03, 0x00};
inline const Bytes k100SoftwareMode = {0x08, 0x01, 0x03, 0x00, 0x02};
inline const Bytes k100OpenLighting = {0x08, 0x0D, 0x00, 0x22};
inline const Bytes k100CloseHandle = {0x08, 0x05, 0x01, 0x00};
inline const Bytes k100HardwareMode = {0x08, 0x01, 0x03, 0x00, 0x01};
inline const Bytes k100KeepAlive = {0x08, 0x12};

// A command filled up with 0 (or cut) to `n` bytes.
Bytes k100Fit(std::span<const uint8_t> bytes, size_t n);
// The packets of one device-order frame for reports of `outN` bytes: 12 00
// and the frame, announced with its length in the first packet. None when
// `outN` is too small to carry a payload byte.
std::vector<Bytes> k100Frame(std::span<const uint8_t> hw, size_t outN);
bool k100Allowed(std::span<const uint8_t> p);

}  // namespace Corsair

}  // namespace ovik
