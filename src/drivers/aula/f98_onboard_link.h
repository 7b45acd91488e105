#pragma once

#include <functional>
#include <memory>

#include "boards/onboard_lights.h"
#include "drivers/aula/f98_proto.h"

namespace ovik {

namespace platform {
class Settings;
}

// Writes the record's body through the receiver; false when it did not
// reach it. Blocks for one HID write: call it off the main thread.
[[nodiscard]] bool f98Apply(const F98Onboard& rec);

// The launch's one-time restore: unless it ran before (the flag in `s`),
// marks it done and writes the stored record with `apply`; then, when the
// user allows it, sets the keyboard's clock with `syncClock`. Results are not
// used: a keyboard that is away simply keeps its own state. Blocks for the
// writes: run it off the main thread.
void f98LaunchRestore(platform::Settings& s, const std::function<bool(const F98Onboard&)>& apply,
                      const std::function<bool()>& syncClock);

// The F98 Pro's own lighting as a board's page offers it: the firmware's
// modes and colours, the stored record, and writes through the receiver on a
// queue of their own. Made once; the boards that reach the F98 through its
// receiver carry it.
std::shared_ptr<const OnboardLights> f98OnboardLights();

}  // namespace ovik
