#pragma once

#include <atomic>
#include <memory>
#include <string>

namespace ovik {

// The software-mode controller of an EV-family keyboard: while a player
// drives such a keyboard it holds it in software mode, and ends that mode
// when playback stops. The controllers come with the EV driver family.
class EvSoftMode {
  public:
    virtual ~EvSoftMode() = default;

    // Set by the calibration window while it drives the keyboard: playback
    // stopping then leaves the software mode on.
    std::atomic<bool> calibrating{false};
    // While set, ending the takeover keeps the keyboard in software mode and
    // its stored effect for the next process.
    std::atomic<bool> keepForRestart{false};

    // Ends the software-mode takeover at once; `reason` goes into the log.
    virtual void endNow(const std::string& reason) = 0;
};

class EvModes {
  public:
    EvModes() = delete;
    // The controller of a board id, or null for boards without one. Until
    // the EV family lands no board has one.
    static std::shared_ptr<EvSoftMode> of(const std::string& boardId);
};

}  // namespace ovik
