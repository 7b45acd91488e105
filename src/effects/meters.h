#pragma once

#include <mutex>
#include <optional>
#include <span>
#include <string>

#include "boards/frame_link.h"
#include "boards/key_slot.h"
#include "effects/music.h"
#include "effects/rgb.h"
#include "effects/screen_frame.h"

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

// What the main display shows, as a small colour grid for the screen looks.
// Nothing captures the display in this build, so the meter stays idle: every
// reader gets the demo picture, and once a renderer has asked for the screen
// the meter says, in the text the lights page shows, that it cannot record it.
class ScreenMeter {
  public:
    static ScreenMeter& shared();
    // Marks the meter as wanted now.
    void touch();
    // The screen picture changed within the last moments; never while the
    // screen is not captured.
    bool moving() const;
    // The picture for a renderer at time t: while nothing is captured, the
    // demo picture for t, so looks still move in previews and on keyboards.
    ScreenFrame read(double t) const;
    // The grid of read(t) (gw, gh, px) written into `out`, reusing its
    // storage, for renderers that ask on every frame; out.main is left as it
    // is, since the screen looks work out the main colour of the region they
    // cut themselves.
    void readCells(double t, ScreenFrame& out) const;
    // Why the screen cannot be followed, for the user; absent while nothing
    // is wrong (or nothing has asked for the screen yet).
    std::optional<std::string> problem() const;

    // The synthetic picture at time t (screenDemo).
    static ScreenFrame demo(double t);
    // The main colour of a grid's values (screenMainColor).
    static Rgb mainColor(std::span<const float> px);

  private:
    ScreenMeter() = default;

    mutable std::mutex lock_;  // guards problem_
    std::optional<std::string> problem_;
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
