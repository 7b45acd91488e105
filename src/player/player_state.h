#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "boards/frame_link.h"
#include "boards/key_slot.h"
#include "boards/press.h"
#include "boards/transform.h"
#include "effects/effect_clip.h"
#include "effects/reactive_effect.h"
#include "player/bar_effect.h"
#include "player/clip_playback.h"
#include "player/freeze_line.h"
#include "player/play_request.h"
#include "player/player_hold.h"

namespace ovik {

// What a player's commands change and its step reads, under one lock: what
// plays, the clip's playback, the freeze time line, the hold, the record of
// the last frame sent and the idle pause. The player is one (it derives from
// this); the read-outs here are copies taken under `lock`, from any thread.
class PlayerState {
  public:
    PlayerState() = default;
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

  protected:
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

}  // namespace ovik
