#include "drivers/feature/feature_table.h"

#include <algorithm>

namespace ovik::FeatureTable {

namespace {

bool follows(std::span<const uint8_t> report, std::span<const uint8_t> body) {
    return report.size() >= 1 + body.size() &&
           std::equal(body.begin(), body.end(), report.begin() + 1);
}

}  // namespace

bool frameHead(std::span<const uint8_t> report) {
    return follows(report, frameBody) || follows(report, shortFrameBody);
}

bool whitelisted(std::span<const uint8_t> report) {
    return frameHead(report) || follows(report, modelQueryBody);
}

}  // namespace ovik::FeatureTable
