#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace ovik {

namespace platform {
class Clock;
}  // namespace platform

// Scheduling of the calling thread: real-time for playing, standard under
// game load reduction. Failures are logged.
void makePlayerRealtime();
void makePlayerStandard();

// What a player thread does about game load reduction after each step: it
// lowers the thread's scheduling as the reduction begins and restores it as
// it ends, and while it lasts logs how many frames went out. Player thread
// only; nothing here locks.
class EcoPacer {
  public:
    // `gameEco` tells whether the reduction is in force (empty:
    // GameEco::active); `schedule` lowers (true) or restores (false) the
    // stepping thread (empty: the calling thread is changed when
    // `ownThread`, else left alone).
    EcoPacer(std::string boardId, std::function<bool()> gameEco,
             std::function<void(bool reduced)> schedule, bool ownThread);

    // A frame went out in this step.
    void shipped() { sentStep_ = true; }
    // After a step; `linkInUse`: whether the board's link is in use (a line
    // due while it is not is skipped, but counted).
    void afterStep(platform::Clock& clock, bool linkInUse);

  private:
    void log(double now);

    const std::string boardId_;
    const std::function<bool()> gameEco_;
    const std::function<void(bool)> schedule_;
    const bool ownThread_;
    bool sentStep_ = false;
    bool ecoWas_ = false;
    int64_t frames_ = 0;
    int64_t lines_ = 0;
    double statAt_ = 0;
};

}  // namespace ovik
