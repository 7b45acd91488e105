#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "keymap/km_config.h"
#include "keymap/km_macro.h"
#include "keymap/km_player.h"
#include "platform/threads/clock.h"
#include "platform/input/keytap.h"
#include "platform/threads/serial_queue.h"

namespace ovik {

// Makes an action happen: posts a key or a combination on the serial queue
// "ovik.keymap.macro", presses a media key through the virtual keyboard,
// starts or stops a macro, and hands application launches and lighting
// commands to the main thread. `perform` runs on the tap thread and never
// waits there.
class KMPerformer {
  public:
    struct Env {
        // Writes one event to the virtual keyboard; false when it could not.
        std::function<bool(const platform::KeyEmit&)> write;
        // The tap's rate-limited key log, and the plain log.
        std::function<void(const std::string&)> klog;
        std::function<void(const std::string&)> log;
        // Runs a job on the main thread.
        std::function<void(std::function<void()>)> toMain;
        // Main thread: opens an application (the standard launcher when
        // empty).
        std::function<void(const std::string& path)> openApp;
        // Main thread: a lighting command for a profile (none: no profile).
        std::function<void(const std::string& id, const std::optional<std::string>& profile)> ovik;
        // The waits between synthetic events (the system clock when null).
        platform::Clock* clock = nullptr;
        // The macro player's waits and on-screen note; its posts go through
        // `write`.
        std::function<void(double, const std::function<bool()>&)> macroWait;
        std::function<void(const std::string&, const std::string&, const std::string&)> hud;
    };

    explicit KMPerformer(Env env);
    ~KMPerformer();
    KMPerformer(const KMPerformer&) = delete;
    KMPerformer& operator=(const KMPerformer&) = delete;

    // The process's performer: writes through the shared tap's virtual
    // keyboard; stops its macros when the machine sleeps and at quit.
    static KMPerformer& shared();

    // One edge of an action (tap thread). `flags` are the triggering event's;
    // `profile` the id of the profile it belongs to (empty: none).
    void perform(const KMAction& action, bool down, uint64_t flags, const std::string& profile);
    // The events of one edge of a key or combination action, with the
    // bookkeeping of held keys and the key log line; nothing is posted
    // (tap thread).
    std::vector<KMMacro::Ev> keyEvents(const KMAction& a, bool down, uint64_t flags);
    // Posts the events in order on the macro queue, with their waits.
    void postEvs(std::vector<KMMacro::Ev> evs);
    // The tap stopped: the held keys it knew of are forgotten (the tap let
    // go of them on the virtual keyboard).
    void tapStopped();

    KMPlayer& player() { return player_; }
    // Waits until every post and macro queued so far is done (tests, quit).
    void drain();

    // The virtual keyboard's key for a media key type; none for an unknown.
    static std::optional<uint16_t> mediaCode(uint32_t nxKeyType);
    // The owner key that names the jobs of one macro key.
    static std::string ownerKey(const std::string& profile, const KMAction& action);

  private:
    void post(const KMMacro::Ev& ev) const;
    void keyOrCombo(const KMAction& a, bool down, uint64_t flags);
    void media(const KMAction& a, bool down, uint64_t flags);
    void macro(const KMAction& a, bool down, const std::string& profile);

    Env env_;
    platform::Clock& clock_;
    // Tap thread only.
    std::set<int64_t> heldCombo_;
    std::set<std::string> macroHeld_;
    KMPlayer player_;
    // Last: destroyed first, so queued posts end while the rest still lives.
    platform::SerialQueue macroQ_;
};

// Opens an application on the main thread and logs how it went.
namespace KMOpenApp {
void open(const std::string& path, const std::function<void(const std::string&)>& log);
}

}  // namespace ovik
