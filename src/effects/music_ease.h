#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "boards/key_slot.h"
#include "effects/music.h"

namespace ovik {

// The smoothing between the analysed audio and what music looks show. Raw
// analyser values jump from frame to frame; these engines turn them into
// motion. They run on the boards' player threads and keep their state per
// board (the board the calling thread renders for, RenderContext::board()),
// so one shared engine serves every keyboard independently. A call from a
// thread that renders for no board - previews, thumbnails, exports, the main
// thread - gets the unsmoothed value and leaves no state behind, so it can
// never disturb a keyboard.
//
// All three share one easing step: the elapsed time is limited to 0..0.1 s,
// the time constant is the rise time when the value goes up and the fall
// time when it goes down, and the value moves 1 - e^(-dt / tau) of the way
// to its target.

// A pair of rise and fall time constants, seconds.
struct EaseTimes {
    double rise = 0;
    double fall = 0;
};

// The user's smoothing of whole music frames, which every music look passes
// its frame through before it draws.
class MusicEase {
  public:
    // The smoothing strength, 0 (off, the default) to 1. Loaded on first
    // use from "OVIK_MUSIC_EASE" when that holds a number, else from the
    // setting "lights.musicEase", each limited to at most 1.
    static double strength();
    // Sets the strength (as given) and stores it in "lights.musicEase".
    static void setStrength(double s);
    // What strength() starts from, read afresh from the environment and the
    // settings.
    static double initialStrength();

    // The frame smoothed for this thread's board at render time t: bands,
    // peaks, history, a flowing history (flowHist), level, bass and treble
    // eased towards the new values, beat ages shortened so that beat pulses
    // fade sooner. Unchanged off a player thread or with strength at most
    // 0.01 (which also forgets the board's state). A gap of more than 0.5 s
    // starts the board over from this frame.
    static Music apply(const Music& music, double t);
};

// A spectrum reader with its own rise and fall: the smoothed band level at a
// position, optionally blended with the 24 fine columns by the tune's column
// mix. Off a player thread it reads the frame directly.
class EasedBands {
  public:
    EasedBands(double rise, double fall, std::optional<EaseTimes> fast, bool cols)
        : rise(rise), fall(fall), fast(fast), cols(cols) {}

    // The smoothed level at x (0 = lowest frequency, 1 = highest) at render
    // time t.
    double band(const Music& music, double t, double x);

    const double rise;
    const double fall;
    const std::optional<EaseTimes> fast;  // faster times the owner may use; band() does not
    const bool cols;

  private:
    struct Entry {
        double last = 0;
        std::array<double, Music::bandN> v{};
        std::array<double, Music::colN> vc{};
    };
    std::mutex lock_;  // guards st_
    std::map<std::string, Entry, std::less<>> st_;
};

// A smoothed level per key and board.
class KeyFade {
  public:
    explicit KeyFade(double rise, double fall, std::optional<EaseTimes> fast = std::nullopt)
        : rise(rise), fall(fall), fast(fast) {}

    // The key's level eased towards target at render time t. The first call
    // for a key, and every call off a player thread, gives the target; a
    // second call at the same t gives the stored level unchanged. Keys are
    // told apart by slot and rectangle, so two keys sharing a slot keep
    // their own levels.
    double value(double t, const KeySlot& key, double target);

    const double rise;
    const double fall;
    const std::optional<EaseTimes> fast;  // faster times the owner may use; value() does not

  private:
    struct Level {
        double t = 0;
        double b = 0;
    };
    std::mutex lock_;  // guards v_
    std::map<std::string, std::map<int64_t, Level>, std::less<>> v_;
};

// The engines of the neon spectrum looks; the flowing-colour variant has its
// own pair so the two looks never share state.
EasedBands& neonEase();
EasedBands& neonEase2();
KeyFade& neonFade();
KeyFade& neonFade2();

}  // namespace ovik
