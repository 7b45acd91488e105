#pragma once

#include <QApplication>
#include <QCoreApplication>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/battery/ble_reader.h"
#include "app/hid_worker.h"
#include "app/login_item.h"
#include "boards/board.h"
#include "boards/frame_link.h"
#include "lights/lights.h"
#include "platform/threads/main_queue.h"
#include "shell_fakes.h"
#include "support/gate.h"

namespace ovik::testing_support {

// Where the test binary's QApplication lives; app_test_support.cpp deletes it
// once every test has run, while Qt's own globals still exist.
inline QApplication*& appSlot() {
    static QApplication* app = nullptr;
    return app;
}

// The one QApplication of the test binary, made on first use (offscreen).
inline QApplication& guiApp() {
    if (auto* existing = qobject_cast<QApplication*>(QCoreApplication::instance())) {
        return *existing;
    }
    if (QCoreApplication::instance() != nullptr) std::abort();  // a non-GUI app is in the way
    static int argc = 1;
    static char name[] = "test_app";
    static char* argv[] = {name, nullptr};
    appSlot() = new QApplication(argc, argv);
    return *appSlot();
}

// A board that goes nowhere: its link takes every frame, its presence is a
// flag the test sets, and it counts how often it is asked.
struct TestBoard {
    std::shared_ptr<const Board> board;
    std::shared_ptr<bool> present = std::make_shared<bool>(false);
    std::shared_ptr<int> asked = std::make_shared<int>(0);
    // Opened when its player makes its link, on the player's first frame.
    std::shared_ptr<Gate> linked = std::make_shared<Gate>();

    // `hint`: the usage hint its family would give it.
    static TestBoard make(const std::string& id, const std::string& title,
                          const std::optional<std::string>& hint = std::nullopt,
                          int pid = 0x5678) {
        TestBoard t;
        auto present = t.present;
        auto asked = t.asked;
        auto b = std::make_shared<Board>(
            id, title, KeySlots{}, 0x1234, pid, -1, "lights." + id + ".",
            [linked = t.linked] {
                linked->open();
                return std::shared_ptr<FrameLink>(std::make_shared<SoakLink>());
            },
            [present, asked] {
                ++*asked;
                return *present;
            });
        if (hint) b->hinted(*hint);
        t.board = std::move(b);
        return t;
    }
};

// Everything an App needs to run with no device, no real time, no Bluetooth
// stack and nothing written outside a temporary folder.
struct ShellRig {
    platform::FakeClock clock;
    FakeScheduler scheduler{clock};
    MainQueue main;
    MainQueue loginMain;  // the login item's change notices, kept apart from the scans
    std::filesystem::path dir;
    std::unique_ptr<LoginItem> login;
    FakeBleCentral* central = nullptr;
    std::vector<TestBoard> boards;
    std::vector<Reading> hidReadings;  // what each worker scan finds
    ShellHooks hooks;
    bool access = true;
    int accessRequests = 0;
    bool tray = true;        // the desktop shows a system tray
    bool buildTree = false;  // the program runs from a build folder

    ShellRig() {
        // The boards' presence is scanned where the test is and its answers
        // handed over at once; the device answers likewise (deviceLooks).
        LookSync::resetPresenceForTesting();
        LookSync::setPresenceScanner([](std::function<void()> scan) {
            scan();
            platform::drainMainQueue();
        });
        char tmpl[] = "/tmp/ovik-shell-XXXXXX";
        dir = mkdtemp(tmpl);
        LoginItem::Env e;
        e.autostartDir = dir / "autostart";
        e.program = [] { return std::string("/opt/ovik/bin/ovik"); };
        e.clock = &clock;
        e.toMain = loginMain.executor();
        login = std::make_unique<LoginItem>(std::move(e));
    }
    ~ShellRig() {
        LookSync::setPresenceScanner({});
        LookSync::resetPresenceForTesting();
        login.reset();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }

    std::filesystem::path statePath() const { return dir / "state"; }

    // Starts `app` on this rig with the catalogue's board `id` as the only
    // board, its presence scanned in place, and answers that board's
    // controller once it counts as present; none when it did not come up.
    // The presence scanner is put back by endOneBoard().
    std::shared_ptr<Lights> startWithOneBoard(std::unique_ptr<App>& app, const std::string& id);
    static void endOneBoard();

    AppEnv env(std::vector<std::string> args = {"ovik"}) {
        AppEnv e;
        e.clock = &clock;
        e.scheduler = &scheduler;
        e.boards = [this] {
            std::vector<std::shared_ptr<const Board>> out;
            for (const auto& b : boards) out.push_back(b.board);
            return out;
        };
        e.playerEnv.clock = &clock;
        e.playerEnv.spawnThread = false;
        e.makeBle = [this] {
            auto c = std::make_unique<FakeBleCentral>();
            central = c.get();
            return std::make_unique<BLEReader>(std::move(c), clock);
        };
        e.makeWorker = [this] {
            HidWorkerSources s;
            s.hidpp = [this] { return hidReadings; };
            return std::make_unique<HidWorker>(std::move(s), main.executor());
        };
        e.login = login.get();
        e.statePath = statePath().string();
        e.hidExecutor = main.executor();
        e.hasAccess = [this] { return access; };
        e.deviceLooks = [](std::function<DeviceAnswers()> ask,
                           std::function<void(DeviceAnswers)> done) { done(ask()); };
        e.requestAccess = [this] {
            ++accessRequests;
            return access;
        };
        e.args = std::move(args);
        e.hooks = hooks;
        e.trayAvailable = [this] { return tray; };
        // The icon's pictures are read where the test is.
        e.offMain = [](std::function<void()> work) { work(); };
        e.fromBuildTree = [this] { return buildTree; };
        return e;
    }
};

}  // namespace ovik::testing_support
