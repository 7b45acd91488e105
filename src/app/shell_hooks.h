#pragma once

#include <functional>
#include <optional>
#include <string>

#include "app/state_file.h"

namespace ovik {

class F98Panel;
class MouseLight;
class Speaker;
class Updater;

// What the shell shows of, or asks from, parts of the program that live
// elsewhere: the speaker, the F98 receiver's on-board lighting panel, the
// G87 V2 receiver check, the mouse logo light, the updater and the About
// window. A hook left empty reads as "not there" (no menu item, no line, no
// action), so the shell runs the same before and after each part lands.
struct ShellHooks {
    // K20 GT speaker.
    std::function<bool()> speakerPresent;
    std::function<std::string()> speakerMenuStatus;
    std::function<std::string()> speakerStateDump;
    std::function<void()> speakerRefresh;  // each battery refresh
    std::function<void()> speakerShowWindow;

    // F98 receiver: presence of the receiver and of the cable, and the panel.
    std::function<bool()> f98Present;
    std::function<bool()> f98WiredPresent;
    std::function<std::string()> f98MenuStatus;
    std::function<void()> f98Show;
    // The receiver's presence as the last device look found it, handed
    // over on the main thread after each look; the panel reads this kept
    // answer instead of asking the receiver.
    std::function<void(bool present)> f98Answer;
    // The panel calls the function given here on the main thread after
    // every change the user made in it.
    std::function<void(std::function<void()> rebuildMenu)> f98WatchChanges;
    // The launch's one-time restore of the keyboard's own lighting and its
    // clock sync; returns at once, the writes happen off the main thread.
    std::function<void()> f98LaunchRestore;

    // The G87 V2 1K receiver is attached without its keyboard's cable.
    std::function<bool()> g87Rx1kOnly;

    // Mouse logo light: looked for at each battery refresh; its state line.
    std::function<void()> mouseProbe;
    std::function<std::optional<StateFile::MouseLine>()> mouseLine;

    // Updater. The title of the menu item of an update ready to install.
    std::function<std::optional<std::string>()> updateMenuTitle;
    std::function<void()> checkUpdateInteractive;
    std::function<void()> checkUpdateIfStale;
    std::function<void()> installUpdate;
    // Why the menu cannot check for updates (no update server set); none
    // when it can.
    std::function<std::optional<std::string>()> checkUpdateUnavailable;
    // The periodic checks, once after launch.
    std::function<void()> updaterStart;

    // The speaker, the F98 panel and the updater call the function given
    // here on the main thread when what the menu shows of them changes.
    std::function<void(std::function<void()> rebuildMenu)> watchChanges;

    // The product's hooks: the parts that exist now.
    static ShellHooks standard();
    // Points the updater's hooks at `updater`, which must outlive the shell;
    // its changes join the watched ones.
    static void addUpdater(ShellHooks& hooks, Updater& updater);
};

// The one speaker controller, F98 panel and mouse follower of the run that
// the standard hooks reach, for the program's other hooks to reach the same
// ones. Main thread; each is made when first asked for and lives as long as
// the process.
Speaker& shellSpeaker();
F98Panel& shellF98Panel();
MouseLight& shellMouseLight();

}  // namespace ovik
