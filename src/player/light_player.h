#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "boards/board.h"
#include "boards/frame_link.h"
#include "boards/key_listener.h"
#include "boards/keymap_layer_hint.h"
#include "boards/press.h"
#include "boards/transform.h"
#include "effects/effect_clip.h"
#include "effects/reactive_effect.h"
#include "player/bar_effect.h"
#include "player/boot_anim.h"
#include "player/clip_playback.h"
#include "player/eco_pacer.h"
#include "player/frame_pacer.h"
#include "player/frame_shaping.h"
#include "player/freeze_line.h"
#include "player/key_feed.h"
#include "player/key_ramp.h"
#include "player/latency_stats.h"
#include "player/layer_hint.h"
#include "player/lazy_link.h"
#include "player/level_readout.h"
#include "player/ov_solo_gate.h"
#include "player/play_request.h"
#include "player/player_hold.h"
#include "player/player_look.h"
#include "player/step_state.h"

namespace ovik {

namespace platform {
class Clock;
class RunLoop;
}  // namespace platform

class KeyActivity;

// The frame engine of one board. It owns the board's device link, its key
// capture and a thread of its own that loops for ever over one frame step:
// decide what the keyboard shows now (nothing while another component holds
// the board, a hand-back on stop or idle, the overlay alone, a bar effect, a
// key-reactive or ambient effect, a GIF clip), render it, shape it, hand it to
// the link and wait until the next frame is due.
//
// Commands (play, stop, freeze, hold, ...) come from other threads; each takes
// `lock` for a few copies and returns, and the thread picks the change up at
// its next step. The link is only ever called on the player thread, with no
// player lock held.
//
// The thread runs step() and nothing else touches the fields it owns, so a
// test may build a player that never spawns its thread and call step() itself
// with a fake clock.
class LightPlayer : public PlayerLook, public std::enable_shared_from_this<LightPlayer> {
    struct Key {};  // only make() builds players: the thread needs a weak pointer to it

  public:
    // What the player runs against. The program takes the defaults.
    struct Env {
        platform::Clock* clock = nullptr;  // null: the system clock
        KeyActivity* activity = nullptr;   // null: KeyActivity::shared()
        // False: startThread() records that the thread runs but starts none;
        // the owner drives runOnce() (or step()) on a thread of its own.
        bool spawnThread = true;
        // Where held layer keys are reported; null: KeymapLayerHint::shared().
        const KeymapLayerHint* layerHints = nullptr;
        // Whether game load reduction is in force; empty: GameEco::active.
        std::function<bool()> gameEco{};
        // Lowers (true) or restores (false) the scheduling of the stepping
        // thread as load reduction begins or ends. Empty: the player's own
        // thread is changed; a thread the owner drives is left alone.
        std::function<void(bool reduced)> schedule{};
        // Runs a clip's reading (its GIF decoded and sampled onto the keys,
        // which may take long) away from the player thread; the job hands the
        // frames to the player itself. Empty: a thread of its own per clip.
        std::function<void(std::function<void()> job)> decode{};
    };

    static std::shared_ptr<LightPlayer> make(std::shared_ptr<const Board> board);
    static std::shared_ptr<LightPlayer> make(std::shared_ptr<const Board> board, Env env);
    LightPlayer(Key, std::shared_ptr<const Board> board, Env env);
    ~LightPlayer();
    LightPlayer(const LightPlayer&) = delete;
    LightPlayer& operator=(const LightPlayer&) = delete;

    // --- Constant parts.
    const std::shared_ptr<const Board> board;
    KeyListener keys;  // the board's key capture; thread-safe on its own

    // --- Thread.
    // Starts the player thread once (never in snapshot mode without the
    // fake-send flag). Main thread.
    void startThread();
    // The players whose startThread() ran, in the order they started: until
    // then nothing has sent, so only these can hold a keyboard. A player
    // leaves the list when it is destroyed. Main thread.
    static std::vector<const LightPlayer*> started();
    // One turn of the thread's loop: step(), then the game-load pacing.
    // Player thread only.
    void runOnce();
    // One frame step, including its wait. Player thread only.
    void step();

    // --- Playback commands. Quick; any thread but the player's.
    void play(std::shared_ptr<const Effect> clip, const Transform& transform);
    void play(ReactiveEffect reactive);
    void play(BarEffect bar);
    // Stops playback; the next step hands the keyboard back.
    void stop();
    void retransform(const Transform& t);
    void setOverlay(std::optional<ReactiveEffect> e);
    // Freezes or resumes the picture: true when now frozen, false when
    // resumed, none when nothing plays.
    std::optional<bool> toggleFreeze();
    // Withholds every frame for `by` and waits up to `wait` seconds for the
    // player thread to let the keyboard go; true when it did (or when there
    // is no thread). The hold stays in force either way.
    bool hold(const std::string& by, double wait = 1.5);
    // Ends the hold; returns the number of frames withheld during it.
    int64_t unhold();
    // Maps captured presses onto the effect time line of a picture that was
    // frozen and resumed. Held slots come back unchanged.
    std::pair<Presses, HeldSlots> virtualSnap(Presses presses, HeldSlots held) const;

    // --- Read-outs, each a copy taken under `lock`.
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
    bool connected() const;  // the link's, read without the player lock
    bool bootRunning() const;

    // --- Settings the step reads (the look's are PlayerLook's). Each getter
    // and setter takes the lock for its field only; any thread.
    double speed() const;
    void setSpeed(double v);
    bool overlayOnly() const;
    // Also starts the thread, so overlay-only mode runs before any play.
    void setOverlayOnly(bool on);

    // Marks a start-up animation run for the lights page's preview.
    void previewBoot();

