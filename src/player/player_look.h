#pragma once

#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>

#include "boards/frame_link.h"
#include "player/frame_shaping.h"
#include "player/level_readout.h"
#include "player/look_state.h"
#include "player/music_look.h"
#include "player/overlay.h"
#include "player/overlay_style.h"

namespace ovik {

namespace platform {
class Clock;
}  // namespace platform

struct Board;

// The settings a player's frames are shaped by: brightness and its fade,
// saturation, the music look and background, key ramps, the overlay's styling
// and the read-out requests. The player holds one, so the program sets them
// as `player->look().setBrightness(v)`.
//
// Each getter and setter takes `lookLock_` for its field only and returns,
// from any thread; the player thread copies what a frame needs through the
// step's read-outs, also under that lock alone. The lock is never held
// together with another, nor across anything that waits.
class PlayerLook {
  public:
    PlayerLook(const Board& board, platform::Clock& clock);
    PlayerLook(const PlayerLook&) = delete;
    PlayerLook& operator=(const PlayerLook&) = delete;

    // The target brightness (not the faded value). Setting it ends any fade
    // at once; a negative value counts as 0.
    double brightness() const;
    void setBrightness(double v);
    // Fades from the brightness now shown to `target` over 0.6 s.
    void fadeBrightness(double target);
    // The saturation of every player (0..1, "lights.saturation").
    static double saturation();
    static void setSaturation(double v);
    // This player's own saturation, used instead of the shared one.
    std::optional<double> satOverride() const;
    void setSatOverride(std::optional<double> v);
    // The override, else the shared saturation.
    double baseSat() const;
    // The look of effects the automatic music mode chose, unless it follows
    // the base look.
    bool musFollow() const;
    void setMusFollow(bool on);
    double musBright() const;
    void setMusBright(double v);
    double musSat() const;
    void setMusSat(double v);
    bool autoMusic() const;
    void setAutoMusic(bool on);
    // Music background colours in device units (components limited to 0..255):
    // the user's, and the one used while the automatic music mode chose.
    std::optional<Rgb> baseBg() const;
    void setBaseBg(std::optional<Rgb> c);
    std::optional<Rgb> autoBg() const;
    void setAutoBg(std::optional<Rgb> c);
    // None when `on` is false; else the automatic colour while the automatic
    // music mode chose the effect, else the user's.
    std::optional<Rgb> musicBg(bool on) const;
    // Per-key ramps of key effects and the overlay: seconds for a full swing.
    double keyRise() const;
    void setKeyRise(double v);
    double keyFall() const;
    void setKeyFall(double v);
    bool keyRampOn() const;
    void setKeyRampOn(bool on);

    // Overlay styling and its solo gate.
    double overlaySpeed() const;
    void setOverlaySpeed(double v);
    // Gain of an overlay that does not follow the base look (negative counts as 0).
    double overlayGain() const;
    void setOverlayGain(double v);
    bool ovFollow() const;
    void setOvFollow(bool on);
    double ovSat() const;
    void setOvSat(double v);
    // One colour for the whole overlay, components 0..1 (limited).
    std::optional<Rgb> overlayColor() const;
    void setOverlayColor(std::optional<Rgb> c);
    bool ovExclusive() const;
    void setOvExclusive(bool on);

    // The read-out on the number row: the brightness, or another level
    // (0..1). Nothing happens while read-outs are switched off.
    void showBrightOSD();
    void showLevelOSD(double level);

    // Clip frames blend towards the next one ("lights.smooth", default on).
    static bool smooth();
    static void setSmooth(bool on);

    // --- What the step reads, each a copy taken under `lookLock_`.
    double fadedAt(double now) const;
    // The look and the key ramps of the base, in one look.
    shaping::LookFields baseFields(shaping::RampFields& ramps) const;
    // The overlay's styling; `baseNoRamp` is not the look's and stays false.
    shaping::OverlayFields overlayFields() const;
    bool soloExclusive() const;
    // A bar effect's look: its music background (none unless `music`), and
    // when the read-out was asked for.
    std::optional<Rgb> barLook(bool music, double& osdAt) const;
    // Whether a fade runs or the read-out shows at `now` (the still-picture pacing).
    bool lookBusy(double now) const;
    // The target brightness and the read-out, for shipping.
    void readoutInto(shaping::ReadoutInput& in) const;

  private:
    template <class T>
    T guarded(const T& field) const {
        std::lock_guard g(lookLock_);
        return field;
    }
    template <class T>
    void setGuarded(T& field, std::type_identity_t<T> value) {
        std::lock_guard g(lookLock_);
        field = std::move(value);
    }

    const Board& lookBoard_;       // C: the strips follow its brightness
    platform::Clock& lookClock_;   // C
    mutable std::mutex lookLock_;  // guards look_, ovStyle_, music_ and keyRamp_
    LookState look_;
    OverlayStyle ovStyle_;
    MusicLook music_;
    shaping::RampFields keyRamp_;  // per-key ramps of key effects and the overlay
};

}  // namespace ovik
