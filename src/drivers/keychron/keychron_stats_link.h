#pragma once

#include <optional>
#include <string>

#include "drivers/common/link_core.h"

namespace ovik {

// The counts behind a Keychron link's statistics line: the colour pushes of
// each window of ten seconds, the packets they sent, the whole frames (with
// the region table and brightness of black mode) and, through the receiver,
// how long its writes and their answers took. A line for each of the first
// few windows, then silence. A value: the link keeps one, touched under its
// core's fence (the player thread).
class KeychronStats {
  public:
    static constexpr double period = 10.0;
    static constexpr int linesMax = 12;

    explicit KeychronStats(double now) : windows_(now) {
        static_assert(period == FrameWindows::kWindow);
    }

    // `n` colour packets went out.
    void packets(int n) { windows_.tally().packets += n; }
    // A group of packets through the receiver: its writes took `writeMs`,
    // the wait for their answers `ackMs`.
    void receiverGroup(double writeMs, double ackMs) {
        Tally& t = windows_.tally();
        t.rxWriteMs += writeMs;
        t.rxAckMs += ackMs;
        ++t.rxGroups;
    }
    // A whole frame (or the frame that failed) took `ms`.
    void frame(double ms) {
        Tally& t = windows_.tally();
        t.sendMs += ms;
        ++t.sendN;
    }
    // A colour push that took `ms` ended at `now`: the line of the window it
    // ended, while lines are left (`miss` and `nak` are the link's totals,
    // `black` its mode); the counts start again with every window.
    std::optional<std::string> pushed(double now, double ms, int miss, int nak, bool black);

  private:
    // What a window counts beside its frames.
    struct Tally {
        int packets = 0;
        double sendMs = 0;
        int sendN = 0;
        double rxWriteMs = 0;
        double rxAckMs = 0;
        int rxGroups = 0;
    };
    TalliedWindows<Tally> windows_;
    int lines_ = 0;
};

}  // namespace ovik
