#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <vector>

#include "boards/key_slot.h"

namespace ovik {

struct Point {
    double x = 0, y = 0;
    bool operator==(const Point&) const = default;
};

// A keyboard's light bar or ring beside the keys: where its LEDs sit in the
// device's numbering and on the key map. The sampler that colours it from the
// key frame comes with the side-bar output.
struct SideBar {
    uint8_t cmd = 0;            // report command byte; 0xDD marks the K99 V3 side-light firmware
    int64_t start = 0;          // first LED in the device's numbering
    int64_t count = 0;          // number of LEDs
    Rect rect;                  // area on the key-map canvas
    bool vertical = false;      // LEDs run top to bottom when no points are given
    std::optional<std::vector<Point>> pts;  // explicit position of each LED
    int64_t avgFirst = 0;       // first LEDs show the average of all keys
    std::set<int64_t> previewHide;
};

}  // namespace ovik
