#pragma once

#include "boards/frame_link.h"
#include "boards/key_slot.h"

namespace ovik {

// The shared inputs that music, screen and game effects read while they
// render. Players keep them alive by touching them each step and ask whether
// they show anything, so that an idle keyboard is not handed back while music
// plays or a game runs.
//
// Capture and analysis (system audio, screen sampling, the local game client)
// land with the media work. Until then these meters never run: touching them
// starts nothing, and every reading says there is nothing to show.

class AudioMeter {
  public:
    static AudioMeter& shared();
    // Marks the meter as in use; starts capture when it is not running.
    void touch();
    // Sound heard within the last moments.
    bool hearing() const;

  private:
    AudioMeter() = default;
};

class ScreenMeter {
  public:
    static ScreenMeter& shared();
    void touch();
    // The screen picture changed within the last moments.
    bool moving() const;

  private:
    ScreenMeter() = default;
};

class GameLink {
  public:
    static GameLink& shared();
    // Starts the link once; later calls do nothing.
    void start();
    // A game state is there to show.
    bool active() const;
    // Lays the current game layer over the frame; with no game state the
    // frame stays as it is.
    void apply(Frame& frame, const KeySlots& keys) const;

  private:
    GameLink() = default;
};

}  // namespace ovik
