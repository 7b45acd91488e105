#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <span>

namespace ovik {

// The report id of a G5 interface's lighting feature report, found by walking
// its HID report descriptor: the smallest id (1 to 255) whose feature reports
// inside a vendor top-level collection (G5Table::vendorCollections) add up to
// a whole number of bytes listed in `dataLengths`, restricted to `onlyRID`
// when given. None when there is no such report.
std::optional<uint8_t> g5Rid(std::span<const uint8_t> descriptor,
                             const std::set<size_t>& dataLengths,
                             std::optional<uint8_t> onlyRID = std::nullopt);

}  // namespace ovik
