#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "boards/key_slot.h"

namespace ovik {

// What render code on this thread knows about the board it renders for. A
// player thread sets it once before it renders; so do other threads that
// render for a board (previews, editors). Each thread has its own.
namespace RenderContext {

// The prefix under which effect options of this thread's board are read
// ("ovik.optP"); std::nullopt clears it.
void setOptPrefix(std::optional<std::string> prefix);
const std::optional<std::string>& optPrefix();

// The key list this thread renders frame after frame: its player's board's.
// Looks that walk every key on every frame keep a compact copy of what they
// read of it, and use that copy only for this very list. Whoever sets it
// keeps the list alive and unchanged while it is set (a board's keys never
// change); nullptr clears it. Each call counts as a new list, so a list set
// again after a change is read afresh.
void setLayout(const KeySlots* keys);
const KeySlots* layout();
// Moves on with every setLayout(): a copy made for an older setting is stale.
uint64_t layoutGeneration();
// layoutDigest(keys): for this thread's layout worked out once per
// setLayout(), for any other list anew. Caches keyed by the digest then cost
// a frame no walk over the whole key records.
uint64_t digestOf(const KeySlots& keys);
// Each key's LED slot in key order, when `keys` is this thread's layout
// (made once per setLayout()); nullptr for any other list.
const std::vector<int64_t>* layoutSlots(const KeySlots& keys);

}  // namespace RenderContext

}  // namespace ovik
