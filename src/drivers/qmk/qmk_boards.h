#pragma once

#include <QJsonObject>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "boards/board.h"
#include "boards/key_map.h"
#include "boards/key_slot.h"
#include "platform/hid/hid_service.h"

namespace ovik {

// Key maps of the QMK boards, written in key units: {"leds", "keys": [{"slot",
// "name", "code", "x", "y", "w", "h"}], "strip": {"start", "count", "groups",
// "x"}}. The keys are stretched onto the box of the K99 keys with a 0.04-unit
// margin on every side (the geometry of the unit key maps); a key without a
// whole-number "slot" or a text "name" is left out and takes no part in the
// layout's extent.
namespace QmkUnitMap {

struct Loaded {
    KeySlots keys;
    std::optional<int64_t> stripStart;
    std::optional<std::vector<double>> stripX;  // per strip LED, 0 to 1 along the keys
};

// The map `name`; no keys and no strip when the file is missing or
// malformed, no strip when the "strip" object is unusable.
Loaded load(const std::string& name, const KeyMap::Finder& finder = KeyMap::find);

// The usable keys of a unit-map object, converted onto the box of
// `reference`'s keys, in file order; empty when "keys" is not an array of
// objects, nothing is usable or `reference` is empty.
KeySlots keysOf(const QJsonObject& root, const KeySlots& reference);

// The strip start and the place of each strip LED; none unless "strip" holds
// integers "start" and "count" (at least 1), integer arrays "groups" and
// numbers "x" of the same, non-zero length.
std::optional<std::pair<int64_t, std::vector<double>>> stripOf(const QJsonObject& root);

}  // namespace QmkUnitMap

// The QMK boards' interfaces: the Raw HID one the link streams to.
namespace QMK {
// True when the interface is reached through the 2.4 GHz receiver: its
// product name says "wireless" in any case.
bool wireless(const platform::HidDeviceRef& device);
}  // namespace QMK

namespace Halo96 {
inline constexpr int vid = 0x19F5;
inline constexpr int pid = 0x3302;
// LEDs the firmware drives, from the map's "leds" (0 without a map).
int64_t ledCount();
const KeySlots& keys();
// Any interface with the ids.
bool isPresent();
}  // namespace Halo96

namespace Nut108 {
inline constexpr int vid = 0x342D;
inline constexpr int pid = 0xE554;
inline constexpr int64_t ledCount = 230;  // 115 key slots, then the strip
inline constexpr int64_t keyLeds = 115;
const KeySlots& keys();
bool isPresent();  // the Raw HID interface is there
inline bool wireless(const platform::HidDeviceRef& d) { return QMK::wireless(d); }
}  // namespace Nut108

namespace Nut65 {
inline constexpr int vid = 0x342D;
inline constexpr int pid = 0xE51A;
inline constexpr int64_t ledCount = 151;
inline constexpr int64_t keyLeds = 71;
inline constexpr int64_t defaultStripStart = 71;
const KeySlots& keys();
int64_t stripStart();
const std::optional<std::vector<double>>& stripX();
bool isPresent();
inline bool wireless(const platform::HidDeviceRef& d) { return QMK::wireless(d); }
}  // namespace Nut65

// Catalogue entries of the QMK boards, each built once on first use.
namespace catalog {
const std::shared_ptr<const Board>& halo96();
const std::shared_ptr<const Board>& nut108();
const std::shared_ptr<const Board>& nut65();
}  // namespace catalog

}  // namespace ovik
