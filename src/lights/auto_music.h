#pragma once

#include <optional>
#include <string>

namespace ovik::automusic {

// Where the automatic music switch hears the computer: the shared audio
// meter in the program, a scripted source in tests.
class Sound {
  public:
    virtual ~Sound() = default;
    // Keeps capture running.
    virtual void touch() = 0;
    // Length of the current run of sound, seconds.
    virtual double soundFor() const = 0;
    // Seconds since the last sound; infinite when nothing is heard.
    virtual double quietFor() const = 0;
    // Why nothing can be heard; absent while all is well.
    virtual std::optional<std::string> problem() const = 0;
};

// The program's source: AudioMeter::shared().
Sound& meterSound();

// What one step of the switch sees of the board.
struct Seen {
    bool on = false;                      // the board's "autoMusic"
    bool playing = false;                 // the player plays
    bool overlayOnly = false;             // ... only its key-press overlay
    std::optional<std::string> reactive;  // the playing reactive effect's name
    bool reactiveMusic = false;           // that effect follows music
    bool reactiveScreen = false;          // ... or the screen
    bool barMusic = false;                // the playing bar effect follows music
    double backAfter = 2;                 // quiet seconds before switching back
};

// How long sound must run before the switch.
constexpr double kEnterAfter = 0.5;

enum class Step {
    none,   // nothing to do
    enter,  // switch to the music effect
    back,   // return to the remembered everyday effect
    drop,   // the user took over: forget the everyday effect
};

// One 0.25 s step. `switched`: an everyday effect is remembered; `fxName`:
// the music effect the board switched to. Touches the source only while
// idle and the board could switch.
Step step(bool switched, const std::string& fxName, const Seen& s, Sound& sound);

// The delay's text: whole minutes from 60 s on ("1 分钟"), else whole
// seconds ("2 秒").
std::string backText(double seconds);

// The state line of the music card.
struct State {
    std::string text;
    bool warn = false;  // drawn in orange
};
// musicTitle: the music effect's title; dailyTitle: the everyday effect's.
State state(bool switched, const Seen& s, const Sound& sound, const std::string& musicTitle,
            const std::string& dailyTitle);

}  // namespace ovik::automusic
