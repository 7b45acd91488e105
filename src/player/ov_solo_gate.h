#pragma once

#include <limits>
#include <optional>

#include "boards/frame_link.h"

namespace ovik {

// The overlay solo gate: while the overlay shows anything, it fades the base
// picture out so the overlay has the keyboard to itself, and hands the
// keyboard back to the base a moment after the overlay went dark. A value
// owned by one player and stepped only on its thread.
class OvSoloGate {
  public:
    static constexpr uint8_t kLitThreshold = 8;  // a frame is lit when a byte is above this
    static constexpr double kFadeIn = 0.08;      // seconds from base to overlay
    static constexpr double kHold = 0.3;         // seconds the overlay keeps the keyboard when dark
    static constexpr double kFadeOut = 0.3;      // seconds from overlay back to base
    static constexpr double kMaxDt = 0.05;       // longest step the fades take at once
    static constexpr double kStaleGap = 0.5;     // a longer pause starts the gate over

    // Share of the overlay in the output, 0..1.
    double mix() const { return mix_; }

    void reset();
    // Advances the gate to `now` (seconds since 1970) with whether the overlay
    // frame is lit; returns the new mix.
    double step(double now, bool lit);

    // Whether any byte of the frame is above kLitThreshold.
    static bool lit(const Frame& frame);
    // Lays the overlay over the base in place by `mix`. Bytes of the base past
    // the overlay's end fade to black with the base.
    static void apply(Frame& base, const Frame& overlay, double mix);

  private:
    double mix_ = 0;
    double lastLit_ = -std::numeric_limits<double>::infinity();
    std::optional<double> lastT_;
};

}  // namespace ovik
