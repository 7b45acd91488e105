#include "player/light_player.h"

#include <algorithm>
#include <thread>

#include "boards/handing_back.h"
#include "boards/frame_pool.h"
#include "boards/game_eco.h"
#include "boards/key_activity.h"
#include "boards/render_board.h"
#include "effects/meters.h"
#include "effects/render_context.h"
#include "log/lights_log.h"
#include "platform/files/settings.h"
#include "platform/session/ovik_run.h"
#include "platform/threads/clock.h"
#include "platform/threads/frame_path.h"
#include "platform/threads/huge_text.h"
#include "platform/threads/run_loop.h"
#include "platform/threads/serial_queue.h"
#include "platform/threads/thread_check.h"
#include "platform/threads/thread_util.h"
#include "player/frame_shaping.h"
#include "player/frame_waits.h"
#include "player/game_layer.h"
#include "player/level_readout.h"

namespace ovik {

namespace OvikRun = platform::OvikRun;

namespace {

// The game layer the program installed (GameLayer): whether it draws now,
// and drawing it over a frame; nothing without one.
bool gameActive() {
    const GameLayer* game = GameLayer::installed();
    return game != nullptr && game->active();
}

OVIK_FRAME_PATH void gameApply(Frame& frame, const KeySlots& keys) {
    if (const GameLayer* game = GameLayer::installed()) game->apply(frame, keys);
}

}  // namespace

std::shared_ptr<LightPlayer> LightPlayer::make(std::shared_ptr<const Board> board) {
    return make(std::move(board), Env{});
}

std::shared_ptr<LightPlayer> LightPlayer::make(std::shared_ptr<const Board> board, Env env) {
    return std::make_shared<LightPlayer>(Key{}, std::move(board), env);
}

LightPlayer::LightPlayer(Key, std::shared_ptr<const Board> b, Env env)
    : board(std::move(b)),
      keys(board, env.clock ? *env.clock : platform::Clock::system()),
      look_(*board, env.clock ? *env.clock : platform::Clock::system()),
      state_(Transform::saved(board->prefix)),
      clock_(env.clock ? *env.clock : platform::Clock::system()),
      activity_(env.activity ? *env.activity : KeyActivity::shared()),
      idleWatch_(activity_, board->id),
      layerHints_(env.layerHints ? *env.layerHints : KeymapLayerHint::shared()),
      decode_(env.decode),
      spawnThread_(env.spawnThread),
      link([board = board]() -> std::shared_ptr<FrameLink> {
          if (OvikRun::soak()) return std::make_shared<SoakLink>();
          return board->calLink();
      }),
      boot(clock_),
      pacer_(clock_),
      eco_(board->id, env.gameEco, env.schedule, env.spawnThread),
      lat_(board->id, board->latencyStats) {
    BootAnim::startObserving(clock_);
    if (!OvikRun::snapshot()) activity_.start(board->id, board->vid, board->pid);
    if (!OvikRun::snapshot()) {
        if (GameLayer* game = GameLayer::installed()) game->start();
    }
    GameEco::start([] {
        const GameLayer* game = GameLayer::installed();
        return game != nullptr && game->active();
    });
}

namespace {

// Kept apart from the players themselves, so that a look at which of them
// started touches none of the others.
struct StartedPlayers {
    std::mutex mu;  // guards list
    std::vector<const LightPlayer*> list;
};

StartedPlayers& startedPlayers() {
    // Never destroyed: players may outlive the statics.
    static StartedPlayers* const s = new StartedPlayers();
    return *s;
}

}  // namespace

std::vector<const LightPlayer*> LightPlayer::started() {
    platform::assertMainThread();
    StartedPlayers& s = startedPlayers();
    std::lock_guard g(s.mu);
    return s.list;
}

LightPlayer::~LightPlayer() {
    // Only a player whose thread never started is ever destroyed, but one
    // made to start none (tests) may have been listed.
    if (thread.load() != ThreadState::NotStarted) {
        StartedPlayers& s = startedPlayers();
        std::lock_guard g(s.mu);
        std::erase(s.list, this);
    }
    keys.detach();
}

// ---------------------------------------------------------------- thread

void LightPlayer::startThread() {
    if (thread.load() != ThreadState::NotStarted) return;
    // A command on any thread may ask again; only the start itself is the
    // main thread's.
    platform::assertMainThread();
    if (OvikRun::snapshot() && !OvikRun::fakeSend()) return;
    thread.store(ThreadState::Running);
    {
        StartedPlayers& s = startedPlayers();
        std::lock_guard g(s.mu);
        s.list.push_back(this);
    }
    if (!spawnThread_) return;
    // The first frame loop to run is what the code's huge pages are for.
    platform::playerStarting();

    std::weak_ptr<LightPlayer> weak = weak_from_this();
    const std::string name = "lights." + board->id;
    std::thread([weak, name] {
        // The kernel keeps 15 bytes of the name, so the board id is cut off
        // for most boards; render code finds its board through the render
        // context instead (bindThread).
        platform::setCurrentThreadName(name);
        platform::markPlayerThread();
        (void)platform::setCurrentThreadPriority(platform::ThreadPriority::interactive);
        makePlayerRealtime();
        // From here on the thread keeps its player alive: a player whose
        // thread has started lives as long as the process.
        std::shared_ptr<LightPlayer> self = weak.lock();
        if (!self) return;
        self->bindThread();
        for (;;) self->runOnce();
    }).detach();
}

void LightPlayer::bindThread() {
    RenderContext::setBoard(board->id);
    RenderContext::setOptPrefix(board->prefix);
    // The board's keys are fixed and the board outlives this thread.
    RenderContext::setLayout(&board->keys.list());
    pacer_.takeLoop();
}

OVIK_FRAME_PATH void LightPlayer::runOnce() {
    // Whoever drives the player is its player thread meanwhile: tests drive
    // it on theirs.
    const platform::PlayerThreadScope playerThread;
    frameStep();
    eco_.afterStep(clock_, active);
}

OVIK_FRAME_PATH void LightPlayer::step() {
    const platform::PlayerThreadScope playerThread;
    frameStep();
}

// ---------------------------------------------------------------- helpers

OVIK_FRAME_PATH void LightPlayer::takeKeys() {
    keys.attach();
    // Reports that came after the last wait ended: they go into this frame.
    pacer_.runPending();
    feed_.take(keys);
}

OVIK_FRAME_PATH const Presses& LightPlayer::mapKeys() {
    return state_.onTimeLine(feed_);
}

template <class Shape>
OVIK_FRAME_PATH LightPlayer::Shipped LightPlayer::toLink(Frame& frame, Shape&& shape,
                                                         const FrameWay& way) {
    shape(frame);
    if (way.look) shaping::look(frame, *way.look, board->mono);
    if (way.overlay) overlayOnto(frame, *way.overlay, way.t, *way.presses, way.frozen);
    Shipped shipped;
    shipped.game = gameActive();
    if (shipped.game) gameApply(frame, board->keys);
    shipped.at = clock_.now();
    ship(frame);
    return shipped;
}

// ---------------------------------------------------------------- the step

OVIK_FRAME_PATH void LightPlayer::frameStep() {
    // Each step follows a sleep (the last one ended with it).
    platform::warmFramePath();
    // Commands from here on end this step's rest early.
    pacer_.beginStep();
    settings_.refresh(*board);
    // Held, or nothing to show (the link is then not asked, nor made), and
    // everything the step decides from: one look.
    Snap s;
    std::shared_ptr<const BarEffect> playingBar;
    PlayerState::StepLook l;
    const PlayerState::Gate gate = state_.firstLook(clock_, l, s, playingBar);
    if (gate == PlayerState::Gate::held) {
        stepHeld();
        return;
    }
    if (gate == PlayerState::Gate::away) {
        stepAway();
        return;
    }
    // A self-paced link's slot may have waited: what the step decides from
    // is looked at again after it.
    if (stepSlot(gate == PlayerState::Gate::wanted)) state_.stepLook(clock_, l, s, playingBar);
    if (l.overlayOnly) {
        stepOverlayOnly();
        return;
    }
    const bool frozen = l.frozen;
    const bool music = l.music;
    const bool screen = l.screen;
    s.bright = look_.fadedAt(l.now);
    if (!frozen) frozen_.reset();

    if (!s.playing) {
        stepStopped();
        return;
    }

    if (board->endPlayMode) playModeOn_ = true;
    if (music) AudioMeter::shared().touch();
    if (screen) ScreenMeter::shared().touch();

    if (stepIdle(music, screen)) return;

    active = true;
    if (playingBar) {
        stepBar(*playingBar, s, frozen);
    } else if (s.reactive) {
        stepReactive(*s.reactive, s, frozen);
    } else if (s.effect) {
        stepClip(s, frozen);
    } else {
        keys.detach();
        pacer_.rest(waits::kStopped);
    }
}

void LightPlayer::stepHeld() {
    letGo(&FrameLink::release);
    state_.ackHold();
    pacer_.rest(0.05);
}

void LightPlayer::stepAway() {
    // Nothing to render for, nor to hand back to: the link, still marked in
    // use, takes the next frame or the stop's hand-back once the board is
    // back.
    keys.detach();
    boot.quietNow();
    pacer_.rest(waits::kAway);
}

OVIK_FRAME_PATH bool LightPlayer::stepSlot(bool wanted) {
    slotted = false;
    if (!wanted || !link->selfPaced()) return false;
    const int64_t seen = feed_.renderSeq();
    // Captures two words, so std::function keeps it inline: no allocation.
    slotted = link->beforeRender([this, seen] { return keys.pressSeq() != seen; });
    return true;
}

OVIK_FRAME_PATH void LightPlayer::stepOverlayOnly() {
    active = true;
    takeKeys();
    const PlayerState::OverlayLook l = state_.overlayLook(clock_);
    const bool frozen = l.frozen;
    const double t = l.t;
    const std::shared_ptr<const ReactiveEffect>& ov = l.overlay;
    if (!frozen) frozen_.overlay.reset();

    // Frames come from this thread's spare buffers and go back once shipped.
    Frame frame;
    if (!ov) {
        frame = FramePool::take();
    } else if (frozen && frozen_.overlay) {
        frame = FramePool::take();
        frame.assign(frozen_.overlay->begin(), frozen_.overlay->end());
    } else {
        frame = overlayFrame(*ov, t, mapKeys());
        if (frozen) frozen_.overlay = frame;
    }
    // The overlay is the whole picture: nothing shapes it, nor goes over it
    // but the game layer.
    const auto unshaped = [](Frame&) {};
    const Shipped shipped = toLink(frame, unshaped, FrameWay{});
    FramePool::giveBack(std::move(frame));

    if (slotted) return;
    if (board->clipsAtLinkPace) {
        pacer_.frameWait(link->frameInterval(), waits::kLeast, shipped.at);
    } else {
        pacer_.waitFor(link->selfPaced() ? waits::kSelfPaced : waits::kOverlay);
    }
}

void LightPlayer::letGo(void (FrameLink::*handBack)()) {
    keys.detach();
    if (active) {
        const HandingBack handing;
        (link.get().*handBack)();
        active = false;
    }
    boot.quietNow();
}

void LightPlayer::stepStopped() {
    letGo(&FrameLink::stopped);
    // The board's family may keep the mode on for now (while calibration
    // drives the keyboard); a stopped step soon after asks again. Otherwise
    // nothing is left to do until a command.
    if (playModeOn_ && board->endPlayMode()) playModeOn_ = false;
    pacer_.rest(playModeOn_ ? waits::kPlayModeAgain : waits::kStopped);
}

OVIK_FRAME_PATH bool LightPlayer::stepIdle(bool music, bool screen) {
    const double m = settings_.idleMinutes;
    // Looked at on every playing step: a key pressed just before the limit
    // keeps the frames going, and the first step past it pauses.
    const std::optional<double> idle = m > 0 ? idleWatch_.pastLimit(60 * m) : std::nullopt;
    const bool isIdle = idle && !(music && AudioMeter::shared().hearing()) &&
                        !(screen && ScreenMeter::shared().moving()) && !gameActive();
    if (isIdle) return pauseIdle(*idle, m);
    // Only this thread sets the pause, so its own copy tells whether there is
    // one to end without taking the lock on every frame.
    if (idlePausedT_) endIdlePause();
    return false;
}

bool LightPlayer::pauseIdle(double idle, double minutes) {
    if (!idlePausedT_) {
        LightsLog::write("[" + board->id + "] 暂停发送:键盘 " + std::to_string(int64_t(idle)) +
                         " 秒没按键(阈值 " + std::to_string(int64_t(60 * minutes)) + " 秒)");
    }
    letGo(&FrameLink::release);
    idlePausedT_ = true;
    state_.setIdlePaused();
    pacer_.rest(0.5);
    return true;
}

void LightPlayer::endIdlePause() {
    idlePausedT_ = false;
    state_.endIdlePause();
    LightsLog::write("[" + board->id + "] 恢复发送");
}

void LightPlayer::stepBar(const BarEffect& fx, const Snap& s, bool frozen) {
    takeKeys();
    Bars heights;
    if (frozen && frozen_.bars) {
        heights = *frozen_.bars;
    } else {
        const double t = state_.effectTime(clock_);
        heights = fx.heights(t, mapKeys(), s.speed);
        if (frozen) frozen_.bars = heights;
    }

    double shownAt = 0;
    const std::optional<Rgb> bg = look_.barLook(fx.music, shownAt);
    const double now = clock_.now();
    const bool osd = shaping::osdShowing(shownAt, now);
    // Something has to be drawn over the bars, which only the keys can show:
    // then the bars go on the keys.
    bool onKeys = gameActive() || bg || boot.isRunning() || layerHintOn() || osd;
    if (!onKeys && !dropHeld()) {
        if (link->sendBars(heights)) {
            eco_.shipped();
            Frame shown = BarEffect::preview(heights, board->keys);
            state_.recordSent(shown, clock_);
            boot.afterSend(link->connected(), board->id);
        } else {
            // A link without a bar mode (most boards, the F98 on its cable
            // among them) shows the bars on its keys; bars it refused for
            // another reason never reached the keyboard either way.
            onKeys = true;
        }
    }
    if (onKeys) {
        Frame frame = BarEffect::preview(heights, board->keys);
        FrameWay way;
        way.look = shaping::Look{1.0, look_.baseSat()};
        const auto background = [&](Frame& f) {
            if (bg) shaping::applyMusicBg(f, *bg, &board->keys.list());
        };
        (void)toLink(frame, background, way);
    }
    pacer_.frameWait(waits::kBarInterval, waits::kLeast, now);
}

OVIK_FRAME_PATH void LightPlayer::stepReactive(const ReactiveEffect& fx, const Snap& s,
                                               bool frozen) {
    takeKeys();
    // The effect time and the presses on its time line in one look, then
    // the shaping fields in one look at the look.
    const PlayerState::ReactiveLook l = state_.reactiveLook(clock_, feed_, fx.ambient);
    const double t = l.t;
    const Presses* presses = l.presses;
    const std::shared_ptr<const ReactiveEffect>& ov = l.overlay;
    shaping::RampFields ramps;
    const shaping::LookFields lookNow = look_.baseFields(ramps);

    // Frames come from this thread's spare buffers and go back once shipped.
    Frame frame;
    const bool rendered = !(frozen && frozen_.base);
    if (!rendered) {
        frame = FramePool::take();
        frame.assign(frozen_.base->begin(), frozen_.base->end());
    } else {
        if (fx.renderT) {
            frame = fx.renderT(t, s.speed, board->keys, s.transform);
        } else if (fx.render) {
            frame = fx.render(t, *presses, feed_.held(), s.speed, board->keys);
        }
        // Links are promised whole frames, whatever a renderer returns.
        frame.resize(kFrameBytes, 0);
    }
    const auto shape = [&](Frame& f) {
        if (!rendered) return;  // the frozen base is shaped already
        shapeBase(f, fx, t, ramps, lookNow);
        // A frozen base keeps its ramp and background but takes the current look.
        if (frozen) frozen_.base = f;
    };
    FrameWay way;
    way.look = baseLookOf(s.bright, fx.music, lookNow);
    if (ov) {
        way.overlay = ov.get();
        way.t = t;
        way.presses = presses;
        way.frozen = frozen;
    }
    const Shipped shipped = toLink(frame, shape, way);
    FramePool::giveBack(std::move(frame));
    if (!slotted) pacer_.frameWait(link->frameInterval(), waits::kLeast, shipped.at);
}

void LightPlayer::awaitClip(const Snap& s) {
    if (state_.beginReading(s)) {
        // The job keeps what it reads from; the player may be gone when it ends.
        auto job = [weak = weak_from_this(), clip = s.effect, t = s.transform, b = board] {
            readClip(weak, clip, t, b);
        };
        if (decode_) {
            decode_(std::move(job));
        } else {
            // The clips' queue, one decode at a time for every board.
            platform::sharedQueue("ovik.clip").async([job = std::move(job)] {
                // A queue made from a player thread inherits its real-time
                // policy; reading a file is no real-time work.
                (void)platform::makeCurrentThreadStandard();
                (void)platform::setCurrentThreadPriority(platform::ThreadPriority::batch);
                job();
            });
        }
    }
    const PlayerState::ReadingLook reading = state_.readingLook(s.effect);
    if (reading.framesThere) return;
    if (reading.failed) {
        // Nothing to show (the clip cannot be read). Reading again at once
        // would spin on the same failure: wait as a still picture would, then
        // try again.
        pacer_.rest(board->quickStill ? 0.1 : 0.4);
        return;
    }
    // The reading ends this rest early when it hands its frames over.
    pacer_.rest(0.4);
}

void LightPlayer::readClip(const std::weak_ptr<LightPlayer>& weak,
                           const std::shared_ptr<const Effect>& clip, const Transform& transform,
                           const std::shared_ptr<const Board>& board) {
    std::vector<Frame> sampled = clip->sample(transform, board->keys, false);
    for (Frame& f : sampled) f.resize(kFrameBytes, 0);
    const std::shared_ptr<LightPlayer> self = weak.lock();
    if (!self) return;
    if (self->state_.handOverClip(clip, transform, std::move(sampled))) self->pacer_.wake();
}

void LightPlayer::stepClip(const Snap& s, bool frozen) {
    const Effect& clip = *s.effect;
    if (s.framesEmpty) {
        awaitClip(s);
        return;
    }

    std::shared_ptr<const ReactiveEffect> ov;
    // Frames come from this thread's spare buffers and go back once shipped.
    Frame frame = FramePool::take();
    int64_t idx = 0;
    // A play or retransform may have emptied the frames since the snapshot;
    // then there is nothing to show this step, and the next one samples the
    // new clip.
    if (!state_.clipFrame(s, clock_, frozen, frame, idx, ov)) return;

    const auto blend = [&](Frame& f) {
        if (!settings_.smooth) return;
        const double w = state_.blendTowards(idx, clip, next_);
        if (w > 0) blendFrames(f, next_, w);
    };
    FrameWay way;
    way.look = shaping::Look{s.bright, look_.baseSat()};
    if (ov) {
        takeKeys();
        way.overlay = ov.get();
        way.t = state_.effectTime(clock_);
        way.presses = &mapKeys();
        way.frozen = frozen;
    } else {
        keys.detach();  // a plain clip needs no keys
    }
    const Shipped shipped = toLink(frame, blend, way);
    FramePool::giveBack(std::move(frame));

    // Pacing.
    const double now = clock_.now();
    const bool lookBusyNow = look_.lookBusy(now);
    waits::ClipFacts facts;
    facts.atLinkPace = board->clipsAtLinkPace;
    facts.drawnOver = shipped.game || ov;
    facts.moving = clip.frameCount != 1;
    facts.selfPaced = link->selfPaced();
    facts.busy = boot.isRunning() || layerHintBusy() || lookBusyNow;
    facts.slotted = slotted;
    facts.quickStill = board->quickStill;
    const waits::Wait w = waits::afterClip(facts);
    switch (w.kind) {
        case waits::Wait::Kind::Frame:
            pacer_.frameWait(link->frameInterval(), waits::kLeast, shipped.at);
            break;
        case waits::Wait::Kind::For:
            pacer_.waitFor(w.seconds);
            break;
        case waits::Wait::Kind::Rest:
            pacer_.rest(w.seconds);
            break;
        case waits::Wait::Kind::None:
            break;
    }
}

// ---------------------------------------------------------------- shipping

OVIK_FRAME_PATH void LightPlayer::ship(Frame& frame) {
    // The keys as they stand at shipping; copied and summed again only
    // after they changed.
    link->hint(feed_.atShip(keys));

    // The hold check and the fields the drawings below need, in one look.
    shaping::ReadoutInput osd;
    std::optional<std::string> holder;  // set on the first frame withheld
    const bool held = state_.dropHeld(holder, osd.playing);
    if (holder) logHeldDrop(*holder);
    if (held) return;
    look_.readoutInto(osd);

    if (!bootGeo) bootGeo.emplace(board->keys);
    boot.mix(frame, *bootGeo, osd.bright);
    overlays(frame, osd, clock_.now());

    eco_.shipped();
    // The link is only ever called on the player thread.
    platform::assertPlayerThread();
    // A failed send is the link's to report. The record is what plays (the
    // lights page's preview, the mouse follower and the state file read
    // it), also while the keyboard refuses frames.
    (void)link->send(frame);
    // Swapped, not copied: a copy would write a second buffer that the
    // sleep has left cold; the caller gives back the one it now holds.
    state_.recordSent(frame, clock_);
    boot.afterSend(link->connected(), board->id);
    if (lat_.enabled()) lat_.track(feed_.shipPresses(), clock_.now());
}

bool LightPlayer::dropHeld() {
    std::optional<std::string> holder;
    const bool held = state_.dropHeld(holder);
    if (holder) logHeldDrop(*holder);
    return held;
}

void LightPlayer::logHeldDrop(const std::string& holder) {
    LightsLog::write("[" + board->id + "] " + holder + "中:挡下播放线程的一帧,不发");
}

// ---------------------------------------------------------------- settings

}  // namespace ovik
