#pragma once

namespace ovik {

// Whether the program's windows show in the desktop's task bar and window
// switcher. The program lives in the tray; by default its open windows are
// listed like any other program's, so the user can switch to them. The user
// can turn that off on the lights page, which shows the switch only where
// the desktop offers the control.
class TaskbarIcon {
  public:
    TaskbarIcon() = delete;

    // The stored key keeps the name it was first written under: settings
    // files carry it.
    static constexpr const char* kKey = "ui.dockIcon";

    // The setting: the stored truth value, true when there is none.
    static bool enabled();
    // Stores the setting, then brings every open window in line with it.
    static void setEnabled(bool on);
    // The desktop can keep a window out of its task bar.
    static bool offered();

    // Installs the observer that gives every window the setting as it opens.
    // Does nothing in snapshot mode, or the second time. Main thread.
    static void boot();
    // Gives every open top-level window the setting. Main thread.
    static void refresh();
};

}  // namespace ovik
