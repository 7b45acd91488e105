#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "boards/key_slot.h"
#include "drivers/logitech/hidpp_table.h"

namespace ovik {

// The Logitech G813: a full-size per-key RGB keyboard with five macro keys
// (G1 to G5) in a column left of the main block, a lit logo above them and
// four media keys above the number pad. Its layout order is the frame order
// of both Logitech links: frame slot i is layout key i. The G610 lights a
// subset of the same slots.
namespace G813 {

inline constexpr int vid = G813Proto::vid;
inline constexpr int pid = G813Proto::pid;

// One lit key.
struct Key {
    std::string name;
    int code = 0;      // HID keyboard usage; 0 for G1-G5, the logo, the media keys and Fn
    uint8_t zone = 0;  // the key's id in the per-key lighting feature
    double x = 0, y = 0, w = 1, h = 1;  // in key units, 1 = the pitch of a normal key
};

// The 114 lit keys in slot order, with x starting at 0 (the G-key column).
const std::vector<Key>& layout();
// The lighting id of every slot, in slot order.
const std::vector<uint8_t>& zones();
// One key slot per layout key, scaled into the K99 key map's frame.
const KeySlots& keys();
// The same for any frame key map: the frame is the union of the map's key
// rectangles; no keys when the map is empty. The logo becomes a thin bar
// above the key rows.
KeySlots keysIn(const KeySlots& frameMap, const std::vector<Key>& layout);

}  // namespace G813

}  // namespace ovik
