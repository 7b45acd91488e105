#pragma once

#include "boards/frame_link.h"
#include "boards/key_slot.h"

namespace ovik {

// The layer a running game (or a demo match) paints over every frame a player
// ships. The game link that draws it lives above the players; the program
// installs it at start, and a player without one draws no game layer.
class GameLayer {
  public:
    virtual ~GameLayer() = default;

    // Begins following the game; called by every player made, repeats are
    // harmless.
    virtual void start() = 0;
    // Something is drawn now. Any thread.
    virtual bool active() const = 0;
    // Paints the layer into the frame in place; nothing when nothing is drawn
    // now. Player threads.
    virtual void apply(Frame& frame, const KeySlots& keys) const = 0;

    // The layer players draw; null until installed. The installed layer must
    // live as long as the process.
    static GameLayer* installed();
    static void install(GameLayer* layer);
};

}  // namespace ovik
