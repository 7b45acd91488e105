#pragma once

#include "boards/frame_link.h"
#include "effects/effect_memory.h"

namespace ovik {

// Holds the light of earlier frames for a moment: each byte of a new frame
// is raised to at least the previous frame's value decayed by
// e^(-elapsed / tau). A gap of half a second or more between frames, or a
// frame of another size, starts afresh. The picture of the previous frame is
// the caller's (the rendering context's memory), so contexts never mix.
class Afterglow {
  public:
    explicit Afterglow(double tau) : tau(tau) {}

    const double tau;  // decay time constant, seconds

    // Blends `frame` (rendered at time t) with `memory`, stores the result
    // unrounded in `memory` and writes it back rounded (halves up, at most
    // 255). Allocates nothing.
    void apply(Frame& frame, double t, GlowMemory& memory) const;

    // The afterglow of "烟花": 0.35 s.
    static const Afterglow& fireworks();
};

}  // namespace ovik
