#include "boards/shared_keys.h"

#include <functional>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

namespace ovik {

namespace {

size_t hashOf(const KeySlots& keys) {
    // The slots, usages and places tell layouts apart; the names seldom add
    // anything, and equal lists compare whole anyway.
    size_t h = keys.size();
    const auto mix = [&h](size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
    for (const KeySlot& k : keys) {
        mix(std::hash<int64_t>{}(k.slot));
        mix(std::hash<int64_t>{}(k.code));
        mix(std::hash<double>{}(k.rect.x));
        mix(std::hash<double>{}(k.rect.y));
    }
    return h;
}

struct Kept {
    // Guards `lists`.
    std::mutex mu;
    // The lists handed out, by hash; a list nobody holds any more is let go.
    std::unordered_multimap<size_t, std::weak_ptr<const KeySlots>> lists;
};

Kept& kept() {
    // Never destroyed: boards held by statics may be let go after it.
    static Kept* const k = new Kept();
    return *k;
}

std::shared_ptr<const KeySlots> emptyList() {
    static const auto* const e = new std::shared_ptr<const KeySlots>(std::make_shared<const KeySlots>());
    return *e;
}

}  // namespace

SharedKeys::SharedKeys() : keys_(emptyList()) {}

SharedKeys::SharedKeys(KeySlots keys) {
    if (keys.empty()) {
        keys_ = emptyList();
        return;
    }
    const size_t h = hashOf(keys);
    Kept& k = kept();
    std::lock_guard lock(k.mu);
    auto [first, last] = k.lists.equal_range(h);
    for (auto it = first; it != last;) {
        if (auto held = it->second.lock()) {
            if (*held == keys) {
                keys_ = std::move(held);
                return;
            }
            ++it;
        } else {
            it = k.lists.erase(it);
        }
    }
    keys.shrink_to_fit();
    keys_ = std::make_shared<const KeySlots>(std::move(keys));
    k.lists.emplace(h, keys_);
}

}  // namespace ovik
