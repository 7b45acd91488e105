#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "effects/reactive_effect.h"

namespace ovik {

// What a cache of a list built from an effect list is keyed on: the effects'
// names in order (effects are known by name everywhere), so another list of
// the same length is never answered with the first list's result.
struct EffectListKey {
    std::vector<std::string> names;

    static EffectListKey of(const std::vector<ReactiveEffect>& list) {
        EffectListKey k;
        k.names.reserve(list.size());
        for (const ReactiveEffect& e : list) k.names.push_back(e.name);
        return k;
    }
    bool matches(const std::vector<ReactiveEffect>& list) const {
        return std::equal(
            names.begin(), names.end(), list.begin(), list.end(),
            [](const std::string& n, const ReactiveEffect& e) { return n == e.name; });
    }
};

}  // namespace ovik
