#pragma once

#include <QByteArray>
#include <string>

#include "boards/key_map.h"
#include "boards/key_slot.h"

namespace ovik {

// Key-map files in key units, the form most driver families ship their
// layouts in: {"keys": [{"slot", "name", "code", "x", "y", "w", "h"}, ...],
// "extra": [[led, owner], ...]}. The layout is stretched on both axes onto
// the box of the K99 keys, and every key shrinks by 0.04 units per side so
// neighbours keep a small gap.
//
// Reads the file on every call and keeps nothing; callers hold on to the
// result. Any thread.
namespace UnitKeyMap {

struct Loaded {
    KeySlots keys;
    ExtraLeds extra;  // (led, owner): an LED without a key of its own
    bool operator==(const Loaded&) const = default;
};

// The map named `name` (name + ".json" in the resource folder); empty lists when the file
// is missing or malformed.
Loaded load(const std::string& name, const KeyMap::Finder& finder = KeyMap::find);

// The same for file contents already read, against a reference key list
// (the K99 map in the program); empty lists when `reference` is empty.
Loaded parse(const QByteArray& json, const KeySlots& reference);

}  // namespace UnitKeyMap

}  // namespace ovik
