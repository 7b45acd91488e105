#pragma once

#include "effects/music.h"

namespace ovik {

// A plausible music frame for any moment without any audio: a steady
// 122 beats-per-minute groove with a kick on every beat, an accent on every
// odd beat, a slowly wandering spectral tilt and a little per-band flicker.
// Previews and thumbnails of music looks read it so that they move in time
// while nothing plays. Pure: the same t (seconds, wrapped every 10000 s)
// always gives the same frame; the raw spectrum stays silent.
Music demoMusic(double t);

}  // namespace ovik
