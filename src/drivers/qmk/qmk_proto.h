#pragma once

#include <QJsonObject>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "boards/key_map.h"
#include "boards/key_slot.h"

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

}  // namespace ovik
