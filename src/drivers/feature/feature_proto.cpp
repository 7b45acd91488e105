#include "drivers/feature/feature_proto.h"

#include <algorithm>
#include <cstdlib>
#include <set>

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

namespace ovik {

std::string F87Used::Set3::note() const {
    return "写的灯号 " + std::to_string(lights.size()) + " 个(键 " + std::to_string(keys) +
           " + 校准 " + std::to_string(cal) + " + 副灯 " + std::to_string(extra) + ")";
}

std::array<int, 3> F87Used::orderOf(std::span<const int> order) {
    constexpr std::array<int, 3> identity = {0, 1, 2};
    if (order.size() != 3) return identity;
    // A position outside the cell would write into the neighbour's colours.
    for (int o : order) {
        if (o < 0 || o > 2) return identity;
    }
    return {order[0], order[1], order[2]};
}

void F87Used::packInto(std::vector<uint8_t>& out, std::span<const uint8_t> head,
                       std::optional<std::span<const int>> lights, std::span<const uint8_t> rgb,
                       size_t length, std::span<const int> order) {
    const size_t h = head.size();
    const size_t total = std::max(length, h + FeatureTable::cellsBytes);
    out.assign(total, 0);
    std::copy(head.begin(), head.end(), out.begin());
    const std::array<int, 3> o = orderOf(order);
    auto put = [&](int n) {
        if (n < 0 || n >= max) return;
        const size_t from = static_cast<size_t>(n) * 3;
        if (from + 3 > rgb.size()) return;
        const size_t cell = h + from;
        for (size_t c = 0; c < 3; ++c) out[cell + static_cast<size_t>(o[c])] = rgb[from + c];
    };
    if (lights) {
        for (int n : *lights) put(n);
    } else {
        for (int n = 0; n < max; ++n) put(n);
    }
}

std::vector<uint8_t> F87Used::pack(std::span<const uint8_t> head,
                                   std::optional<std::span<const int>> lights,
                                   std::span<const uint8_t> rgb, size_t length,
                                   std::span<const int> order) {
    std::vector<uint8_t> out;
    packInto(out, head, lights, rgb, length, order);
    return out;
}

F87Used::Set3 F87Used::unite(std::span<const int64_t> keys, std::span<const int64_t> cal,
                             std::span<const int64_t> extra) {
    std::set<int> all;
    auto add = [&all](std::span<const int64_t> list) {
        const size_t before = all.size();
        for (int64_t n : list) {
            if (n >= 0 && n < max) all.insert(static_cast<int>(n));
        }
        return static_cast<int>(all.size() - before);
    };
    Set3 s;
    s.keys = add(keys);
    s.cal = add(cal);
    s.extra = add(extra);
    s.lights.assign(all.begin(), all.end());
    return s;
}

int F87Used::maxDiff(std::span<const uint8_t> a, std::span<const uint8_t> b) {
    if (a.size() != b.size()) return 255;
    int worst = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        const int d = std::abs(int(a[i]) - int(b[i]));
        if (d > worst) {
            worst = d;
            if (worst > FeatureTable::nearDiff) break;
        }
    }
    return worst;
}

Frame F87Used::colours(std::span<const uint8_t> report, size_t headLength,
                       std::span<const int> order) {
    Frame frame(FeatureTable::cellsBytes, 0);
    const std::array<int, 3> o = orderOf(order);
    for (size_t n = 0; n < static_cast<size_t>(max); ++n) {
        const size_t cell = headLength + n * 3;
        if (cell + 3 > report.size()) break;
        for (size_t c = 0; c < 3; ++c) frame[n * 3 + c] = report[cell + static_cast<size_t>(o[c])];
    }
    return frame;
}

}  // namespace ovik
