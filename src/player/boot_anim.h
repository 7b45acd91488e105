#pragma once

#include <mutex>
#include <string>

#include "boards/frame_link.h"

namespace ovik {

// The start-up animation. It draws nothing in this program; what remains is
// the per-player tracker that the player consults around every shipped frame:
// while a run is marked, the read-outs on the keys stay off and bar effects
// are drawn on the keys.
//
// The settings, the style names, the preview run and the wake observer land
// with the start-up animation work; until then nothing marks a run.
namespace BootAnim {

class Tracker {
  public:
    bool isRunning() const;
    // Ends a marked run without a frame.
    void cancel();
    // The player stopped sending (stopped, held or idle).
    void quietNow();
    // Called before the read-outs of every shipped frame: ends a marked run.
    // The frame is left as it is.
    void mix(Frame& frame, double brightness);
    // Called after every send with the link's connection state.
    void afterSend(bool up, const std::string& boardId);

  private:
    mutable std::mutex lk_;  // guards every field below
    bool running_ = false;
    bool prevUp_ = false;
    bool everUp_ = false;
    bool quiet_ = false;
    double downSince_ = 0;
};

}  // namespace BootAnim

}  // namespace ovik
