#pragma once

#include <optional>

#include "boards/frame_link.h"

namespace ovik {

// How a player styles its key overlay and gates the base under it. A value:
// the player keeps one (PlayerLook), guarded by its `lookLock_`; the setters
// replace a field and the step copies what it draws with under that lock.
struct OverlayStyle {
    double speed = 1.0;        // the overlay effect's own speed
    double gain = 1.0;         // its gain when it does not follow the base look; never negative
    bool follow = true;        // takes the base's brightness and saturation
    double sat = 1.0;          // its saturation when it does not follow
    std::optional<Rgb> color;  // one colour for the whole overlay, fractions 0..1
    bool exclusive = false;    // the solo gate: a lit overlay shows alone
};

}  // namespace ovik
