#pragma once

#include <cstdint>

#include "boards/key_slot.h"

namespace ovik {

// A digest of a whole key layout: every key's rectangle, usage and LED slot,
// in key order. Layouts that agree on their key count and their first and
// last key but differ anywhere in between get different digests, so caches
// built per layout (effect maps, grids, stages) never hand one layout
// another's. Word by word rather than byte by byte, and without allocation:
// effects take it on every frame.
uint64_t layoutDigest(const KeySlots& keys);

}  // namespace ovik
