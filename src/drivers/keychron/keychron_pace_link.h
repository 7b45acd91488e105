#pragma once

#include <functional>

#include "drivers/common/link_time.h"

namespace ovik {

// How often a Keychron link tries and looks again: when the next take-over
// may be tried after a refusal, whether the silence of a keyboard not yet
// on its receiver was logged, and, for a receiver, how often it looks for
// the cable of the same keyboard. A value: the link keeps one, touched under
// its core's fence (the player thread).
struct KeychronPace {
    // Between two looks whether a receiver should give way to the cable.
    static constexpr double yieldGap = 2.0;

    double failUntil = LinkTime::past;  // no take-over is tried before it
    bool quietLogged = false;           // the receiver's silence is logged once
    double cableAt = LinkTime::past;
    bool cable = false;
    double yieldAt = LinkTime::past;

    // Whether the cable holds the keyboard: `look` asks again once `gap`
    // seconds passed since the last time, else the answer it gave then holds.
    bool cableHolds(double now, double gap, const std::function<bool()>& look) {
        if (now - cableAt > gap) {
            cableAt = now;
            cable = look();
        }
        return cable;
    }
    // Whether it is time to look again for the cable to give way to.
    bool yieldDue(double now) {
        if (now - yieldAt < yieldGap) return false;
        yieldAt = now;
        return true;
    }
};

}  // namespace ovik