    // Called with the name of every effect about to play, on the caller's
    // thread with no lock held. Set once by the owner.
    std::function<void(const std::string&)> willPlay;

  private:
    enum class ThreadState { NotStarted, Running };

    // What a step decides from, copied together under the lock.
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

    // One L field read or replaced under `lock`: the whole of most getters
    // and setters.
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

    void bindThread();
    // step() on a thread already marked as the player's.
    void frameStep();
    void beginPlay(const std::string& name);
    void unfreezeLocked(double now);  // `lock` is held

    // Step branches; each ends its step, wait included.
    void stepHeld();
    void stepSlot(bool wanted);  // a self-paced link's slot, when there is something to show
    void stepOverlayOnly();
    void stepStopped();
    bool stepIdle(bool music, bool screen);
    // The pause for an idle keyboard (true: the step is over) and its end.
    [[gnu::cold]] bool pauseIdle(double idle, double minutes);
    [[gnu::cold]] void endIdlePause();
    void stepBar(const BarEffect& bar, const Snap& s, bool frozen);
    void stepReactive(const ReactiveEffect& fx, const Snap& s, bool frozen);
    // The key overlay an ambient effect plays under, laid onto its frame.
    [[gnu::noinline]] void overlayOnto(Frame& frame, const ReactiveEffect& ov, double t,
                                       const Presses& presses, bool frozen);
    void stepClip(const Snap& s, bool frozen);
    void blend(Frame& frame, int64_t idx, const Effect& clip);
    // The clip's frames are not there yet: starts reading them away from
    // this thread, or waits for the reading under way, or after a reading
    // that failed waits before the next try.
    void awaitClip(const Snap& s);
    // Reads the clip's frames and hands them over if the player still plays
    // that clip so; a worker thread.
    static void readClip(const std::weak_ptr<LightPlayer>& weak,
                         const std::shared_ptr<const Effect>& clip, const Transform& transform,
                         const std::shared_ptr<const Board>& board);

    // The hand-over to the link, with the hold check, the start-up animation,
    // the layer hint, the read-out and the record of what was sent.
    void ship(Frame& frame);
    // The hold check alone (bars the link takes itself); true while held.
    bool dropHeld();
    // The hold check under `lock`; `firstBy` gets the holder at the first frame withheld.
    bool heldLocked(std::optional<std::string>& firstBy);
    [[gnu::cold]] void logHeldDrop(const std::string& holder);
    // The game layer the program installed (GameLayer), if any.
    bool gameActive() const;
    void gameApply(Frame& frame) const;
    // Attaches the key capture, lets pending key reports through and takes
    // the keys into feed_; mapKeys() gives them on the effect time line.
    void takeKeys();
    const Presses& mapKeys();
    double effectTimeLocked(double now) const;  // `lock` is held

    // Shaping (light_player_shaping.cpp), in the order of one frame.
    void shapeBase(Frame& frame, const ReactiveEffect& fx, double t, const shaping::RampFields& r,
                   const shaping::LookFields& f);
    void lookBase(Frame& frame, double brightness, bool music, const shaping::LookFields& f);
    void look(Frame& frame, double brightness);
    void musicBackground(Frame& frame, const Rgb& color);
    Frame overlayFrame(const ReactiveEffect& ov, double t, const Presses& presses,
                       const HeldSlots& held);
    void composite(Frame& frame, const Frame& ov, bool premul);
    void applySolo(Frame& frame, const Frame& ov, bool frozen);
    // The layer hint and the read-out over it, drawn into an outgoing frame.
    void overlays(Frame& frame, shaping::ReadoutInput osd, double now);
    bool layerHintOn();
    bool layerHintBusy();

    // Fields: C never changes after construction, T belongs to the player
    // thread, L is guarded by `lock`.
    platform::Clock& clock_;                                   // C
    KeyActivity& activity_;                                    // C
    const KeymapLayerHint& layerHints_;                        // C
    const std::function<bool()> gameEco_;                      // C
    const std::function<void(std::function<void()>)> decode_;  // C
    const bool spawnThread_;                                   // C
    const LazyLink link;     // C: made on its first use, so a board that never plays has none
    BootAnim::Tracker boot;  // C, locks itself
    std::atomic<ThreadState> thread{ThreadState::NotStarted};  // set on the main thread

    mutable std::mutex lock;   // guards every L field below (the look has a lock of its own)
    PlayRequest play_;         // L
    ClipPlayback clip_;        // L
    FreezeLine freeze_;        // L
    PlayerHold hold_;          // L
    Frame _lastSent;           // L: what was last sent, the record read-outs give
    double lastSentAt = 0;     // L
    bool _idlePaused = false;  // L

    FramePacer pacer_;          // T, but wake() from any thread
    EcoPacer eco_;              // T
    LatencyStats lat_;          // T
    StepSettings settings_;     // T
    KeyFeed feed_;              // T
    FrozenPictures frozen_;     // T
    bool active = false;        // T: the link is in use (released on stop, hold and idle)
    bool playModeOn_ = false;   // T: a playing step ran since Board::endPlayMode last ran
    bool slotted = false;       // T: the self-paced link paced this frame itself
    bool idlePausedT_ = false;  // T: _idlePaused as this thread last set it (only it sets it)
    std::optional<BootAnim::Geo> bootGeo;  // T, built at the first ship
    KeyRamp ramp;                          // T: the base's key ramp
    KeyRamp ovRamp;                        // T: the overlay's
    OvSoloGate soloGate;                   // T
    shaping::LayerHintState hint;          // T
    std::string ovColorName_;              // T: the overlay last styled, by its name, and whether
    bool ovOwnsColor_ = false;             // T  it picks its own colour
    Frame next_;                           // T: the clip frame blended towards
};

}  // namespace ovik
