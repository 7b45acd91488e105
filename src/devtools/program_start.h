#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ovik {

class App;
class SimMode;

namespace platform {
class SignalPipe;
}

// The developer parts of the program's start, each called once from the
// process entry on the main thread.

// Under a list run (runKeepsSettingsUnsaved()), the settings are replaced by
// a copy in memory: the runs click and fold on the lights page as a user
// would, and the user's own settings stay as they were.
void keepSettingsUnsavedFor(const std::vector<std::string>& args);

// The simulated-device mode as the environment asks for it (null when
// OVIK_SIM is unset). Each id it does not know is said through `say`,
// except in snapshot runs (whose log already reaches the terminal).
[[nodiscard]] std::unique_ptr<SimMode> simFromEnvironment(
    const std::function<void(std::string_view line)>& say);

// The end-to-end tests' keyboard of OVIK_FAKE_KEYBOARD, taken over without
// touching the machine's; with OVIK_FAKE_KEYBOARD_DENIED, as on a machine
// without /dev/uinput. Nothing when the variable is unset or unreadable.
void installFakeKeyboardFromEnvironment();

// The pictures drawn without the App object, once the GUI application
// exists: the HUD's snapshot switch first (with both given, the HUD picture
// is the one drawn), then in snapshot mode the keymap snapshot over its
// fixed list of boards, which runs the event loop until its picture is
// written. The exit status when one of them ran.
[[nodiscard]] std::optional<int> runPicturesWithoutApp(const std::vector<std::string>& args);

// The signals the simulated-device mode answers while the application runs:
// SIGUSR1 chooses the tray menu's quit item as a click on it does (so tests
// quit through the menu of the real program), and with OVIK_SIM_LATER
// SIGUSR2 plugs in the keyboards held back. Kept for as long as the event
// loop runs; none without `sim`.
[[nodiscard]] std::vector<std::unique_ptr<platform::SignalPipe>> watchSimSignals(SimMode* sim,
                                                                                 App& app);

}  // namespace ovik
