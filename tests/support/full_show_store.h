#pragma once

// Light shows as a user ends up with who imported show files until the
// store was full: shows of ten segments, so that 1,769 of them fill the
// store's 8 MB file (their effects are not on this computer). Shared by the
// tests and the benchmarks of the show panel.
#include <memory>
#include <string>
#include <vector>

#include "light_show/show_def.h"

namespace ovik::testing_support {

// The length of a segment's effect name that makes a show of that size, and
// how many of them the store takes.
inline constexpr size_t kFullStoreSegName = 443;
inline constexpr size_t kFullStoreShows = 1769;

// `n` such shows named `tag` followed by their number, from 0.
inline std::vector<std::shared_ptr<ShowDef>> fullStoreShows(size_t n,
                                                            const std::string& tag = "满-") {
    std::vector<std::shared_ptr<ShowDef>> out;
    out.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        auto d = std::make_shared<ShowDef>();
        d->name = tag + std::to_string(i);
        for (int k = 0; k < 10; ++k) {
            d->segs.push_back({std::to_string(k) + std::string(kFullStoreSegName, 'x'), 10});
        }
        out.push_back(std::move(d));
    }
    return out;
}

}  // namespace ovik::testing_support
