// The commands other components give a player, the freeze time line and the
// device hold. Each takes the player lock for a few copies and returns; the
// player thread acts on the change at its next step. Commands that change
// what is shown also wake the thread out of a rest (stopped, held, idle, a
// still picture), so the change shows at once rather than a rest later.
#include <algorithm>

#include "platform/threads/clock.h"
#include "platform/threads/thread_check.h"
#include "player/light_player.h"

namespace ovik {

namespace {
constexpr double kPauseMemory = 15.0;  // seconds a finished freeze is remembered
constexpr double kHoldPoll = 0.005;    // how often hold() looks for the acknowledgement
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
        effect = std::move(clip);
        transform = t;
        reactive.reset();
        bar.reset();
        frames.clear();
        frameIndex = 0;
        acc = 0;
        lastTick = 0;
        _loading = true;
        _playing = true;
    }
    wake();
    startThread();
}

void LightPlayer::play(ReactiveEffect fx) {
    platform::assertNotPlayerThread();
    beginPlay(fx.name);
    auto next = std::make_shared<const ReactiveEffect>(std::move(fx));
    {
        std::lock_guard g(lock);
        unfreezeLocked(clock_.now());
        reactive = std::move(next);
        effect.reset();
        bar.reset();
        frames.clear();
        _loading = false;
        _playing = true;
    }
    wake();
    startThread();
}

void LightPlayer::play(BarEffect fx) {
    platform::assertNotPlayerThread();
    beginPlay(fx.name);
    auto next = std::make_shared<const BarEffect>(std::move(fx));
    {
        std::lock_guard g(lock);
        unfreezeLocked(clock_.now());
        bar = std::move(next);
        effect.reset();
        reactive.reset();
        frames.clear();
        _loading = false;
        _playing = true;
    }
    wake();
    startThread();
}

void LightPlayer::stop() {
    platform::assertNotPlayerThread();
    boot.cancel();
    {
        std::lock_guard g(lock);
        _playing = false;
        unfreezeLocked(clock_.now());
    }
    wake();
}

void LightPlayer::retransform(const Transform& t) {
    platform::assertNotPlayerThread();
    {
        std::lock_guard g(lock);
        transform = t;
        if (effect) {
            // The clip is sampled again with the new transform.
            frames.clear();
            frameIndex = 0;
            _loading = true;
        }
    }
    wake();
}

void LightPlayer::setOverlay(std::optional<ReactiveEffect> e) {
    platform::assertNotPlayerThread();
    std::shared_ptr<const ReactiveEffect> next;
    if (e) next = std::make_shared<const ReactiveEffect>(std::move(*e));
    {
        std::lock_guard g(lock);
        overlay = std::move(next);
    }
    wake();
}

// ---------------------------------------------------------------- freeze

std::optional<bool> LightPlayer::toggleFreeze() {
    platform::assertNotPlayerThread();
    const double now = clock_.now();
    bool frozenNow = false;
    {
        std::lock_guard g(lock);
        if (!_playing) return std::nullopt;
        if (_frozen) {
            unfreezeLocked(now);
        } else {
            _frozen = true;
            frozenAt = now;
            frozenNow = true;
        }
    }
    wake();
    return frozenNow;
}

void LightPlayer::unfreezeLocked(double now) {
    if (!_frozen) return;
    _frozen = false;
    if (now > frozenAt) {
        pausedTotal += now - frozenAt;
        pauses.emplace_back(frozenAt, now);
    }
    std::erase_if(pauses, [&](const auto& p) { return p.second < now - kPauseMemory; });
    lastTick = 0;  // the clip advance must not count the frozen time
}

