#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ovik {

// The software-mode controller of an EV-family keyboard: while a player
// drives such a keyboard it holds it in software mode, and ends that mode
// when playback stops. The controllers come with the EV driver family
// (src/drivers/ev/), which installs them here.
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
    // Once per controller at launch: the quit hook, and the write-back of a
    // backup an earlier process left behind.
    virtual void startup() {}
};

class EvModes {
  public:
    EvModes() = delete;
    // The controller of a board id, or null for boards without one (and
    // before the EV family installed its controllers).
    static std::shared_ptr<EvSoftMode> of(const std::string& boardId);
    // Every controller, in the family's order; empty before installation.
    static std::vector<std::shared_ptr<EvSoftMode>> all();

    using Lookup = std::function<std::shared_ptr<EvSoftMode>(const std::string&)>;
    using List = std::function<std::vector<std::shared_ptr<EvSoftMode>>()>;
    // Called by the EV family when its catalogue entries are built.
    static void install(Lookup of, List all);
};

}  // namespace ovik
