#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "boards/board.h"
#include "boards/key_activity.h"
#include "boards/key_listener.h"
#include "player/boot_anim.h"
#include "player/eco_pacer.h"
#include "player/frame_pacer.h"
#include "player/frame_shaping.h"
#include "player/key_feed.h"
#include "player/latency_stats.h"
#include "player/layer_hint.h"
#include "player/lazy_link.h"
#include "player/overlay_layer.h"
#include "player/player_env.h"
#include "player/player_look.h"
#include "player/player_state.h"
#include "player/step_state.h"

namespace ovik {

// The frame engine of one board. It owns the board's device link, its key
// capture and a thread of its own that loops for ever over one frame step:
// decide what the keyboard shows now (nothing while another component holds
// the board, a hand-back on stop or idle, the overlay alone, a bar effect, a
// key-reactive or ambient effect, a GIF clip), render it, shape it, hand it to
// the link and wait until the next frame is due.
//
// Its parts, each held as a member: the look settings (PlayerLook, with a
// lock of their own, set through look()), what the commands change and the
// read-outs (PlayerState, with its own lock, read through state()), and the
// player thread's own state (FramePacer, KeyFeed, OverlayLayer, ...). Commands
// come from other threads; each takes a lock for a few copies and returns,
// and the thread picks the change up at its next step. The link is only ever
// called on the player thread, with no lock held.
//
// Only the thread's step() touches the fields it owns, so a test may build a
// player that never spawns its thread and call step() itself with a fake clock.
class LightPlayer : public std::enable_shared_from_this<LightPlayer> {
    struct Key {};  // only make() builds players: the thread needs a weak pointer to it

  public:
    using Env = PlayerEnv;

    static std::shared_ptr<LightPlayer> make(std::shared_ptr<const Board> board);
    static std::shared_ptr<LightPlayer> make(std::shared_ptr<const Board> board, Env env);
    LightPlayer(Key, std::shared_ptr<const Board> board, Env env);
    ~LightPlayer();

    const std::shared_ptr<const Board> board;
    KeyListener keys;  // the board's key capture; thread-safe on its own

    // The look settings its frames are shaped by; any thread.
    PlayerLook& look() { return look_; }
    const PlayerLook& look() const { return look_; }
    // What plays and the read-outs; any thread. The commands below change it.
    const PlayerState& state() const { return state_; }

    // --- Thread.
    // Starts the player thread once (in snapshot mode only with fake sends).
    void startThread();  // Main thread.
    // The players whose startThread() ran, in start order (only these can hold
    // a keyboard), each until it is destroyed. Main thread.
    static std::vector<const LightPlayer*> started();
    // One turn of the thread's loop: step(), then the game-load pacing.
    // Player thread only (the calling thread counts as it meanwhile).
    void runOnce();
    // One frame step, including its wait. The same.
    void step();

    // --- Commands. Quick; any thread but the player's.
    void play(std::shared_ptr<const Effect> clip, const Transform& transform);
    void play(ReactiveEffect reactive);
    void play(BarEffect bar);
    // Stops playback; the next step hands the keyboard back.
    void stop();
    void retransform(const Transform& t);
    void setSpeed(double v);
    void setOverlay(std::optional<ReactiveEffect> e);
    // Also starts the thread, so overlay-only mode runs before any play.
    void setOverlayOnly(bool on);
    // Freezes or resumes the picture: true when now frozen, false when
    // resumed, none when nothing plays.
    std::optional<bool> toggleFreeze();
    // Withholds every frame for `by`, then awaitHeld(wait). The hold stays
    // in force whatever the wait found.
    bool hold(const std::string& by, double wait = 1.5);
    // Up to `wait` s (none on the GUI thread) for the player thread to let
    // the keyboard go; true when it did (or when there is no thread).
    bool awaitHeld(double wait = 1.5) const;
    // Ends the hold; returns the number of frames withheld during it.
    int64_t unhold();
    // A look at the devices found the board gone (true) or back: while gone
    // it sends nothing, resting until a command or its return; what plays stays.
    void setAway(bool away);
    // Marks a start-up animation run for the lights page's preview.
    void previewBoot();

    bool connected() const;  // the link's if made, read without a player lock; never makes it
    bool bootRunning() const;

    // Called with the name of every effect about to play, on the caller's
    // thread with no lock held. Set once by the owner.
    std::function<void(const std::string&)> willPlay;

  private:
    enum class ThreadState { NotStarted, Running };

    using Snap = PlayerState::Snap;

    // What goes over a rendered frame on its way to the link (toLink()).
    struct FrameWay {
        std::optional<shaping::Look> look;        // none: the frame keeps its own
        const ReactiveEffect* overlay = nullptr;  // the key overlay, drawn with the three below
        double t = 0;
        const Presses* presses = nullptr;
        bool frozen = false;
    };
    struct Shipped {
        double at = 0;      // when the shipping began (where the wait counts from)
        bool game = false;  // a game layer was drawn over the frame
    };

