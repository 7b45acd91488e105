#include "player/key_ramp.h"

#include <algorithm>

#include "player/byte_math.h"

namespace ovik {

void KeyRamp::apply(Frame& frame, double t, double rise, double fall) {
    if (rise < kMinTime && fall < kMinTime) {
        cur_.clear();
        return;
    }
    const double dt = t - last_;
    // A time before the last one (a clock set back) would turn the step limits
    // negative and push keys away from their targets; start over instead.
    if (cur_.size() != frame.size() || dt > kMaxGap || dt < 0) {
        cur_.assign(frame.begin(), frame.end());
        last_ = t;
        return;
    }
    last_ = t;
    const bool jumpUp = rise < kMinTime;
    const bool jumpDown = fall < kMinTime;
    const double up = jumpUp ? 0 : dt * 255.0 / rise;
    const double down = jumpDown ? 0 : dt * 255.0 / fall;
    for (size_t i = 0; i < frame.size(); ++i) {
        const double target = frame[i];
        double& c = cur_[i];
        if (target > c) {
            c = jumpUp ? target : std::min(target, c + up);
        } else if (target < c) {
            c = jumpDown ? target : std::max(target, c - down);
        }
        frame[i] = shaping::roundByte(c);
    }
}

}  // namespace ovik
