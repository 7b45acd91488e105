#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "boards/key_slot.h"
#include "keymap/km_config.h"

namespace ovik {

// One entry of the keymap window's keyboard list: a connected model, one
// keyboard of several of a model, a keyboard with a saved profile that is
// not plugged in, or all keyboards ("*"). Equal when the ids are.
struct KMTarget {
    std::string id;
    std::string name;  // the list entry, before its count of changes
    std::optional<int64_t> vid;
    std::optional<int64_t> pid;
    std::optional<int64_t> loc;
    KeySlots keys;
    bool connected = false;

    bool operator==(const KMTarget& o) const { return id == o.id; }
    // The K99 V3, on its receiver or its cable.
    bool isK99() const;
    // Its name without the "(没插)" mark.
    std::string bareName() const;
    // The profile an edit saves when the configuration holds none yet.
    KMProfile provisional() const;
};

// The usage a key sends: its code, except 0 and 255 (none), where a key
// named "Space" still counts as 0x2C.
int64_t kmUsage(const KeySlot& key);

// "%04X:%04X".
std::string kmVidPid(int64_t vid, int64_t pid);

// Whether a printed cap legend already names the modifier of a label
// ("Ctrl", "Alt", "⊞ Win"), so the cap needs no second mark.
bool kmLegendMatches(const std::string& label, const std::string& macLabel);

}  // namespace ovik
