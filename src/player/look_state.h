#pragma once

#include <optional>

#include "player/frame_shaping.h"
#include "player/level_readout.h"

namespace ovik {

// The look a player gives its frames: the brightness with its fade, the
// player's own saturation and the last read-out asked for. A value: the
// player keeps one (PlayerLook), guarded by its `lookLock_`, and the setters
// and the step copy what they need of it under that lock.
struct LookState {
    // `fade.bright` is the target brightness (what brightness() answers); the
    // frames show fade.at(now).
    shaping::BrightnessFade fade;
    // This player's own saturation; none: the shared one.
    std::optional<double> satOverride;
    // When the read-out on the number row was asked for, and its level
    // (negative: the brightness).
    shaping::OsdFields osd;
};

}  // namespace ovik