void LightPlayer::mapPressesLocked(Presses& presses) const {
    if (pausedTotal == 0 && !_frozen) return;
    // The length of the remembered pauses that begin at or after time x: the
    // part of pausedTotal that lies after x and so must not shift it.
    auto laterPauses = [&](double x) {
        double sum = 0;
        for (const auto& [a, b] : pauses) {
            if (x <= a) sum += b - a;
        }
        return sum;
    };
    std::erase_if(presses, [&](const Press& p) {
        if (_frozen && p.t >= frozenAt) return true;
        return std::any_of(pauses.begin(), pauses.end(),
                           [&](const auto& ab) { return ab.first <= p.t && p.t <= ab.second; });
    });
    for (Press& p : presses) {
        const double c = p.t;
        p.t = c - pausedTotal + laterPauses(c);
        if (p.up) {
            // A key let go during a freeze counts as let go when the freeze began.
            double u = *p.up;
            for (const auto& [a, b] : pauses) {
                if (a <= u && u <= b) u = a;
            }
            if (_frozen) u = std::min(u, frozenAt);
            p.up = u - pausedTotal + laterPauses(u);
        }
    }
}

std::pair<Presses, HeldSlots> LightPlayer::virtualSnap(Presses presses, HeldSlots held) const {
    std::lock_guard g(lock);
    mapPressesLocked(presses);
    return {std::move(presses), std::move(held)};
}

// ---------------------------------------------------------------- hold

bool LightPlayer::hold(const std::string& by, double wait) {
    // Waiting for the player thread on itself would only ever time out.
    if (wait > 0) platform::assertNotPlayerThread();
    boot.cancel();
    boot.quietNow();
    {
        std::lock_guard g(lock);
        _heldBy = by;
        heldAck = false;
        heldDrops = 0;
    }
    wake();
    // Without a thread nothing can send: the keyboard is free already.
    if (thread.load() == ThreadState::NotStarted) return true;
    const double deadline = clock_.now() + wait;
    for (;;) {
        {
            std::lock_guard g(lock);
            if (heldAck) return true;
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
        dropped = heldDrops;
        _heldBy.reset();
        heldAck = false;
        heldDrops = 0;
        acc = 0;
        lastTick = 0;  // the clip restarts its timing
    }
    wake();
    return dropped;
}

// ---------------------------------------------------------------- read-outs

bool LightPlayer::playing() const {
    return guarded(_playing);
}

bool LightPlayer::loading() const {
    return guarded(_loading);
}

bool LightPlayer::frozen() const {
    std::lock_guard g(lock);
    return _frozen && _playing;
}

std::shared_ptr<const Effect> LightPlayer::current() const {
    return guarded(effect);
}

std::optional<ReactiveEffect> LightPlayer::currentReactive() const {
    std::lock_guard g(lock);
    if (!reactive) return std::nullopt;
    return *reactive;
}

std::optional<BarEffect> LightPlayer::currentBar() const {
    std::lock_guard g(lock);
    if (!bar) return std::nullopt;
    return *bar;
}

std::optional<ReactiveEffect> LightPlayer::currentOverlay() const {
    std::lock_guard g(lock);
    if (!overlay) return std::nullopt;
    return *overlay;
}

Transform LightPlayer::currentTransform() const {
    return guarded(transform);
}

std::optional<std::string> LightPlayer::currentName() const {
    std::lock_guard g(lock);
    if (bar) return bar->name;
    if (reactive) return reactive->name;
    if (effect) return effect->name;
    return std::nullopt;
}

Frame LightPlayer::lastSent() const {
    return guarded(_lastSent);
}

std::pair<Frame, double> LightPlayer::sentSnapshot() const {
    std::lock_guard g(lock);
    return {_lastSent, lastSentAt};
}

bool LightPlayer::idlePaused() const {
    return guarded(_idlePaused);
}

std::optional<std::string> LightPlayer::heldBy() const {
    return guarded(_heldBy);
}

bool LightPlayer::connected() const {
    // Asked only of boards that are there or played (the menu's and the
    // state file's): such a board's link is made here if it was not yet.
    return link->connected();
}

bool LightPlayer::bootRunning() const {
    return boot.isRunning();
}

void LightPlayer::previewBoot() {
    boot.preview(board->id);
}

double LightPlayer::speed() const {
    return guarded(_speed);
}

void LightPlayer::setSpeed(double v) {
    setGuarded(_speed, v);
}

bool LightPlayer::overlayOnly() const {
    return guarded(_overlayOnly);
}

void LightPlayer::setOverlayOnly(bool on) {
    {
        std::lock_guard g(lock);
        _overlayOnly = on;
    }
    wake();
    startThread();
}

}  // namespace ovik
