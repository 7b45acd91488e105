#pragma once

#include <span>

#include "boards/frame_link.h"
#include "boards/key_slot.h"
#include "effects/music.h"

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
    // The music frame for a renderer at render time t. Only a board's
    // player thread gets the meter's own frame (the silent one while capture
    // is not running); any other thread - previews, thumbnails, exports -
    // gets the demo frame for t, so it moves in time and never depends on
    // what the computer plays.
    Music read(double t) const;
    // The synthetic frame for t (demoMusic).
    static Music demo(double t);
    // Copies the current band levels (0..1, low to high) into the first
    // entries of `bands` and returns the overall level; while capture is not
    // running, every entry becomes 0 and so does the result. The span's
    // length is the caller's.
    double peek(std::span<double> bands) const;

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
