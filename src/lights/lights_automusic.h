#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "effects/effect_clip.h"
#include "effects/reactive_effect.h"
#include "player/bar_effect.h"

class QTimer;

namespace ovik {

namespace automusic {
class Sound;
}
class Lights;

// One board's automatic music switch: while sound plays it moves the board
// to its music effect, remembering the everyday effect, and back after the
// quiet time. Its 0.25 s step runs only while it could switch. Main thread.
class AutoMusicSwitch {
  public:
    explicit AutoMusicSwitch(Lights& lights);
    ~AutoMusicSwitch();
    AutoMusicSwitch(const AutoMusicSwitch&) = delete;
    AutoMusicSwitch& operator=(const AutoMusicSwitch&) = delete;

    // The everyday effect remembered while the board plays music on its
    // own. Setting it also tells the player.
    using Daily = std::variant<ReactiveEffect, std::shared_ptr<const Effect>, BarEffect>;
    const std::optional<Daily>& autoDaily() const { return autoDaily_; }
    void setAutoDaily(std::optional<Daily> d);
    std::string autoFxName;
    std::string autoDailyTitle;
    double autoSwitchedAt = 0;  // seconds since 1970
    double autoBackAt = 0;
    // The board's "autoMusic", "autoMusicBack" (default 2 s) and the music
    // effect of "autoMusicFx" resolved against the effect list.
    bool autoMusicOn() const;
    double autoMusicBack() const;
    std::optional<ReactiveEffect> autoMusicFx() const;
    static constexpr double kAutoBackChoices[] = {1, 2, 3, 5, 10, 30};
    // The 0.25 s step: switches to the music effect while sound plays and
    // back to the everyday effect after the quiet time.
    void autoTick();
    // Whether the step's timer runs: only while the board is present and
    // could switch (it has switched, or the switch is on and something
    // plays). It starts when that becomes true (the board arrives, an effect
    // starts, the switch is turned on) and stops at the first step after it
    // no longer holds, or at once when the board goes.
    bool autoTicking() const;
    // Starts or stops the step's timer (see autoTicking).
    void updateAutoTimer();
    void enterAuto();
    void autoBack(const Daily& daily);
    // The music card's state line: text, and whether it is a warning.
    std::pair<std::string, bool> autoState() const;

  private:
    bool autoTickWanted() const;
    automusic::Sound& sound() const;

    std::optional<Daily> autoDaily_;
    std::unique_ptr<QTimer> autoTimer_;
    Lights& lights_;
};

}  // namespace ovik
