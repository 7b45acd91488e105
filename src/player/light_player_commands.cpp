// The commands other components give a player: play and stop, freeze and
// resume, the device hold. Each takes the state's lock for a few copies and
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
    const std::optional<std::string> cur = state_.currentName();
    if (!cur || *cur != name) boot.cancel();
    if (willPlay) willPlay(name);
}

void LightPlayer::play(std::shared_ptr<const Effect> clip, const Transform& t) {
    platform::assertNotPlayerThread();
    if (!clip) return;
    beginPlay(clip->name);
    state_.playClip(std::move(clip), t, clock_.now());
    pacer_.wake();
    startThread();
}

void LightPlayer::play(ReactiveEffect fx) {
    platform::assertNotPlayerThread();
    beginPlay(fx.name);
    auto next = std::make_shared<const ReactiveEffect>(std::move(fx));
    state_.playReactive(std::move(next), clock_.now());
    pacer_.wake();
    startThread();
}

void LightPlayer::play(BarEffect fx) {
    platform::assertNotPlayerThread();
    beginPlay(fx.name);
    auto next = std::make_shared<const BarEffect>(std::move(fx));
    state_.playBar(std::move(next), clock_.now());
    pacer_.wake();
    startThread();
}

void LightPlayer::stop() {
    platform::assertNotPlayerThread();
    boot.cancel();
    state_.stopPlaying(clock_.now());
    pacer_.wake();
}

void LightPlayer::retransform(const Transform& t) {
    platform::assertNotPlayerThread();
    state_.retransform(t);
    pacer_.wake();
}

void LightPlayer::setSpeed(double v) {
    state_.setSpeed(v);
}

void LightPlayer::setOverlay(std::optional<ReactiveEffect> e) {
    platform::assertNotPlayerThread();
    std::shared_ptr<const ReactiveEffect> next;
    if (e) next = std::make_shared<const ReactiveEffect>(std::move(*e));
    state_.setOverlay(std::move(next));
    pacer_.wake();
}

// ---------------------------------------------------------------- freeze

std::optional<bool> LightPlayer::toggleFreeze() {
    platform::assertNotPlayerThread();
    const double now = clock_.now();
    const std::optional<bool> frozenNow = state_.toggleFreeze(now);
    if (!frozenNow) return std::nullopt;
    pacer_.wake();
    return frozenNow;
}

// ---------------------------------------------------------------- hold

bool LightPlayer::hold(const std::string& by, double wait) {
    boot.cancel();
    boot.quietNow();
    state_.beginHold(by);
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
        if (state_.holdAcked()) return true;
        if (clock_.now() >= deadline) return false;
        clock_.sleepFor(kHoldPoll);
    }
}

int64_t LightPlayer::unhold() {
    platform::assertNotPlayerThread();
    const int64_t dropped = state_.endHold();
    pacer_.wake();
    return dropped;
}

void LightPlayer::setAway(bool away) {
    if (!state_.setAway(away)) return;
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
    state_.setOverlayOnly(on);
    pacer_.wake();
    startThread();
}

}  // namespace ovik
