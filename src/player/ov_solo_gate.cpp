/*
 * Turns the time between step() calls and a lit flag into a fade level, mix_, and blends one frame
 * into another by such a level. The level moves only in step() and reset(); lit() and apply()
 * touch no gate state.
 */
#include "player/ov_solo_gate.h"

#include <algorithm>
#include <cstring>

#include "player/byte_math.h"

namespace ovik {

void OvSoloGate::reset() {
    mix_ = 0;
    lastLit_ = -std::numeric_limits<double>::infinity();
    lastT_.reset();
}

double OvSoloGate::step(double now, bool lit) {
    double dt = 0;
    if (!lastT_) {
        lastT_ = now;
    } else if (*lastT_ > now || now - *lastT_ > kStaleGap) {
        // A long pause (or a clock that went back) says nothing about how long
        // the overlay has been lit or dark: start from the base again.
        mix_ = 0;
        lastLit_ = -std::numeric_limits<double>::infinity();
        lastT_ = now;
    } else {
        // Four steps of 0.02 s complete a fade-in, 0.25 each; a hitch of 0.2 s counts as 0.05 s.
        dt = std::clamp(now - *lastT_, 0.0, kMaxDt);
        lastT_ = now;
    }
    if (lit) {
        lastLit_ = now;
        mix_ = std::min(1.0, mix_ + dt / kFadeIn);
    } else if (now - lastLit_ >= kHold) {
        // Until kHold has passed neither branch runs, so short dark gaps leave mix_ unchanged.
        mix_ = std::max(0.0, mix_ - dt / kFadeOut);
    }
    return mix_;
}

bool OvSoloGate::lit(const Frame& frame) {
    return std::any_of(frame.begin(), frame.end(), [](uint8_t b) { return b > kLitThreshold; });
}

void OvSoloGate::apply(Frame& base, const Frame& overlay, double mix) {
    if (mix <= 0.0005) return;
    const size_t n = std::min(base.size(), overlay.size());
    if (mix >= 0.9995) {
        if (n > 0) std::memcpy(base.data(), overlay.data(), n);
        std::fill(base.begin() + static_cast<ptrdiff_t>(n), base.end(), 0);
        return;
    }
    // Mix 0.25 of overlay 200 over base 100 gives 125.
    const double keep = 1 - mix;
    for (size_t i = 0; i < n; ++i) {
        base[i] = shaping::roundByte(overlay[i] * mix + base[i] * keep);
    }
    for (size_t i = n; i < base.size(); ++i) base[i] = shaping::roundByte(base[i] * keep);
}

}  // namespace ovik
