/*
 * Groups an effect catalogue by family word and puts each group in browsing order. variantMapOf()
 * looks up each effect's palette position, sorts pointers to the effects, and only then copies the
 * effects into the result. variants() does this once for the ambient catalogue and afterwards
 * answers from that static map.
 */
#include "effects/effect_variants.h"

#include <algorithm>
#include <unordered_map>

#include "effects/effect_families.h"
#include "effects/palettes.h"

namespace ovik {

std::map<std::string, std::vector<ReactiveEffect>, std::less<>> variantMapOf(
    const std::vector<ReactiveEffect>& catalogue) {
    std::unordered_map<std::string, int> position;
    for (size_t i = 0; i < palettes().size(); ++i) {
        position.emplace(palettes()[i].name, static_cast<int>(i));
    }

    struct Member {
        int order;
        const ReactiveEffect* effect;
    };
    std::map<std::string, std::vector<Member>, std::less<>> groups;
    for (const ReactiveEffect& e : catalogue) {
        const std::optional<Family> f = family(e.name);
        if (!f) continue;
        const auto at = position.find(f->palette);
        // Unknown palette parts share order -1, so they sort before position 0, and the stable
        // sort keeps them in catalogue order. The pointer refers into `catalogue`, so it is good
        // only during this call.
        groups[f->prefix].push_back({at == position.end() ? -1 : at->second, &e});
    }

    std::map<std::string, std::vector<ReactiveEffect>, std::less<>> out;
    for (auto& [prefix, members] : groups) {
        std::stable_sort(members.begin(), members.end(),
                         [](const Member& a, const Member& b) { return a.order < b.order; });
        std::vector<ReactiveEffect>& list = out[prefix];
        list.reserve(members.size());
        for (const Member& m : members) list.push_back(*m.effect);
    }
    return out;
}

const std::vector<ReactiveEffect>& variants(std::string_view prefix) {
    static const auto variantMap = variantMapOf(ReactiveEffect::ambientAll());
    static const std::vector<ReactiveEffect> none;
    const auto it = variantMap.find(prefix);
    // The result is a reference, so an unknown prefix needs the static empty list rather than a
    // temporary.
    return it == variantMap.end() ? none : it->second;
}

}  // namespace ovik
