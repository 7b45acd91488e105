#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "boards/press.h"

namespace ovik {

// Key-press-to-send latency and the gaps between outgoing frames, kept for
// boards that ask for them (Board::latencyStats) and logged once a minute as
// quantiles. Player thread only; nothing here locks.
class LatencyStats {
  public:
    // Lines one player writes at most.
    static constexpr int64_t kMaxLines = 240;

    LatencyStats(std::string boardId, bool enabled);

    // A frame went out at `now` carrying the keys `presses`: each press is
    // measured once, at the first frame shipped after it.
    void track(const Presses& presses, double now);
    bool enabled() const { return enabled_ && lines_ < kMaxLines; }

  private:
    void log();

    const std::string boardId_;
    const bool enabled_;
    std::vector<double> lat_;     // ms
    std::vector<double> outGap_;  // ms
    double lastPressT_ = 0;
    double periodAt_ = 0;
    double outAt_ = 0;
    int64_t lines_ = 0;
};

}  // namespace ovik
