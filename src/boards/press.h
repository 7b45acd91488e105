#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <vector>

namespace ovik {

// One key press as effects see it: the key's LED slot, the centre of its
// rectangle in key-map units, when it went down and came up (seconds since
// 1970), and a hue the listener gives each press in turn.
struct Press {
    int64_t slot = 0;
    double x = 0;
    double y = 0;
    double t = 0;
    double hue = 0;
    std::optional<double> up;  // absent while held

    bool operator==(const Press&) const = default;
};

using Presses = std::vector<Press>;
using HeldSlots = std::set<int64_t>;

}  // namespace ovik
