#pragma once

#include <cstddef>
#include <tuple>

#include "boards/key_slot.h"

namespace ovik {

// What tells one key layout from another for the per-layout caches: the number
// of keys and the first (and, where asked, the last) key rectangle. Two lists
// that agree on these share one cache entry. Comparing these fields, rather
// than a text made of them, keeps the per-frame lookups free of allocation.
struct LayoutKey {
    size_t count = 0;
    Rect first;
    Rect last;

    static LayoutKey of(const KeySlots& keys, bool withLast) {
        LayoutKey k;
        k.count = keys.size();
        if (!keys.empty()) {
            k.first = keys.front().rect;
            if (withLast) k.last = keys.back().rect;
        }
        return k;
    }

    bool operator<(const LayoutKey& o) const {
        return std::tie(count, first.x, first.y, first.w, first.h, last.x, last.y, last.w, last.h) <
               std::tie(o.count, o.first.x, o.first.y, o.first.w, o.first.h, o.last.x, o.last.y,
                        o.last.w, o.last.h);
    }
    bool operator==(const LayoutKey&) const = default;
};

}  // namespace ovik
