// The commands other components give a player: play and stop, freeze and
// resume, the device hold. Each takes the player lock for a few copies and
// returns; the player thread acts on the change at its next step. Commands
// that change what is shown also wake the thread out of a rest (stopped,
// held, idle, a still picture), so the change shows at once rather than a
// rest later.
#include "platform/threads/clock.h"
#include "platform/threads/thread_check.h"
#include "player/light_player.h"

namespace ovik {

namespace {
constexpr double kHoldPoll = 0.005;  // how often awaitHeld() looks for the acknowledgement
}  // namespace

// ---------------------------------------------------------------- play and stop

void LightPlayer::beginPlay(const std::string& name) {
    // Replaying what already plays leaves the start-up tracker alone.
    const std::optional<std::string> cur = currentName();
    if (!cur || *cur != name) boot.cancel();
    if (willPlay) willPlay(name);
}

void LightPlayer::play(std::shared_ptr<const Effect> clip, const Transform& t) {
    platform::assertNotPlayerThread();
    if (!clip) return;
    beginPlay(clip->name);
    {
        std::lock_guard g(lock);
        unfreezeLocked(clock_.now());
        play_.effect = std::move(clip);
        play_.transform = t;
        play_.reactive.reset();
        play_.bar.reset();
        clip_.frames.clear();
        clip_.index = 0;
        clip_.acc = 0;
        clip_.lastTick = 0;
        clip_.loading = true;
        play_.playing = true;
    }
    pacer_.wake();
    startThread();
}

void LightPlayer::play(ReactiveEffect fx) {
    platform::assertNotPlayerThread();
    beginPlay(fx.name);
    auto next = std::make_shared<const ReactiveEffect>(std::move(fx));
    {
        std::lock_guard g(lock);
        unfreezeLocked(clock_.now());
        play_.reactive = std::move(next);
        play_.effect.reset();
        play_.bar.reset();
        clip_.frames.clear();
        clip_.loading = false;
        play_.playing = true;
    }
    pacer_.wake();
    startThread();
}

void LightPlayer::play(BarEffect fx) {
    platform::assertNotPlayerThread();
    beginPlay(fx.name);
    auto next = std::make_shared<const BarEffect>(std::move(fx));
    {
        std::lock_guard g(lock);
        unfreezeLocked(clock_.now());
        play_.bar = std::move(next);
        play_.effect.reset();
        play_.reactive.reset();
        clip_.frames.clear();
        clip_.loading = false;
        play_.playing = true;
    }
    pacer_.wake();
    startThread();
}

void LightPlayer::stop() {
    platform::assertNotPlayerThread();
    boot.cancel();
    {
        std::lock_guard g(lock);
        play_.playing = false;
        unfreezeLocked(clock_.now());
    }
    pacer_.wake();
}

void LightPlayer::retransform(const Transform& t) {
    platform::assertNotPlayerThread();
    {
        std::lock_guard g(lock);
        play_.transform = t;
        if (play_.effect) {
            // The clip is sampled again with the new transform.
            clip_.frames.clear();
            clip_.index = 0;
            clip_.loading = true;
        }
    }
    pacer_.wake();
}

void LightPlayer::setOverlay(std::optional<ReactiveEffect> e) {
    platform::assertNotPlayerThread();
    std::shared_ptr<const ReactiveEffect> next;
    if (e) next = std::make_shared<const ReactiveEffect>(std::move(*e));
    {
        std::lock_guard g(lock);
        play_.overlay = std::move(next);
    }
    pacer_.wake();
}

// ---------------------------------------------------------------- freeze

std::optional<bool> LightPlayer::toggleFreeze() {
    platform::assertNotPlayerThread();
    const double now = clock_.now();
    bool frozenNow = false;
    {
        std::lock_guard g(lock);
        if (!play_.playing) return std::nullopt;
        if (freeze_.frozen()) {
            unfreezeLocked(now);
        } else {
            freeze_.freeze(now);
            frozenNow = true;
        }
    }
    pacer_.wake();
    return frozenNow;
}

void LightPlayer::unfreezeLocked(double now) {
    // The clip advance must not count the frozen time.
    if (freeze_.unfreeze(now)) clip_.lastTick = 0;
}

// ---------------------------------------------------------------- hold

bool LightPlayer::hold(const std::string& by, double wait) {
    boot.cancel();
    boot.quietNow();
    {
        std::lock_guard g(lock);
        hold_.begin(by);
    }
    pacer_.wake();
    return awaitHeld(wait);
}

bool LightPlayer::awaitHeld(double wait) const {
    // Waiting for the player thread on itself would only ever time out.
    if (wait > 0) platform::assertNotPlayerThread();
    // Without a thread nothing can send: the keyboard is free already.
    if (thread.load() == ThreadState::NotStarted) return true;
    const double deadline = clock_.now() + wait;
    for (;;) {
        {
            std::lock_guard g(lock);
            if (hold_.ack) return true;
        }
        if (clock_.now() >= deadline) return false;
        clock_.sleepFor(kHoldPoll);
    }
}

int64_t LightPlayer::unhold() {
    platform::assertNotPlayerThread();
    int64_t dropped = 0;
    {
        std::lock_guard g(lock);
        dropped = hold_.end();
        clip_.restartTiming();
    }
    pacer_.wake();
    return dropped;
}

void LightPlayer::setAway(bool away) {
    {
        std::lock_guard g(lock);
        if (away_ == away) return;
        away_ = away;
    }
    pacer_.wake();
}

bool LightPlayer::connected() const {
    // Asked from the main thread (the menu, the state file, the page), which
    // never makes the link: a link not made yet has never opened its
    // keyboard, so it reaches nothing.
    const FrameLink* made = link.made();
    return made != nullptr && made->connected();
}

bool LightPlayer::bootRunning() const {
    return boot.isRunning();
}

void LightPlayer::previewBoot() {
    boot.preview(board->id);
}

void LightPlayer::setOverlayOnly(bool on) {
    platform::assertNotPlayerThread();
    {
        std::lock_guard g(lock);
        play_.overlayOnly = on;
    }
    pacer_.wake();
    startThread();
}

}  // namespace ovik
