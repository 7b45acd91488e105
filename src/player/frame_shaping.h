#pragma once

#include <atomic>
#include <limits>
#include <mutex>
#include <optional>

#include "boards/frame_link.h"
#include "boards/key_slot.h"
#include "effects/reactive_effect.h"
#include "player/key_ramp.h"

// The shaping a player gives every frame it renders, before the overlay and
// the read-outs: key ramps, the music background, brightness (with its smooth
// fade) and saturation. The routines work in place on the player thread's own
// copy of the frame; what they need of the player's fields comes in as small
// structs the player fills under its lock, so each step can also run alone.
namespace ovik::shaping {

// Length of a brightness fade, in seconds.
constexpr double kFadeTime = 0.6;

// A player's brightness: the target and the fade towards it (the player's
// LookState keeps one).
struct BrightnessFade {
    double bright = 1.0;    // the target; 1 leaves frames as they are
    double fadeFrom = 1.0;  // brightness when the current fade began
    double fadeT0 = 0;      // wall time the fade began; 0 means none

    // The brightness shown at `now`: eased from fadeFrom to bright over
    // kFadeTime (smoothstep), or the target outside the fade.
    double at(double now) const;
    // Starts a fade to `target` from wherever the running one has got to.
    void fadeTo(double target, double now);
    // The brightness setter: the new value applies at once, ending any fade.
    void set(double value);
    // A fade is in progress (the player paces still pictures faster then).
    bool running(double now) const { return now - fadeT0 < kFadeTime; }
};

// The saturation shared by every player ("lights.saturation", 0..1, default
// 1), loaded from the user defaults on first use and written back on change.
class SaturationSetting {
  public:
    static constexpr const char* kKey = "lights.saturation";

    static SaturationSetting& shared();

    double get();
    // Limited to 0..1; not-a-number becomes 1.
    void set(double value);

  private:
    std::mutex satLock_;  // serialises the first read; taken alone, never under a player lock
    // Every player reads it every frame; not a number until first read.
    std::atomic<double> sat_{std::numeric_limits<double>::quiet_NaN()};
    // The settings store sat_ was loaded from (platform::settingsInstalls()):
    // loaded once per store, so a store installed later is read again.
    std::atomic<uint64_t> store_{0};
};

// Player fields that choose the look and the music background, copied under
// the look's lock (PlayerLook::baseFields).
struct LookFields {
    std::optional<double> satOverride;  // LookState::satOverride
    bool musFollow = true;              // MusicLook::follow
    double musBright = 1.0;             // MusicLook::bright
    double musSat = 1.0;                // MusicLook::sat
    bool autoMusic = false;             // MusicLook::autoChose
    std::optional<Rgb> baseBg;          // MusicLook::baseBg, device units 0..255
    std::optional<Rgb> autoBg;          // MusicLook::autoBg, device units 0..255
};

// Key ramp settings (PlayerLook keeps one under its `lookLock_`).
struct RampFields {
    bool on = false;
    double rise = 0;  // seconds for a full 0 -> 255 swing
    double fall = 0;  // seconds for a full 255 -> 0 swing
};

struct Look {
    double brightness = 1.0;
    double saturation = 1.0;
};

// The player's own saturation: its override, else the global one.
double baseSat(const LookFields& f, double globalSat);

// The look of the base layer: an effect the automatic music mode chose takes
// the music look unless that follows the base look.
Look baseLook(const LookFields& f, double brightness, bool music, double globalSat);

// The music background colour: none when `on` is false, else the automatic
// mode's colour while it chose the effect, else the user's.
std::optional<Rgb> musicBg(bool on, const LookFields& f);

// Scales each pixel by `factor`, but never past the point where its strongest
// channel reaches 255, so the hue holds. Black stays black.
void applyBrightness(Frame& frame, double factor);

// Moves each pixel away from (factor > 1) or towards (factor < 1) its grey of
// the same luma. 0 gives grey.
void applySaturation(Frame& frame, double factor);

// Fills dark keys with `color` (device units): a black key takes all of it, a
// key fades out of it until half brightness, brighter keys keep their own
// colour. With `keys`, only their slots (each once); else every whole pixel.
void applyMusicBg(Frame& frame, const Rgb& color, const KeySlots* keys);

// Effects whose frames never get the key ramp.
bool noRamp(const ReactiveEffect* effect);

// Brightness, then saturation (skipped on single-colour boards); steps within
// 0.001 of 1 are skipped.
void look(Frame& frame, double brightness, double saturation, bool mono);
inline void look(Frame& frame, const Look& l, bool mono) {
    look(frame, l.brightness, l.saturation, mono);
}

// The key ramp and music background of a rendered key-reactive or ambient
// effect, in the player's order. `dimBase` is whether the effect leaves keys
// dark (it allows the background for effects that are not music effects);
// `keys` are the board's keys. The player keeps a frozen picture after this,
// and applies the look on every step.
void rampAndBackground(Frame& frame, const ReactiveEffect& effect, const RampFields& ramp,
                       KeyRamp& state, double t, const LookFields& f, bool dimBase,
                       const KeySlots& keys);

}  // namespace ovik::shaping
