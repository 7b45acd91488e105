#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/threads/scheduler.h"

namespace ovik {

class KeymapEngine;

// When the keymap engine applies again and when running macros stop, around
// the configuration itself: the machine waking, keyboards coming and going,
// the permission changing, the session being locked or left, and a quiet
// re-check every 20 s. Main thread only.
//
// Nothing runs periodically while no profile has a mapping: the 20 s
// re-check and the permission poll start with the first mapping and end
// with the last (refresh() follows every configuration change).
class KMLifecycle {
  public:
    // Main-thread jobs of the running program; tests drive a fake one.
    static Scheduler& mainScheduler();

    struct Env {
        std::function<void(const std::string& reason, bool quiet)> apply;
        std::function<bool()> hasAnyMapping;
        std::function<bool()> recordingPause;
        // The re-check has something to keep: the configuration is enabled
        // or pairs of ours are still recorded.
        std::function<bool()> recheckWanted;
        // May we take keyboards over (the permission that is watched). It
        // opens the input devices: it runs through offMain.
        std::function<bool()> trusted;
        // Runs a job that may block (the permission check) away from the
        // GUI thread; in place when empty.
        std::function<void(std::function<void()>)> offMain;
        // Brings a result back to the main thread; in place when empty.
        std::function<void(std::function<void()>)> toMain;
        std::function<void()> onChange;
        std::function<void(const std::string& reason)> stopMacros;
    };

    static constexpr double kWakeDelay = 3.0;
    static constexpr double kAttachDelay = 1.5;
    static constexpr double kAttachRecheck[2] = {4.0, 10.0};
    static constexpr double kRecheckEvery = 20.0;
    static constexpr double kTrustEvery = 3.0;

    KMLifecycle(Env env, Scheduler& scheduler);
    ~KMLifecycle();
    KMLifecycle(const KMLifecycle&) = delete;
    KMLifecycle& operator=(const KMLifecycle&) = delete;

    // The machine woke: apply a little later.
    void didWake();
    // The machine is going to sleep, the user switched away, the screen was
    // locked: running macros stop.
    void willSleep();
    void sessionResigned();
    void screenLocked();
    // Any HID device appeared: one apply per burst, 1.5 s after its last
    // notice, then two quiet re-checks.
    void deviceAttached();
    // A keyboard went away: running macros stop.
    void keyboardRemoved();
    // The configuration may have gained its first or lost its last mapping:
    // starts or ends the periodic work.
    void refresh();

    bool periodicRunning() const { return recheck_ != nullptr; }

  private:
    void stop(const char* reason);
    void later(double seconds, const std::string& reason, bool quiet);
    void scheduleRecheck();
    void scheduleTrust();
    // Checks the permission through offMain; the answer comes back through
    // toMain and is compared there.
    void checkTrust();
    void trustAnswered(bool now);

    Env env_;
    Scheduler& scheduler_;
    std::shared_ptr<bool> alive_;
    // The last permission answer; none until the first check came back.
    std::optional<bool> lastTrusted_;
    bool trustChecking_ = false;  // a check is on its way: no second one
    std::shared_ptr<Scheduler::Job> attachWork_;
    std::shared_ptr<Scheduler::Job> recheck_;
    std::shared_ptr<Scheduler::Job> trustPoll_;
};

// Wires the process's engine to the machine's sleep, session and device
// watches (not in snapshot and self-test runs). Once.
void startKeymapWatch(KeymapEngine& engine);
// The process's watch after startKeymapWatch(); none before.
KMLifecycle* keymapWatch();

}  // namespace ovik
