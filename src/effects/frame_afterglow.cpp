/*
 * Blends each frame with a decaying copy of the one before, kept unrounded so that rounding errors
 * do not build up.
 */
#include "effects/frame_afterglow.h"

#include <algorithm>
#include <cmath>

namespace ovik {

void Afterglow::apply(Frame& frame, double t, GlowMemory& memory) const {
    const bool fits = frame.size() == memory.f.size();
    const bool recent = memory.valid && fits && t - memory.t < 0.5;
    const double k = recent ? std::exp(-std::max(t - memory.t, 0.0) / tau) : 0.0;
    for (size_t i = 0; i < frame.size(); ++i) {
        double v = frame[i];
        // With tau 0.35, a byte at 200 followed by a dark frame 0.1 s later decays to about 150.3
        // and shows 150.
        if (recent) v = std::max(v, k * memory.f[i]);
        if (fits) memory.f[i] = v;
        frame[i] = static_cast<uint8_t>(std::min(std::floor(v + 0.5), 255.0));
    }
    // A frame of another size leaves nothing to hold over.
    memory.valid = fits;
    memory.t = t;
}

const Afterglow& Afterglow::fireworks() {
    static const Afterglow glow(0.35);
    return glow;
}

}  // namespace ovik
