#pragma once

#include <mutex>

namespace ovik {

// Game load reduction: while a full-screen game runs, players and links slow
// down. Shared by every board; no instances.
//
// The 2 s poll that decides it (game link, full-screen window, the process's
// CPU share) lands with the game-load work; until then the reduction is never
// in force.
class GameEco {
  public:
    GameEco() = delete;

    // Starts the poll timer once; every player calls it when built.
    static void start();
    // True while load reduction is in force.
    static bool active();

  private:
    static std::mutex& lk();  // guards active_
    static bool active_;
};

}  // namespace ovik
