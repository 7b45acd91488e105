#pragma once

#include <utility>
#include <vector>

#include "boards/press.h"

namespace ovik {

// The effect time line of a picture that can be frozen and resumed: effect
// time stands still while frozen, and every finished freeze is taken out of
// it, so a resumed effect goes on where it stood. A value: the player keeps
// one, guarded by its `lock`.
class FreezeLine {
  public:
    // Seconds a finished freeze is remembered for mapping presses.
    static constexpr double kPauseMemory = 15.0;

    bool frozen() const { return frozen_; }
    void freeze(double now) {
        frozen_ = true;
        frozenAt_ = now;
    }
    // Resumes at `now`; false when nothing was frozen.
    bool unfreeze(double now);
    // Effect time: (freeze start while frozen, else now) minus the frozen total.
    double effectTime(double now) const { return (frozen_ ? frozenAt_ : now) - pausedTotal_; }
    // No freeze on record: effect time is the clock's.
    bool untouched() const { return pausedTotal_ == 0 && !frozen_; }
    // Maps captured presses onto effect time: presses made while frozen go,
    // a key let go during a freeze counts as let go when the freeze began.
    void mapPresses(Presses& presses) const;

  private:
    bool frozen_ = false;
    double frozenAt_ = 0;
    double pausedTotal_ = 0;
    std::vector<std::pair<double, double>> pauses_;  // (start, end) of the remembered freezes
};

}  // namespace ovik
