#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ovik {

// A rectangle on a key map's canvas (x to the right, y downwards).
struct Rect {
    double x = 0, y = 0, w = 0, h = 0;

    double midX() const { return x + w / 2; }
    double midY() const { return y + h / 2; }
    bool operator==(const Rect&) const = default;
};

// One key of a board: its LED slot, its label, its HID keyboard-page usage
// (0 or less for none) and its place on the key map.
struct KeySlot {
    int64_t slot = 0;
    std::string name;
    int64_t code = 0;
    Rect rect;

    bool operator==(const KeySlot&) const = default;
};

using KeySlots = std::vector<KeySlot>;

}  // namespace ovik
