#pragma once

#include <map>
#include <string>
#include <vector>

#include "boards/reading.h"

namespace ovik {

// The rows the status item shows, made from the latest readings and the ones
// kept from earlier passes: one row per device name, devices that went quiet
// kept a day as stale rows (Bluetooth ones dropped at once), mice before
// keyboards, names in ascending order.
namespace BatteryMerge {

// How long a device that stopped answering keeps its row.
inline constexpr double kKeepStale = 86'400.0;

// Stores `hid` and then `ble` in `cache` by name (later ones win) and answers
// the rows at time `now`. The cache keeps readings as they were stored; the
// stale flag is set on the rows only.
std::vector<Reading> merge(std::map<std::string, Reading>& cache, const std::vector<Reading>& hid,
                           const std::vector<Reading>& ble, double now);

// The row order: mice first, then by name (code points of the composed form).
bool rowBefore(const Reading& a, const Reading& b);

}  // namespace BatteryMerge

}  // namespace ovik
