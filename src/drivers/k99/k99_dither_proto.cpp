#include "drivers/k99/k99_dither_proto.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "platform/threads/frame_path.h"
#include "platform/files/settings.h"

namespace ovik {

OVIK_FRAME_PATH const Frame& K99Dither::apply(const Frame& frame) {
    // This runs every frame: the setting is read again only after a change.
    const uint64_t gen = platform::settingsGeneration();
    if (gen != stepGen_) {
        stepGen_ = gen;
        step_ = platform::settings().integer(kStepKey, 0);
    }
    const int64_t s = step_;
    if (s < 2) return frame;

    if (frame == last_) {
        ++same_;
        if (same_ > kStillRepeats) return frame;
    } else {
        same_ = 0;
        last_.assign(frame.begin(), frame.end());
    }

    if (acc_.size() != frame.size()) {
        // The three channels of a slot share a phase; slots are spread by the
        // golden ratio so neighbours do not flip together.
        acc_.resize(frame.size());
        for (size_t i = 0; i < acc_.size(); ++i) {
            const double x = static_cast<double>(i / 3) * 0.6180339887;
            acc_[i] = x - std::floor(x);
        }
    }

    const int64_t steps = s > 255 ? 0 : 255 / s;
    bool changed = false;
    for (size_t i = 0; i < frame.size(); ++i) {
        const int64_t v = frame[i];
        if (v < kLowest) continue;
        const int64_t c = v / s;
        if (c >= steps) continue;
        const int64_t lo = c * s;
        if (v == lo) continue;
        if (!changed) {
            out_.assign(frame.begin(), frame.end());
            changed = true;
        }
        acc_[i] += static_cast<double>(v - lo) / static_cast<double>(s);
        if (acc_[i] >= 1) {
            acc_[i] -= 1;
            out_[i] = static_cast<uint8_t>(std::min<int64_t>(lo + s, 255));
        } else {
            out_[i] = static_cast<uint8_t>(lo);
        }
    }
    return changed ? out_ : frame;
}

}  // namespace ovik
