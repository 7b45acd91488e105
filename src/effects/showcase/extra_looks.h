#pragma once

#include <array>
#include <span>

#include "effects/music.h"
#include "effects/showcase/extra_core.h"

namespace ovik::ExtraCore {

// The closed-form extra looks: pure functions of time, the key's place (x, y
// as 0..1 of the canvas or the music box) and, for the puddles, the music.
// Every result is limited to 0..1 per channel.

// The colours of the five metaballs, in blob order.
const std::array<Rgb, 5>& blobCols();

// Five glowing blobs wandering over the board, merging where they meet:
// a solid body with a faint halo, white heat where they overlap strongly.
Rgb meta(double t, double x, double y);

// A hyperspace jump: a pulsing blue core and 40 stars streaking outwards,
// each flight along a new random ray.
Rgb hyper(double t, double x, double y);

// Music puddles: every recent beat drops two puddles (three for a strong
// one) that spread and fade; treble makes small drops rain, seven a second.
// `spread` widens the puddles on boards drawn at a larger scale.
Rgb puddles(std::span<const MusicBeat> beats, double treble, double level, double t, double x,
            double y, double spread);

}  // namespace ovik::ExtraCore
