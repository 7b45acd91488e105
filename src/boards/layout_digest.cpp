/*
 * Folds the key count, then six words per key, into one running 64-bit value.
 */
#include "boards/layout_digest.h"

#include <bit>

namespace ovik {

uint64_t layoutDigest(const KeySlots& keys) {
    uint64_t digest = 14695981039346656037ULL;
    auto mix = [&digest](uint64_t v) {
        // All three steps are reversible for a given v, so layouts differing in one word never
        // collide.
        digest ^= v;
        digest *= 1099511628211ULL;
        digest ^= digest >> 29;
    };
    mix(static_cast<uint64_t>(keys.size()));
    for (const KeySlot& k : keys) {
        for (const double v : {k.rect.x, k.rect.y, k.rect.w, k.rect.h}) {
            mix(std::bit_cast<uint64_t>(v));
        }
        mix(static_cast<uint64_t>(k.code));
        mix(static_cast<uint64_t>(k.slot));
    }
    return digest;
}

}  // namespace ovik
