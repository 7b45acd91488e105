#pragma once

#include <cstdint>
#include <vector>

#include "boards/frame_link.h"

namespace ovik {

// Temporal dither for the K99 V3, whose firmware shows each channel in coarse
// steps: a value between two steps goes out as the lower or the upper step in
// turn, the upper one in the share of frames that matches its place between
// them, so slow fades stop jumping. Neighbouring keys start at different
// phases. A still picture is sent undithered after a while. One per K99 link,
// used only on its player thread.
class K99Dither {
  public:
    // Step size of the firmware in channel units; 1 or less (or absent) is off.
    static constexpr const char* kStepKey = "lights.k99.ditherStep";
    // Channel values below this are left alone: the steps are too coarse there.
    static constexpr int kLowest = 70;
    // Repeats of one frame that are still dithered before it goes out as it is.
    static constexpr int kStillRepeats = 35;

    // The frame to send: `frame` itself when nothing changes (dither off, a
    // still picture, no value between steps), else a buffer of this dither
    // that stays valid until the next call. Reads kStepKey again whenever the
    // settings changed since the last call.
    const Frame& apply(const Frame& frame);

    // The running remainders, one per byte; empty until the first dithered frame.
    const std::vector<double>& acc() const { return acc_; }
    // The last frame given to apply, before dithering.
    const Frame& last() const { return last_; }
    // How many times in a row the frame given equalled `last`.
    int same() const { return same_; }

  private:
    std::vector<double> acc_;
    Frame last_;
    int same_ = 0;
    Frame out_;                        // reused output buffer
    uint64_t stepGen_ = ~uint64_t{0};  // settings generation `step_` was read at
    int64_t step_ = 0;
};

}  // namespace ovik
