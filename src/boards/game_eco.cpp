#include "boards/game_eco.h"

namespace ovik {

bool GameEco::active_ = false;

std::mutex& GameEco::lk() {
    static std::mutex m;
    return m;
}

void GameEco::start() {
    // The poll timer comes with the game-load work.
}

bool GameEco::active() {
    std::lock_guard g(lk());
    return active_;
}

}  // namespace ovik
