#include "player/player_state.h"

namespace ovik {

bool PlayerState::playing() const {
    return guarded(play_.playing);
}

bool PlayerState::loading() const {
    return guarded(clip_.loading);
}

bool PlayerState::frozen() const {
    std::lock_guard g(lock);
    return freeze_.frozen() && play_.playing;
}

std::shared_ptr<const Effect> PlayerState::current() const {
    return guarded(play_.effect);
}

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

}  // namespace ovik
