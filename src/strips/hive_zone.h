#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ovik {

// One light-strip zone of a board, as its zone file describes it. Loaded once
// when the board is built and never changed afterwards.
struct HiveZone {
    std::string id;    // names the zone in the settings keys and lighting commands
    std::string name;  // display name
    // Link LED numbers, segment after segment, each segment in its running order.
    std::vector<int64_t> leds;
    // Per entry of `leds`: its place along the whole strip loop (fractions of
    // the loop), and within the part of the loop this zone covers (0..1, the
    // gaps between the zone's spans left out).
    std::vector<double> loopPos;
    std::vector<double> localPos;
    std::vector<std::vector<int64_t>> segs;  // LED numbers of each segment, in file order

    bool operator==(const HiveZone&) const = default;
};

}  // namespace ovik
