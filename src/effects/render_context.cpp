/*
 * Keeps, per thread, the option prefix and key list of the board being rendered, and caches a
 * digest and slot list of those keys. setLayout() advances a generation counter; digestOf() and
 * layoutSlots() rebuild when their copy belongs to another generation. The list is recognised by
 * address, so an equal copy elsewhere misses the caches.
 */
#include "effects/render_context.h"

#include <utility>

#include "boards/layout_digest.h"
#include "platform/threads/frame_path.h"

namespace ovik::RenderContext {

namespace {
thread_local std::optional<std::string> threadOptPrefix;
thread_local const KeySlots* threadLayout = nullptr;
thread_local uint64_t threadLayoutGen = 0;
}  // namespace

void setOptPrefix(std::optional<std::string> prefix) {
    threadOptPrefix = std::move(prefix);
}

const std::optional<std::string>& optPrefix() {
    return threadOptPrefix;
}

void setLayout(const KeySlots* keys) {
    threadLayout = keys;
    ++threadLayoutGen;
}

OVIK_FRAME_PATH const KeySlots* layout() {
    return threadLayout;
}

OVIK_FRAME_PATH uint64_t layoutGeneration() {
    return threadLayoutGen;
}

OVIK_FRAME_PATH uint64_t digestOf(const KeySlots& keys) {
    if (&keys != threadLayout) return layoutDigest(keys);
    thread_local uint64_t digest = 0;
    // 0 forces the first build: passing the address test means setLayout() has run, so the
    // generation has moved past it.
    thread_local uint64_t madeFor = 0;
    if (madeFor != threadLayoutGen) {
        digest = layoutDigest(keys);
        madeFor = threadLayoutGen;
    }
    return digest;
}

OVIK_FRAME_PATH const std::vector<int64_t>* layoutSlots(const KeySlots& keys) {
    if (&keys != threadLayout) return nullptr;
    thread_local std::vector<int64_t> slots;
    thread_local uint64_t madeFor = 0;
    if (madeFor != threadLayoutGen) {
        slots.clear();
        for (const KeySlot& k : keys) slots.push_back(k.slot);
        madeFor = threadLayoutGen;
    }
    return &slots;
}

}  // namespace ovik::RenderContext
