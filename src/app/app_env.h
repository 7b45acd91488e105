#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/board_roster.h"
#include "app/hid_worker.h"
#include "app/scheduler.h"
#include "app/shell_hooks.h"
#include "boards/board.h"
#include "platform/threads/clock.h"
#include "platform/hid/hid_service.h"
#include "player/light_player.h"

namespace ovik {

class App;
class BLEReader;
class HidWorker;
class LoginItem;

// What the application runs against. The program takes the defaults; tests
// put in fakes.
struct AppEnv {
    platform::Clock* clock = nullptr;  // null: the system clock
    Scheduler* scheduler = nullptr;    // null: Qt timers owned by the App
    // The catalogue boards, one lights controller each; null: those
    // startingBoards() makes from tables, with its entries that ask the
    // devices as `later`.
    std::function<std::vector<std::shared_ptr<const Board>>()> boards;
    // The entries whose boards only the devices can tell, asked where
    // `askDevices` runs them (null: a queue of their own) at launch and
    // whenever a device comes or goes; their boards join as answers come.
    std::vector<BoardRoster::Later> later;
    std::function<void(std::function<void()>)> askDevices;
    LightPlayer::Env playerEnv{};
    std::function<std::unique_ptr<BLEReader>()> makeBle;     // null: BlueZ
    std::function<std::unique_ptr<HidWorker>()> makeWorker;  // null: the real queries
    LoginItem* login = nullptr;                              // null: LoginItem::shared()
    std::string statePath;                                   // empty: the run-time folder's
    // How HID arrival notifications reach the main thread; null: main queue.
    platform::HidExecutor hidExecutor;
    std::function<bool()> hasAccess;      // null: the HID access check
    std::function<bool()> requestAccess;  // null: Hidpp::requestAccess
    // Where the device answers of the menu are looked up: runs the first
    // function somewhere and hands its answers to the second on the main
    // thread. Null: the HID worker.
    std::function<void(std::function<DeviceAnswers()>, std::function<void(DeviceAnswers)>)>
        deviceLooks;
    // The process arguments; empty: the application's own.
    std::vector<std::string> args;
    std::optional<ShellHooks> hooks;  // none: ShellHooks::standard()
    // Runs once in the launch, when the tray item, its menu and the callbacks
    // are up; true ends the launch there, so the rest of it (the F98 restore,
    // the battery scan, the device watch, the resumptions, the key remapping
    // and the timers) never starts in that process. The program's developer
    // switches that need a running application run from here. Null: the
    // launch goes on.
    std::function<bool(App&)> afterLaunch;
    // Whether the desktop shows a system tray; null: ask Qt.
    std::function<bool()> trayAvailable;
    // Whether this program runs from a build folder (which never registers
    // itself at login unasked); null: where the running program lives.
    // Asked on the login item's queue.
    std::function<bool()> fromBuildTree;
    // Runs the read of the application icon's pictures away from the main
    // thread; null: a queue of its own.
    std::function<void(std::function<void()>)> offMain;
};

}  // namespace ovik
