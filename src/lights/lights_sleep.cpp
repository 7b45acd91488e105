// A board across the machine's sleep.
#include "lights/lights_sleep.h"

#include "lights/lights.h"
#include "platform/threads/main_queue.h"
#include "platform/session/sleep_watch.h"

namespace ovik {

// The handlers hold only a weak pointer, so being registered with the watch does not keep the
// controller alive. weak_from_this() needs a controller already owned by a shared_ptr.
void SleepBinding::watchSleep() {
    std::weak_ptr<Lights> weak = lights_.weak_from_this();
    platform::SleepWatch& watch = lights_.env_.sleep ? *lights_.env_.sleep : platform::sleepWatch();
    watch.add({.willSleep =
                   [weak] {
                       if (auto self = weak.lock()) self->sleep.willSleep();
                   },
               .didWake =
                   [weak] {
                       if (auto self = weak.lock()) self->sleep.didWake();
                   }});
}

void SleepBinding::willSleep() {
    // Read before stop(), since afterWake() relies on this flag to tell whether anything has to
    // come back.
    paused = lights_.player->state().playing();
    lights_.player->stop();
}

void SleepBinding::didWake() {
    std::weak_ptr<Lights> weak = lights_.weak_from_this();
    auto step = [weak] {
        if (auto self = weak.lock()) self->sleep.afterWake();
    };
    // Devices come back a moment after the machine does.
    constexpr double kAfterWake = 3.0;
    if (lights_.env_.later) {
        lights_.env_.later(kAfterWake, std::move(step));
    } else {
        platform::dispatchMainAfter(kAfterWake, std::move(step));
    }
}

// Runs about three seconds after the wake. A clip the player still holds is played again with the
// board's present transform; anything else goes through resume().
void SleepBinding::afterWake() {
    if (!paused) return;
    if (auto clip = lights_.player->state().current()) {
        lights_.player->play(clip, lights_.transform);
        return;
    }
    lights_.resume();
}

}  // namespace ovik
