#include "player/freeze_line.h"

#include <algorithm>

namespace ovik {

bool FreezeLine::unfreeze(double now) {
    if (!frozen_) return false;
    frozen_ = false;
    if (now > frozenAt_) {
        pausedTotal_ += now - frozenAt_;
        pauses_.emplace_back(frozenAt_, now);
    }
    std::erase_if(pauses_, [&](const auto& p) { return p.second < now - kPauseMemory; });
    return true;
}

void FreezeLine::mapPresses(Presses& presses) const {
    if (untouched()) return;
    // The length of the remembered pauses that begin at or after time x: the
    // part of pausedTotal_ that lies after x and so must not shift it.
    auto laterPauses = [&](double x) {
        double sum = 0;
        for (const auto& [a, b] : pauses_) {
            if (x <= a) sum += b - a;
        }
        return sum;
    };
    std::erase_if(presses, [&](const Press& p) {
        if (frozen_ && p.t >= frozenAt_) return true;
        return std::any_of(pauses_.begin(), pauses_.end(),
                           [&](const auto& ab) { return ab.first <= p.t && p.t <= ab.second; });
    });
    for (Press& p : presses) {
        const double c = p.t;
        p.t = c - pausedTotal_ + laterPauses(c);
        if (p.up) {
            // A key let go during a freeze counts as let go when the freeze began.
            double u = *p.up;
            for (const auto& [a, b] : pauses_) {
                if (a <= u && u <= b) u = a;
            }
            if (frozen_) u = std::min(u, frozenAt_);
            p.up = u - pausedTotal_ + laterPauses(u);
        }
    }
}

}  // namespace ovik
