/*
 * Renders a key-press effect to a frame, styles it and blends it into a base frame. overlayFrame()
 * feeds styleOverlay(), while compositeOverlay() and applySolo() only read the styled frame and
 * write the base. Nothing is kept here between calls; the ramp and gate state belong to the
 * caller.
 */
#include "player/overlay.h"

#include <algorithm>
#include <cstdint>

#include "player/byte_math.h"

namespace ovik::shaping {

void recolourOverlay(Frame& frame, const Rgb& color) {
    for (size_t p = 0; p + 2 < frame.size(); p += 3) {
        // Pixel (10, 200, 30) with colour (1, 0.5, 0) becomes (200, 100, 0); v is taken before the
        // writes change the channels.
        const double v = std::max({frame[p], frame[p + 1], frame[p + 2]});
        frame[p] = cutByte(color.r * v);
        frame[p + 1] = cutByte(color.g * v);
        frame[p + 2] = cutByte(color.b * v);
    }
}

void applyOverlayGain(Frame& frame, double gain) {
    for (uint8_t& b : frame) b = cutByte(b * gain);
}

void styleOverlay(Frame& frame, const OverlayFields& f, bool ownsColor, double globalSat, bool mono,
                  KeyRamp& ovRamp, double t) {
    if (f.color && !ownsColor) recolourOverlay(frame, *f.color);
    double sat = f.sat;
    if (f.follow) {
        sat = f.satOverride ? *f.satOverride : globalSat;
        if (!isIdentity(f.bright)) applyBrightness(frame, f.bright);
    } else if (!isIdentity(f.gain)) {
        applyOverlayGain(frame, f.gain);
    }
    if (!isIdentity(sat) && !mono) applySaturation(frame, sat);
    // The ramp runs last, on fully styled bytes; when it is skipped, ovRamp keeps its earlier
    // state.
    if (f.ramp.on && !f.baseNoRamp) ovRamp.apply(frame, t, f.ramp.rise, f.ramp.fall);
}

Frame overlayFrame(const ReactiveEffect& overlay, double t, const Presses& presses,
                   const HeldSlots& held, const KeySlots& keys, const OverlayFields& f,
                   bool ownsColor, double globalSat, bool mono, KeyRamp& ovRamp) {
    // Every catalogue effect renders; an empty one shows black rather than
    // handing the link a frame of no length.
    Frame frame =
        overlay.render ? overlay.render(t, presses, held, f.speed, keys) : Frame(kFrameBytes, 0);
    styleOverlay(frame, f, ownsColor, globalSat, mono, ovRamp, t);
    return frame;
}

void compositeOverlay(Frame& base, const Frame& overlay, bool premul) {
    const size_t n = std::min(base.size(), overlay.size());
    for (size_t p = 0; p + 2 < n; p += 3) {
        const double m = std::max({overlay[p], overlay[p + 1], overlay[p + 2]}) / 255.0;
        double k;
        if (premul) {
            k = 1 - m;
        } else {
            // The base is gone once the strongest overlay byte reaches 43 (6 * 43 = 258, above
            // 255); at 42 about 1 % remains.
            k = 6 * m < 1 ? 1 - 6 * m : 0;
        }
        for (size_t c = p; c < p + 3; ++c) base[c] = cutByte(overlay[c] + base[c] * k);
    }
}

void applySolo(Frame& base, const Frame& overlay, bool frozen, bool exclusive, OvSoloGate& gate,
               double now) {
    if (!exclusive) {
        gate.reset();
        return;
    }
    // A frozen frame takes no step, so the fade stands still; if stepping resumes after more than
    // kStaleGap, the gate starts over.
    const double mix = frozen ? gate.mix() : gate.step(now, OvSoloGate::lit(overlay));
    OvSoloGate::apply(base, overlay, mix);
}

}  // namespace ovik::shaping