    void bindThread();
    void frameStep();  // step() on a thread already counted as the player's
    void beginPlay(const std::string& name);

    // Key capture off and, when the link was in use, the keyboard handed
    // back through `handBack` (the stop's own or a plain release); the
    // start-up animation goes quiet.
    void letGo(void (FrameLink::*handBack)());
    // Step branches; each ends its step, wait included.
    void stepHeld();
    void stepAway();
    // A self-paced link's slot, when there is something to show; true when
    // the link was asked for it.
    bool stepSlot(bool wanted);
    void stepOverlayOnly();
    void stepStopped();
    bool stepIdle(bool music, bool screen);
    // The pause for an idle keyboard (true: the step is over) and its end.
    [[gnu::cold]] bool pauseIdle(double idle, double minutes);
    [[gnu::cold]] void endIdlePause();
    void stepBar(const BarEffect& bar, const Snap& s, bool frozen);
    void stepReactive(const ReactiveEffect& fx, const Snap& s, bool frozen);
    void stepClip(const Snap& s, bool frozen);
    // The clip's frames are not there yet: starts reading them off this thread,
    // or waits for the reading under way, or after a failed one before retrying.
    void awaitClip(const Snap& s);
    // On a worker: reads the clip's frames, handed over if it still plays so.
    static void readClip(const std::weak_ptr<LightPlayer>& weak,
                         const std::shared_ptr<const Effect>& clip, const Transform& transform,
                         const std::shared_ptr<const Board>& board);

    // Attaches the key capture, lets pending key reports through and takes
    // the keys into feed_; mapKeys() gives them on the effect time line.
    void takeKeys();
    const Presses& mapKeys();
    // The one way from a rendered frame to the link, whatever the branch:
    // `shape` (the branch's own shaping of what it rendered), the look, the
    // key overlay, the game layer, then ship().
    template <class Shape>
    Shipped toLink(Frame& frame, Shape&& shape, const FrameWay& way);
    // Shaping (light_player_shaping.cpp), in the order of one frame.
    void shapeBase(Frame& frame, const ReactiveEffect& fx, double t, const shaping::RampFields& r,
                   const shaping::LookFields& f);
    static shaping::Look baseLookOf(double brightness, bool music, const shaping::LookFields& f);
    Frame overlayFrame(const ReactiveEffect& ov, double t, const Presses& presses);
    // The key overlay laid onto a frame (kept while frozen).
    [[gnu::noinline]] void overlayOnto(Frame& frame, const ReactiveEffect& ov, double t,
                                       const Presses& presses, bool frozen);
    // The hand-over to the link: the hold check, the start-up animation, the layer
    // hint and the read-out; then the record takes `frame`, left with the last one.
    void ship(Frame& frame);
    void overlays(Frame& frame, shaping::ReadoutInput osd, double now);
    bool layerHintOn();
    bool layerHintBusy();
    // The hold check alone (bars the link takes itself); true while held.
    bool dropHeld();
    [[gnu::cold]] void logHeldDrop(const std::string& holder);

    PlayerLook look_;    // locks itself
    PlayerState state_;  // locks itself
    // C never changes after construction; T belongs to the player thread.
    platform::Clock& clock_;                                   // C
    KeyActivity& activity_;                                    // C
    IdleWatch idleWatch_;                                      // T
    const KeymapLayerHint& layerHints_;                        // C
    const std::function<void(std::function<void()>)> decode_;  // C
    const bool spawnThread_;                                   // C
    const LazyLink link;     // C: made on its first use, so a board that never plays has none
    BootAnim::Tracker boot;  // C, locks itself
    std::atomic<ThreadState> thread{ThreadState::NotStarted};  // set on the main thread

    FramePacer pacer_;                     // T, but wake() from any thread
    EcoPacer eco_;                         // T
    LatencyStats lat_;                     // T
    StepSettings settings_;                // T
    KeyFeed feed_;                         // T
    FrozenPictures frozen_;                // T
    OverlayLayer overlay_;                 // T
    KeyRamp ramp;                          // T: the base's key ramp
    shaping::LayerHintState hint;          // T
    std::optional<BootAnim::Geo> bootGeo;  // T, built at the first ship
    Frame next_;                           // T: the clip frame blended towards
    bool active = false;        // T: the link is in use (released on stop, hold and idle)
    bool playModeOn_ = false;   // T: a playing step ran since Board::endPlayMode last ran
    bool slotted = false;       // T: the self-paced link paced this frame itself
    bool idlePausedT_ = false;  // T: _idlePaused as this thread last set it (only it sets it)
};

}  // namespace ovik
