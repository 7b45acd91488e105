#pragma once

#include <string>

#include "boards/key_map.h"
#include "boards/key_slot.h"

namespace ovik {

// The shared loader of template key maps: many driver families describe their
// keyboards in resource files of this form.
namespace KeyTemplate {

struct Map {
    KeySlots keys;
    ExtraLeds extra;  // (LED, slot)
};

// name + ".json" in the resource folder: its "keys", shifted so
// that the width given first in "template" sits centred on the key-map
// canvas, and its "extra" pairs. Both empty when the file is missing or
// unreadable. Reads the file on every call; callers keep what they need.
Map load(const std::string& name);

}  // namespace KeyTemplate

}  // namespace ovik
