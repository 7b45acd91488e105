/*
 * Holds one process-wide layer pointer; the release store pairs with the acquire load, so a reader
 * sees a constructed layer.
 */
#include "player/game_layer.h"

#include <atomic>

#include "platform/threads/frame_path.h"

namespace ovik {

namespace {

std::atomic<GameLayer*> g_layer{nullptr};

}  // namespace

OVIK_FRAME_PATH GameLayer* GameLayer::installed() {
    return g_layer.load(std::memory_order_acquire);
}

void GameLayer::install(GameLayer* layer) {
    g_layer.store(layer, std::memory_order_release);
}

}  // namespace ovik
