#pragma once

// The program's application object in this process under OVIK_SIM=k20gt:
// the simulated K20 GT is the only device, the shell's hooks are the
// program's own (so the speaker is the program's one controller), and only
// what would reach outside (Bluetooth, the login entry, the battery scan)
// is a stand-in. The tray menu is opened and its speaker row chosen as a
// user does.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QMenu>
#include <QWidget>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/battery/ble_reader.h"
#include "app/hid_worker.h"
#include "app/login_item.h"
#include "app/shell_fakes.h"
#include "devtools/after_launch.h"
#include "devtools/sim_mode.h"
#include "drivers/k20/sim/sim_k20.h"
#include "platform/hid/sim_hid.h"
#include "support/gui_app.h"
#include "support/scoped_env.h"

namespace ovik::e2e {

// Runs the event loop until `done` holds; the deadline is only a safety net.
inline bool spinUntil(const std::function<bool()>& done, int ms = 15'000) {
    const QDeadlineTimer net(ms);
    while (!done()) {
        if (net.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

struct K20AppRig {
    test::ScopedEnv simIds{"OVIK_SIM", "k20gt"};
    std::unique_ptr<SimMode> sim;
    std::unique_ptr<platform::ScopedHidService> use;
    sim::SimK20* speaker = nullptr;
    platform::FakeClock clock;
    testing_support::FakeScheduler scheduler{clock};
    testing_support::MainQueue main;
    std::filesystem::path dir;
    std::unique_ptr<LoginItem> login;
    std::unique_ptr<App> app;

    explicit K20AppRig(std::vector<std::string> args = {"ovik"}) {
        testing_support::guiApp();
        sim = SimMode::fromEnvironment();
        if (!sim || sim->served().empty()) return;
        use = std::make_unique<platform::ScopedHidService>(sim->hid());
        speaker = dynamic_cast<sim::SimK20*>(sim->served().front().board.get());
        // The program's simulated mode keeps no report record; these tests
        // read the speaker's.
        if (speaker != nullptr) speaker->device()->setRecording(true);
        char tmpl[] = "/tmp/ovik-k20rig-XXXXXX";
        dir = mkdtemp(tmpl);
        LoginItem::Env le;
        le.autostartDir = dir / "autostart";
        le.program = [] { return std::string("/opt/ovik/bin/ovik"); };
        le.clock = &clock;
        le.toMain = main.executor();
        login = std::make_unique<LoginItem>(std::move(le));
        AppEnv e;
        e.clock = &clock;
        e.scheduler = &scheduler;
        e.boards = [] { return std::vector<std::shared_ptr<const Board>>{}; };
        e.makeBle = [this] {
            return std::make_unique<BLEReader>(std::make_unique<testing_support::FakeBleCentral>(),
                                               clock);
        };
        e.makeWorker = [this] {
            HidWorkerSources s;
            s.hidpp = [] { return std::vector<Reading>{}; };
            // Its answers reach the main thread as in the program: the menu's
            // device answers come this way.
            return std::make_unique<HidWorker>(std::move(s));
        };
        e.login = login.get();
        e.statePath = (dir / "state").string();
        e.hidExecutor = main.executor();
        e.hasAccess = [] { return true; };
        e.requestAccess = [] { return true; };
        e.args = std::move(args);
        e.trayAvailable = [] { return true; };
        // The program's start-up hook, which reads "--k20".
        e.afterLaunch = runAfterLaunchSwitches;
        app = std::make_unique<App>(std::move(e));
        app->startUp();
    }
    ~K20AppRig() {
        app.reset();
        login.reset();
        // The program's speaker outlives this rig: it sees its speaker go.
        if (sim) {
            for (const auto& d : sim->hid()->all()) d->unplug();
        }
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }

    // Opens the tray menu and answers its speaker row, if there is one.
    QAction* speakerRow() {
        QMenu* m = app->menu();
        m->popup(QPoint(0, 0));
        QAction* row = nullptr;
        for (QAction* a : m->actions()) {
            if (a->text().contains(QStringLiteral("K20 GT 音箱"))) row = a;
        }
        return row;
    }
    void closeMenu() { app->menu()->hide(); }
    // The speaker row once the menu has it: the menu shows the device
    // answers the HID worker looked up, which come in after the launch.
    // The menu is closed again; null when the row never came.
    QAction* speakerRowOnceFound() {
        const bool found = spinUntil([&] {
            const bool there = speakerRow() != nullptr;
            closeMenu();
            return there;
        });
        if (!found) return nullptr;
        // The menu as it stands once closed: the row is taken after the close.
        for (QAction* a : app->menu()->actions()) {
            if (a->text().contains(QStringLiteral("K20 GT 音箱"))) return a;
        }
        return nullptr;
    }

    // The program's speaker window, once shown.
    static QWidget* window() {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w->objectName() == QLatin1String("speakerWindow")) return w;
        }
        return nullptr;
    }
    static QWidget* control(const char* name) {
        QWidget* w = window();
        return w ? w->findChild<QWidget*>(QString::fromLatin1(name)) : nullptr;
    }
};

}  // namespace ovik::e2e
