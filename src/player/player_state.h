#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "boards/frame_link.h"
#include "boards/key_slot.h"
#include "boards/press.h"
#include "boards/transform.h"
#include "effects/effect_clip.h"
#include "effects/reactive_effect.h"
#include "platform/threads/clock.h"
#include "player/bar_effect.h"
#include "player/clip_playback.h"
#include "player/freeze_line.h"
#include "player/key_feed.h"
#include "player/play_request.h"
#include "player/player_hold.h"

namespace ovik {

// What a player's commands change and its step reads, under one lock: what
// plays, the clip's playback, the freeze time line, the hold, the record of
// the last frame sent and the idle pause. The player holds one; the
// read-outs here are copies taken under `lock`, from any thread, and the
// rest is what the player's commands and its step do under that lock, each
// one look at a time.
class PlayerState {
  public:
    explicit PlayerState(const Transform& initial);
    PlayerState(const PlayerState&) = delete;
    PlayerState& operator=(const PlayerState&) = delete;

    bool playing() const;
    bool loading() const;
    bool frozen() const;
    std::shared_ptr<const Effect> current() const;
    std::optional<ReactiveEffect> currentReactive() const;
    std::optional<BarEffect> currentBar() const;
    std::optional<ReactiveEffect> currentOverlay() const;
    Transform currentTransform() const;
    std::optional<std::string> currentName() const;
    Frame lastSent() const;
    std::pair<Frame, double> sentSnapshot() const;
    bool idlePaused() const;
    std::optional<std::string> heldBy() const;
    double speed() const;
    void setSpeed(double v);
    bool overlayOnly() const;
    // Maps captured presses onto the effect time line of a picture that was
    // frozen and resumed. Held slots come back unchanged.
    std::pair<Presses, HeldSlots> virtualSnap(Presses presses, HeldSlots held) const;

    // --- The commands' side: each one look under `lock`.
    // A clip, a key-reactive or ambient effect or a bar effect plays from
    // now, replacing what played (and a freeze).
    void playClip(std::shared_ptr<const Effect> clip, const Transform& t, double now);
    void playReactive(std::shared_ptr<const ReactiveEffect> fx, double now);
    void playBar(std::shared_ptr<const BarEffect> fx, double now);
    void stopPlaying(double now);
    void retransform(const Transform& t);
    void setOverlay(std::shared_ptr<const ReactiveEffect> ov);
    void setOverlayOnly(bool on);
    // True when now frozen, false when resumed, none when nothing plays.
    std::optional<bool> toggleFreeze(double now);
    void beginHold(const std::string& by);
    // The player thread let the keyboard go since the hold began.
    bool holdAcked() const;
    // Ends the hold; the frames withheld during it.
    int64_t endHold();
    // False when the board was already so.
    bool setAway(bool away);

    // --- The step's side: each one look under `lock`.
    // What the step decides from, copied together.
    struct Snap {
        std::shared_ptr<const Effect> effect;
        bool playing = false;
        double speed = 1.0;
        double bright = 1.0;  // the faded brightness
        int64_t frameIndex = 0;
        Transform transform;
        bool framesEmpty = true;
        std::shared_ptr<const ReactiveEffect> reactive;
    };
    // Where a step goes first: the board is held, or away, or free with
    // something wanted on it or nothing. One word, so that the step keeps it
    // in a register.
    enum class Gate : uint8_t { held, away, wanted, unwanted };
    // The rest of a step's first look, into `l`, `s` and `bar`: nothing but
    // `l.overlayOnly` is filled in while the overlay plays alone. `l` holds
    // only words and stands apart from `s`, whose address the step hands on,
    // so that the step keeps those words in registers.
    struct StepLook {
        double now = 0;
        bool overlayOnly = false;
        bool frozen = false;
        bool music = false;
        bool screen = false;
    };
    void stepLook(const platform::Clock& clock, StepLook& l, Snap& s,
                  std::shared_ptr<const BarEffect>& bar) const;
    // Where the step goes and, unless the board is held or away, stepLook(),
    // in one look.
    Gate firstLook(const platform::Clock& clock, StepLook& l, Snap& s,
                   std::shared_ptr<const BarEffect>& bar) const;
    // Whether frozen, the effect time and the overlay, for the overlay alone.
    struct OverlayLook {
        bool frozen = false;
        double t = 0;
        std::shared_ptr<const ReactiveEffect> overlay;
    };
    OverlayLook overlayLook(const platform::Clock& clock) const;
    // The effect time, the presses on its time line and, for an ambient
    // base, the overlay over it.
    struct ReactiveLook {
        double t = 0;
        const Presses* presses = nullptr;
        std::shared_ptr<const ReactiveEffect> overlay;
    };
    ReactiveLook reactiveLook(const platform::Clock& clock, KeyFeed& feed, bool ambient) const;
    double effectTime(const platform::Clock& clock) const;
    // The feed's presses on the effect time line (KeyFeed::onTimeLine).
    const Presses& onTimeLine(KeyFeed& feed) const;
    // Whether the base key effect leaves the overlay without a ramp.
    bool baseNoRamp() const;
    void ackHold();
    // The hold check before a hand-over (PlayerHold::drop); `playing` is read
    // in the same look.
    bool dropHeld(std::optional<std::string>& firstBy, bool& playing);
    bool dropHeld(std::optional<std::string>& firstBy);
    // The record of what was last sent: `frame` is swapped in, and left with
    // the one sent before.
    void recordSent(Frame& frame, const platform::Clock& clock);
    void setIdlePaused();
    // The idle pause ends: the clip's timing starts over.
    void endIdlePause();
    // The clip frame to show for `s` into `frame` (its index into `idx`), and
    // the overlay; false when the clip was replaced or emptied since `s`.
    bool clipFrame(const Snap& s, const platform::Clock& clock, bool frozen, Frame& frame,
                   int64_t& idx, std::shared_ptr<const ReactiveEffect>& ov);
    // ClipPlayback::blendTowards for the clip playing.
    double blendTowards(int64_t idx, const Effect& clip, Frame& next) const;
    // A reading of `s`'s clip is to start (true) unless one is under way.
    bool beginReading(const Snap& s);
    // After starting a reading: whether its frames are there already, and
    // whether the reading of `effect` failed (then it can be started again).
    struct ReadingLook {
        bool framesThere = false;
        bool failed = false;
    };
    ReadingLook readingLook(const std::shared_ptr<const Effect>& effect);
    // Hands a reading's frames over if the clip still plays so; false when
    // the reading found nothing (the player needs no wake).
    bool handOverClip(const std::shared_ptr<const Effect>& clip, const Transform& transform,
                      std::vector<Frame>&& sampled);

