#pragma once

#include <vector>

#include "boards/frame_link.h"

namespace ovik {

// Per-key rise and fall ramps: each byte of a frame moves towards its new
// value no faster than a full 0..255 swing in `rise` (upwards) or `fall`
// (downwards) seconds, so a key that flashes on or off glows in and out
// instead. A player owns two (base frame and overlay) and uses each only on
// its own thread; nothing here locks.
class KeyRamp {
  public:
    // A gap longer than this between two uses starts the ramp over.
    static constexpr double kMaxGap = 0.5;
    // Rise or fall times below this jump at once in that direction.
    static constexpr double kMinTime = 0.01;

    // Ramps `frame` in place at effect time `t`. With both times below
    // kMinTime the ramp forgets its state and leaves the frame alone. After a
    // gap, a change of frame length or a time that went backwards, the ramp
    // starts over from this frame, which it leaves unchanged. Allocates only
    // when the frame length changes.
    void apply(Frame& frame, double t, double rise, double fall);

    // The unrounded value of every byte, empty when the ramp holds no state.
    const std::vector<double>& cur() const { return cur_; }
    // Effect time of the last call that ramped or started over.
    double last() const { return last_; }

  private:
    std::vector<double> cur_;
    double last_ = 0;
};

}  // namespace ovik
