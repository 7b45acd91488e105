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
#include "player/frame_shaping.h"
#include "player/freeze_line.h"
#include "player/key_ramp.h"
#include "player/layer_hint.h"
#include "player/lazy_link.h"
#include "player/level_readout.h"
#include "player/play_request.h"
#include "player/ov_solo_gate.h"
#include "player/player_hold.h"
#include "player/player_look.h"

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
    // Waits `seconds` on the calling thread, running its run loop meanwhile
    // so that key reports keep being decoded; device links call it on the
    // player thread to wait inside their own work.
    static void pace(double seconds);
    // Scheduling of the calling thread: real-time for playing, standard under
    // game load reduction. Failures are logged.
    static void makeRealtime();
    static void makeStandard();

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

    // Step branches; each ends its step, wait included.
    void stepHeld();
    // Asks a self-paced link for its slot when there is something to show.
    void stepSlot(bool wanted);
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
    // The clip's frames are not there yet: starts reading them away from
    // this thread, or waits for the reading under way, or after a reading
    // that failed waits before the next try. Ends the step, wait included.
    void awaitClip(const Snap& s);
    // Reads the clip's frames for the transform and hands them to the
    // player if it still plays that clip so; a worker thread.
    static void readClip(const std::weak_ptr<LightPlayer>& weak,
                         const std::shared_ptr<const Effect>& clip, const Transform& transform,
                         const std::shared_ptr<const Board>& board);

    void ship(Frame& frame);
    // The game layer the program installed (GameLayer): whether it draws now,
    // and drawing it over a frame; nothing without one.
    bool gameActive() const;
    void gameApply(Frame& frame) const;
    // Settings read on every step, kept until the settings change.
    void refreshSettings();
    // The hold check before every hand-over: true while held (the frame is
    // withheld and counted).
    bool dropHeld();
    // The same check, under `lock`: counts a withheld frame and, on the first
    // one, sets `firstBy` to the holder for the log (written outside the lock).
    bool heldLocked(std::optional<std::string>& firstBy);
    [[gnu::cold]] void logHeldDrop(const std::string& holder);

    // Attaches the key capture, lets pending key reports through and copies
    // the capture's state into presses_ / held_.
    void takeKeys();
    // presses_ on the effect time line: presses_ itself while no pause is on
    // record, else their mapping in mapped_. Valid until the next takeKeys()
    // or mapping. The second form runs with `lock` held.
    const Presses& mapKeys();
    const Presses& mapKeysLocked();

    void blend(Frame& frame, int64_t idx, const Effect& clip);

    // Effect time: (freeze start while frozen, else now) minus the frozen
    // total. `lock` is held.
    double effectTimeLocked(double now) const;
    void unfreezeLocked(double now);
    void beginPlay(const std::string& name);

    // Waits. The thread sleeps once per step, in its run loop, until an
    // absolute deadline: key reports wake it only to be decoded (they go into
    // the frame rendered at the deadline), and only a command ends a rest
    // early. `frameWait` ends a frame step: the next frame is due `interval`
    // after the deadline this one was due at, at least `least` from now;
    // `s0` is when this frame was shipped. `rest` waits out a pause of
    // `seconds` that any command cuts short; `waitFor` waits `seconds` from
    // now that no command cuts short.
    void waitUntil(double due, bool wakeable);
    void frameWait(double interval, double least, double s0);
    void rest(double seconds);
    void waitFor(double seconds);
    // Takes this thread's run loop on first use and lets commands reach it.
    void takeLoop();
    // Ends a rest in progress (any thread): the command has changed what the
    // next step does.
    void wake();

    void bindThread();

    // Shaping (light_player_shaping.cpp), in the order of one frame: the
    // base's key ramp and music background, its look, the overlay styled and
    // laid over it, the solo gate; at shipping the layer hint and the
    // read-out; after it the statistics.
    void shapeBase(Frame& frame, const ReactiveEffect& fx, double t, const shaping::RampFields& r,
                   const shaping::LookFields& f);
    void lookBase(Frame& frame, double brightness, bool music, const shaping::LookFields& f);
    void look(Frame& frame, double brightness);
    void musicBackground(Frame& frame, const Rgb& color);
    Frame overlayFrame(const ReactiveEffect& ov, double t, const Presses& presses,
                       const HeldSlots& held);
    void composite(Frame& frame, const Frame& ov, bool premul);
    void applySolo(Frame& frame, const Frame& ov, bool frozen);
    // The layer hint and the read-out over it, drawn into an outgoing frame;
    // `osd` holds the player's fields as ship() read them.
    void overlays(Frame& frame, shaping::ReadoutInput osd, double now);
    bool layerHintOn();
    bool layerHintBusy();
    void latTrack(const Presses& presses);
    void ecoPace();
    void logEco(double now);
    void logLatency();

    platform::Clock& clock_;
    KeyActivity& activity_;
    const KeymapLayerHint& layerHints_;
    const std::function<bool()> gameEco_;
    const std::function<void(bool)> schedule_;
    const std::function<void(std::function<void()>)> decode_;
    const bool spawnThread_;
    const bool realClock_;                     // waits may run the run loop for real time
    std::shared_ptr<platform::RunLoop> loop_;  // T: the player thread's loop, taken on first use
    // Commands given so far that end a rest (wake()), and the count when the
    // current step began.
    std::atomic<uint64_t> wakes_{0};
    uint64_t stepWakes_ = 0;  // T
    // Where the last wait ended: its deadline, or when a command cut it
    // short; 0 before the first. The next frame's deadline counts from it.
    double lastDue_ = 0;  // T

    // Fields of the player: C never changes after construction, T belongs to
    // the player thread, L is guarded by `lock`.
    // A playing step ran since the board's play mode last ended
    // (Board::endPlayMode).
    bool playModeOn_ = false;                                  // T
    // Made on its first use, so a board that never plays has none.
    const LazyLink link;                                       // C
    bool active = false;                                       // T
    std::atomic<ThreadState> thread{ThreadState::NotStarted};  // main thread
    mutable std::mutex lock;  // guards every L field below (the look has a lock of its own)
    PlayRequest play_;          // L
    ClipPlayback clip_;       // L
    FreezeLine freeze_;       // L
    PlayerHold hold_;         // L
    Frame _lastSent;                                           // L
    double lastSentAt = 0;                                     // L
    bool _idlePaused = false;                                  // L
    BootAnim::Tracker boot;                                    // C, locks itself
    std::optional<BootAnim::Geo> bootGeo;                      // T, built at the first ship
    std::optional<Frame> frozenBase;                           // T
    std::optional<Frame> frozenOv;                             // T
    std::optional<Bars> frozenBars;                            // T
    KeyRamp ramp;                                              // T
    KeyRamp ovRamp;                                            // T
    OvSoloGate soloGate;                                       // T
    int64_t keySig = 0;                                        // T
    // Layer hint state: hintSeq, hintShown, hintInfo, hintAt, hintKeys,
    // hintLayer, hintDim, hintLevel, hintTick (drawn by layerHint()).
    shaping::LayerHintState hint;  // T
    // Latency statistics (latTrack()), kept for boards that ask for them.
    const bool latBoard_;                          // C
    std::vector<double> lat;                       // T: ms
    std::vector<double> outGap;                    // T: ms
    double latLastT = 0;                           // T
    double latAt = 0;                              // T
    double outAt = 0;                              // T
    int64_t latLines = 0;                          // T
    bool slotted = false;                          // T
    int64_t renderSeq = 0;                         // T
    std::shared_ptr<platform::RunLoop> wakeLoop_;  // L: loop_, for wake()
    bool sentStep = false;                         // T
    // Game-load pacing (ecoPace()).
    bool ecoWas = false;    // T
    int64_t ecoFrames = 0;  // T
    int64_t ecoLines = 0;   // T
    double ecoStatAt = 0;   // T

    // Settings read every step, kept while the settings generation stands.
    uint64_t settingsGen_ = ~uint64_t{0};  // T
    bool smooth_ = true;                   // T: "lights.smooth"
    double idleMinutes_ = 0;               // T: KeyActivity::minutes of the board
    uint32_t osdColor_ = 0;       // T: "lights.osdColor"
    // Whether the overlay last styled picks its own colour, by its name.
    std::string ovColorName_;   // T
    bool ovOwnsColor_ = false;  // T

    // Buffers the player thread reuses every step. The key copies are
    // refreshed only when the capture changed (the counts say when).
    Presses presses_;           // T
    HeldSlots held_;            // T
    uint64_t pressesSeen_ = 0;  // T: the capture's count at the copy in presses_ / held_
    Presses mapped_;            // T
    Presses shipPresses_;       // T
    HeldSlots shipHeld_;        // T
    uint64_t shipSeen_ = 0;     // T: the same for shipPresses_ / shipHeld_
    int64_t shipSig_ = 0;       // T: their signature
    Frame next_;                // T
    // _idlePaused as this thread last set it (only this thread sets it).
    bool idlePausedT_ = false;  // T
};

}  // namespace ovik