  private:
    // One field read or replaced under `lock`: the whole of most read-outs.
    template <class T>
    T guarded(const T& field) const {
        std::lock_guard g(lock);
        return field;
    }
    template <class T>
    void setGuarded(T& field, std::type_identity_t<T> value) {
        std::lock_guard g(lock);
        field = std::move(value);
    }
    void unfreezeLocked(double now);  // `lock` is held
    void stepLookLocked(const platform::Clock& clock, StepLook& l, Snap& s,
                        std::shared_ptr<const BarEffect>& bar) const;  // the same
    // What a key-reactive, ambient or bar effect that starts to play does
    // first, whichever it is: what played goes (a clip's frames with it), a
    // freeze ends, and the player plays. `lock` is held.
    void playRenderedLocked(double now);

    // Never held across a send, a wait or any device I/O, nor together with
    // the look's lock.
    mutable std::mutex lock;  // guards every field below
    PlayRequest play_;
    ClipPlayback clip_;
    FreezeLine freeze_;
    PlayerHold hold_;
    Frame _lastSent;  // what was last sent (the preview, the mouse follower, the state file)
    double lastSentAt = 0;
    bool _idlePaused = false;  // sending paused for an idle keyboard
    bool away_ = false;        // the last look at the devices found the board gone
};

// The step's looks, taken on every frame: defined here so that the step's
// own code takes them in line.

inline PlayerState::Gate PlayerState::firstLook(const platform::Clock& clock, StepLook& l,
                                                Snap& s,
                                                std::shared_ptr<const BarEffect>& bar) const {
    std::lock_guard g(lock);
    if (hold_.by.has_value()) return Gate::held;
    if (away_) return Gate::away;
    stepLookLocked(clock, l, s, bar);
    return play_.playing || play_.overlayOnly ? Gate::wanted : Gate::unwanted;
}

inline void PlayerState::stepLook(const platform::Clock& clock, StepLook& l, Snap& s,
                                  std::shared_ptr<const BarEffect>& bar) const {
    std::lock_guard g(lock);
    stepLookLocked(clock, l, s, bar);
}

inline void PlayerState::stepLookLocked(const platform::Clock& clock, StepLook& l, Snap& s,
                                        std::shared_ptr<const BarEffect>& bar) const {
    l.overlayOnly = play_.overlayOnly;
    if (!l.overlayOnly) {
        l.now = clock.now();
        s.effect = play_.effect;
        s.playing = play_.playing;
        s.speed = play_.speed;
        s.frameIndex = clip_.index;
        s.transform = play_.transform;
        s.framesEmpty = clip_.frames.empty();
        s.reactive = play_.reactive;
        l.frozen = freeze_.frozen() && play_.playing;
        l.music = (play_.reactive && play_.reactive->music) || (play_.bar && play_.bar->music);
        l.screen = play_.reactive && play_.reactive->screen;
        bar = play_.bar;
    }
}

inline PlayerState::ReactiveLook PlayerState::reactiveLook(const platform::Clock& clock,
                                                           KeyFeed& feed, bool ambient) const {
    ReactiveLook l;
    std::lock_guard g(lock);
    l.t = freeze_.effectTime(clock.now());
    l.presses = &feed.onTimeLine(freeze_);
    // Only ambient effects take the overlay: a key-reactive base is
    // already the key layer.
    if (ambient) l.overlay = play_.overlay;
    return l;
}

inline double PlayerState::effectTime(const platform::Clock& clock) const {
    std::lock_guard g(lock);
    return freeze_.effectTime(clock.now());
}

inline const Presses& PlayerState::onTimeLine(KeyFeed& feed) const {
    std::lock_guard g(lock);
    return feed.onTimeLine(freeze_);
}

inline bool PlayerState::dropHeld(std::optional<std::string>& firstBy, bool& playing) {
    std::lock_guard g(lock);
    const bool held = hold_.drop(firstBy);
    playing = play_.playing;
    return held;
}

inline void PlayerState::recordSent(Frame& frame, const platform::Clock& clock) {
    std::lock_guard g(lock);
    _lastSent.swap(frame);
    lastSentAt = clock.now();
}

}  // namespace ovik
