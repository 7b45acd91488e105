#include "effects/press_order.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace ovik {

std::span<const Press> pressesInTimeOrder(const Presses& presses) {
    auto byTime = [](const Press& a, const Press& b) { return a.t < b.t; };
    if (std::is_sorted(presses.begin(), presses.end(), byTime)) return presses;
    thread_local std::vector<Press> scratch = [] {
        std::vector<Press> v;
        v.reserve(256);  // far more than four seconds of typing
        return v;
    }();
    scratch.assign(presses.begin(), presses.end());
    // Insertion sort: stable, in place, and the list is short and nearly
    // sorted.
    for (size_t i = 1; i < scratch.size(); ++i) {
        for (size_t j = i; j > 0 && scratch[j].t < scratch[j - 1].t; --j) {
            std::swap(scratch[j], scratch[j - 1]);
        }
    }
    return scratch;
}

}  // namespace ovik
