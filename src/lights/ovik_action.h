#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lights/hud/km_hud.h"

namespace ovik {

class Lights;

// Lighting commands fired by remapped keys (main thread): which keyboard's
// page a command acts on, and the command carried out there. The commands
// are the key map's table of Ovik rows; each row carries what it does.
class OvikActions {
  public:
    explicit OvikActions(Lights& lights) : lights_(lights) {}
    OvikActions(const OvikActions&) = delete;
    OvikActions& operator=(const OvikActions&) = delete;

    // The page a command acts on, and why it was chosen (for the log).
    struct OvikTarget {
        std::shared_ptr<Lights> page;
        std::string label;
    };
    // Among the present pages (in catalogue order): the one whose board's
    // "VVVV:PPPP" equals the first part of the profile id split at "@" (not
    // for "*" or no profile); else the first whose window is the active
    // window, else the first whose window shows, else the first that plays,
    // else the first. None when no board is present.
    static std::optional<OvikTarget> ovikTarget(
        const std::optional<std::string>& profile,
        const std::vector<std::shared_ptr<Lights>>& present);
    // Runs command `id` on the keyboard in use: one log line, the command,
    // its result in the on-screen HUD. When no look at the devices has come
    // back yet, the command runs once the first one is in (the caller never
    // waits).
    static void ovikAction(const std::string& id, const std::optional<std::string>& profile);
    // Performs command `id` on this page and its player; what the HUD
    // shows. Every outcome, also an unknown id, is a message.
    KMHUDInfo ovikPerform(const std::string& id);

  private:
    Lights& lights_;
};

}  // namespace ovik
