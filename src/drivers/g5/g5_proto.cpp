#include "drivers/g5/g5_proto.h"

#include <algorithm>

namespace ovik::G5Table {

bool whitelisted(std::span<const uint8_t> report) {
    return report.size() >= 1 + query.size() &&
           std::equal(query.begin(), query.end(), report.begin() + 1);
}

}  // namespace ovik::G5Table
