#pragma once

#include <optional>

#include "boards/frame_link.h"

namespace ovik {

// The look of effects the automatic music mode chose, and the music
// background. A value: the player keeps one (PlayerLook), guarded by its
// `lookLock_`; the setters replace a field and the step copies it under that
// lock.
struct MusicLook {
    bool follow = true;         // such effects take the base look
    double bright = 1.0;        // their brightness when not following; never negative
    double sat = 1.0;           // their saturation when not following
    bool autoChose = false;     // the automatic music mode chose the effect playing
    std::optional<Rgb> baseBg;  // the user's background, device units 0..255
    std::optional<Rgb> autoBg;  // the one while the automatic mode chose, 0..255
};

}  // namespace ovik
