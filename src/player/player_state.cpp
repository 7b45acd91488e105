/*
 * Carries out a player's commands on state that other threads read, taking `lock` for each look at
 * it. A clip passes through several looks: playClip() or retransform() empties the frames and
 * marks the clip as loading, beginReading() notes which clip and transform are being read,
 * handOverClip() stores the frames if they still fit, and clipFrame() copies one out on each step.
 * Commands may land between these looks, so the later ones check again that the clip they were
 * given is still the one that plays. Functions ending in `Locked` expect the caller to hold
 * `lock`.
 */
#include "player/player_state.h"

#include "platform/threads/clock.h"
#include "platform/threads/frame_path.h"
#include "player/frame_shaping.h"

namespace ovik {

PlayerState::PlayerState(const Transform& initial) {
    play_.transform = initial;
}

bool PlayerState::playing() const {
    return guarded(play_.playing);
}

bool PlayerState::loading() const {
    return guarded(clip_.loading);
}

// The freeze counts only while something plays. Both fields are read in one look, so the answer
// can't mix the state before a stop with the state after it.
bool PlayerState::frozen() const {
    std::lock_guard g(lock);
    return freeze_.frozen() && play_.playing;
}

std::shared_ptr<const Effect> PlayerState::current() const {
    return guarded(play_.effect);
}

// Hands out a copy of the effect, so the caller's value stays as it is when another effect starts
// to play.
std::optional<ReactiveEffect> PlayerState::currentReactive() const {
    std::lock_guard g(lock);
    if (!play_.reactive) return std::nullopt;
    return *play_.reactive;
}

std::optional<BarEffect> PlayerState::currentBar() const {
    std::lock_guard g(lock);
    if (!play_.bar) return std::nullopt;
    return *play_.bar;
}

std::optional<ReactiveEffect> PlayerState::currentOverlay() const {
    std::lock_guard g(lock);
    if (!play_.overlay) return std::nullopt;
    return *play_.overlay;
}

Transform PlayerState::currentTransform() const {
    return guarded(play_.transform);
}

std::optional<std::string> PlayerState::currentName() const {
    std::lock_guard g(lock);
    return play_.name();
}

Frame PlayerState::lastSent() const {
    return guarded(_lastSent);
}

// Frame and time come from one look and so belong to the same send; lastSent() followed by a
// separate read of the time could pair a frame with a later send.
std::pair<Frame, double> PlayerState::sentSnapshot() const {
    std::lock_guard g(lock);
    return {_lastSent, lastSentAt};
}

bool PlayerState::idlePaused() const {
    return guarded(_idlePaused);
}

std::optional<std::string> PlayerState::heldBy() const {
    return guarded(hold_.by);
}

double PlayerState::speed() const {
    return guarded(play_.speed);
}

void PlayerState::setSpeed(double v) {
    setGuarded(play_.speed, v);
}

bool PlayerState::overlayOnly() const {
    return guarded(play_.overlayOnly);
}

std::pair<Presses, HeldSlots> PlayerState::virtualSnap(Presses presses, HeldSlots held) const {
    std::lock_guard g(lock);
    freeze_.mapPresses(presses);
    return {std::move(presses), std::move(held)};
}

// ---------------------------------------------------------------- commands

void PlayerState::playClip(std::shared_ptr<const Effect> clip, const Transform& t, double now) {
    std::lock_guard g(lock);
    unfreezeLocked(now);
    play_.effect = std::move(clip);
    play_.transform = t;
    play_.reactive.reset();
    play_.bar.reset();
    // `clip_.reading` is left alone. If this very clip is still being read with the same
    // transform, beginReading() starts no second reading and handOverClip() accepts the frames of
    // the one under way.
    clip_.frames.clear();
    clip_.index = 0;
    clip_.acc = 0;
    clip_.lastTick = 0;
    clip_.loading = true;
    play_.playing = true;
}

void PlayerState::playReactive(std::shared_ptr<const ReactiveEffect> fx, double now) {
    std::lock_guard g(lock);
    playRenderedLocked(now);
    play_.reactive = std::move(fx);
}

void PlayerState::playBar(std::shared_ptr<const BarEffect> fx, double now) {
    std::lock_guard g(lock);
    playRenderedLocked(now);
    play_.bar = std::move(fx);
}

// Leaves the player playing with no effect set, so the caller must store its own before it lets go
// of `lock`; otherwise a step could see that gap.
void PlayerState::playRenderedLocked(double now) {
    unfreezeLocked(now);
    play_.effect.reset();
    play_.reactive.reset();
    play_.bar.reset();
    // Rendered effects read no clip frames.
    clip_.frames.clear();
    clip_.loading = false;
    play_.playing = true;
}

// The effect itself stays set, so current() still returns it after a stop.
void PlayerState::stopPlaying(double now) {
    std::lock_guard g(lock);
    play_.playing = false;
    unfreezeLocked(now);
}

void PlayerState::retransform(const Transform& t) {
    std::lock_guard g(lock);
    play_.transform = t;
    // Without a clip the transform is only stored; a rendered effect has no sampled frames to
    // redo.
    if (play_.effect) {
        // The clip is sampled again with the new transform.
        clip_.frames.clear();
        clip_.index = 0;
        clip_.loading = true;
    }
}

void PlayerState::setOverlay(std::shared_ptr<const ReactiveEffect> ov) {
    std::lock_guard g(lock);
    play_.overlay = std::move(ov);
}

void PlayerState::setOverlayOnly(bool on) {
    std::lock_guard g(lock);
    play_.overlayOnly = on;
}

// The test and the change share one look, so two calls at once toggle twice instead of both
// freezing.
std::optional<bool> PlayerState::toggleFreeze(double now) {
    std::lock_guard g(lock);
    if (!play_.playing) return std::nullopt;
    if (freeze_.frozen()) {
        unfreezeLocked(now);
        return false;
    }
    freeze_.freeze(now);
    return true;
}

// Must not take `lock` itself: std::mutex is not recursive, and the callers hold it already.
void PlayerState::unfreezeLocked(double now) {
    // The clip advance must not count the frozen time.
    if (freeze_.unfreeze(now)) clip_.lastTick = 0;
}

// From here firstLook() answers Gate::held until the hold ends. The player thread confirms through
// ackHold(), which the holder can see with holdAcked().
void PlayerState::beginHold(const std::string& by) {
    std::lock_guard g(lock);
    hold_.begin(by);
}

bool PlayerState::holdAcked() const {
    return guarded(hold_.ack);
}

int64_t PlayerState::endHold() {
    std::lock_guard g(lock);
    const int64_t dropped = hold_.end();
    // The clip's timing starts over here, as it does after an idle pause.
    clip_.restartTiming();
    return dropped;
}

// True marks a change only: on a board that is present, setAway(true) twice gives true, then
// false. A caller can so act once per change.
bool PlayerState::setAway(bool away) {
    std::lock_guard g(lock);
    if (away_ == away) return false;
    away_ = away;
    return true;
}

// ---------------------------------------------------------------- the step

OVIK_FRAME_PATH PlayerState::OverlayLook PlayerState::overlayLook(
    const platform::Clock& clock) const {
    OverlayLook l;
    std::lock_guard g(lock);
    l.frozen = freeze_.frozen() && play_.playing;
    l.t = freeze_.effectTime(clock.now());
    // The shared pointer keeps the overlay alive for the step after `lock` is released, even if
    // setOverlay() replaces it meanwhile.
    l.overlay = play_.overlay;
    return l;
}

bool PlayerState::baseNoRamp() const {
    std::lock_guard g(lock);
    // The base key effect decides, not the overlay's own name.
    return shaping::noRamp(play_.reactive.get());
}

void PlayerState::ackHold() {
    std::lock_guard g(lock);
    hold_.ack = true;
}

bool PlayerState::dropHeld(std::optional<std::string>& firstBy) {
    std::lock_guard g(lock);
    return hold_.drop(firstBy);
}

void PlayerState::setIdlePaused() {
    std::lock_guard g(lock);
    _idlePaused = true;
}

void PlayerState::endIdlePause() {
    std::lock_guard g(lock);
    _idlePaused = false;
    clip_.restartTiming();
}

bool PlayerState::clipFrame(const Snap& s, const platform::Clock& clock, bool frozen, Frame& frame,
                            int64_t& idx, std::shared_ptr<const ReactiveEffect>& ov) {
    std::lock_guard g(lock);
    // Set before the check below, so the caller has the current overlay even when there is no clip
    // frame.
    ov = play_.overlay;
    // A play or retransform may have emptied the frames since the
    // snapshot; then there is nothing to show this step, and the next one
    // samples the new clip.
    if (clip_.frames.empty() || play_.effect != s.effect) return false;
    // `s.effect` can be used without a null check: playRenderedLocked() drops the effect and the
    // frames together, so frames that are still there belong to a clip. The direction is the
    // current one, while index and speed come from the snapshot.
    idx = clip_.advance(s.frameIndex, clock.now(), s.speed, frozen, *s.effect,
                        play_.transform.reverse);
    const Frame& at = clip_.frames[size_t(idx)];
    // Copied under the lock, because a command may clear `clip_.frames` as soon as it is released.
    frame.assign(at.begin(), at.end());
    return true;
}

double PlayerState::blendTowards(int64_t idx, const Effect& clip, Frame& next) const {
    std::lock_guard g(lock);
    return clip_.blendTowards(idx, clip, play_.transform.reverse, next);
}

// Clip and transform together name a reading. For clip A with transform T1 the first call gives
// true and the next false; after a change to T2 it gives true again.
bool PlayerState::beginReading(const Snap& s) {
    std::lock_guard g(lock);
    if (clip_.reading == s.effect && clip_.readingTransform == s.transform) return false;
    clip_.reading = s.effect;
    clip_.readingTransform = s.transform;
    // A failure left by an earlier reading must not be taken for one of this reading.
    clip_.readFailed = false;
    return true;
}

PlayerState::ReadingLook PlayerState::readingLook(const std::shared_ptr<const Effect>& effect) {
    ReadingLook l;
    std::lock_guard g(lock);
    // Frames that came already (a reading that ran at once): the next
    // step shows the first one.
    if (!clip_.frames.empty()) {
        l.framesThere = true;
        return l;
    }
    // Reports a failure once. Clearing `reading` lets the next beginReading() return true for the
    // same clip, which is how a retry starts. A failure of some other clip is not reported.
    if (clip_.reading == effect && clip_.readFailed) {
        clip_.reading.reset();
        l.failed = true;
    }
    return l;
}

// Results may arrive late. Say A is being read with T1, the transform changes to T2 and a second
// reading begins: the T1 frames then match neither `reading` nor the request, so they are dropped
// and the T2 reading stays marked as under way. The result is still true, as the reading did find
// frames.
bool PlayerState::handOverClip(const std::shared_ptr<const Effect>& clip,
                               const Transform& transform, std::vector<Frame>&& sampled) {
    std::lock_guard g(lock);
    ClipPlayback& c = clip_;
    const bool current = c.reading == clip && c.readingTransform == transform;
    if (sampled.empty()) {
        // The player sees the failure at its next step and waits before
        // it tries again; waking it would only cut that wait short.
        if (current) c.readFailed = true;
        // `loading` stays true, since the clip still has no frames.
        return false;
    }
    if (current) c.reading.reset();
    // A clip replaced, or a transform changed, while reading: its frames
    // are dropped; the player reads what is current.
    const PlayRequest& now = play_;
    // The frames must also be empty, so that a second result for the same clip can't replace them
    // and set a running clip back to its first frame.
    if (c.frames.empty() && now.effect == clip && now.transform == transform) {
        c.frames = std::move(sampled);
        c.index = 0;
        c.loading = false;
    }
    return true;
}

}  // namespace ovik
