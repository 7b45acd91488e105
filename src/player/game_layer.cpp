#include "player/game_layer.h"

#include <atomic>

namespace ovik {

namespace {

std::atomic<GameLayer*> g_layer{nullptr};

}  // namespace

GameLayer* GameLayer::installed() {
    return g_layer.load(std::memory_order_acquire);
}

void GameLayer::install(GameLayer* layer) {
    g_layer.store(layer, std::memory_order_release);
}

}  // namespace ovik
