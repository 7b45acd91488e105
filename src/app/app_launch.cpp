// The launch sequence of the application, step by step.
#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QMenu>
#include <QPointer>
#include <QSystemTrayIcon>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <utility>

#include "app/app.h"
#include "drivers/common/owed_hand_back.h"
#include "app/app_icon.h"
#include "app/battery/ble_reader.h"
#include "app/device_looks.h"
#include "app/install_place.h"
#include "app/login_item.h"
#include "app/state_file.h"
#include "boards/ev_modes.h"
#include "log/lights_log.h"
#include "colorslots/color_slots.h"
#include "keymap/keymap_engine.h"
#include "keymap/km_key_echo.h"
#include "keymap/km_ovik.h"
#include "keymap/km_player.h"
#include "lights/hud/km_hud.h"
#include "lights/lights.h"
#include "lights/page.h"
#include "platform/threads/main_queue.h"
#include "platform/session/ovik_run.h"
#include "platform/threads/serial_queue.h"
#include "platform/files/settings.h"
#include "ui/taskbar_icon.h"
#include "ui/theme.h"

namespace ovik {

namespace {

// The resumption jobs after launch, in seconds.
constexpr double kResumeAfterLaunch[] = {4, 12, 30, 60};
constexpr double kShowLater = 2.0;
constexpr double kStateEvery = 5;
constexpr double kMemoryEvery = 600;
constexpr double kRefreshEvery = 120;

bool anyDashArgument(const std::vector<std::string>& args) {
    for (size_t i = 1; i < args.size(); ++i) {
        if (args[i].starts_with("--")) return true;
    }
    return false;
}

}  // namespace

// The steps, in the order startUp() takes them; each holds the App weakly in
// what outlives it.
struct App::Launch {
    // The desktop's look, the colour slots and the application icon.
    static void followDesktop(App& app) {
        // 1. Every window follows the task bar setting as it opens; the theme
        //    follows the desktop's colour scheme from here on, unless the page's
        //    appearance setting chose one; the saved colour slots join the
        //    colour panel.
        TaskbarIcon::boot();
        Theme::startFollowingSystem();
        LightsPage::installAppearance();
        LightsProcess::applyTheme();
        ColorSlots::boot();
        // 2. The application icon: the drawn ring until the icon's pictures are
        //    read (files, so not here on the main thread).
        QGuiApplication::setWindowIcon(ovikIcon());
        if (app.env_.offMain) {
            installAppIcon(app.env_.offMain);
        } else {
            installAppIcon([](std::function<void()> work) {
                // Drained at exit: a read under way finishes before the process ends.
                static platform::SerialQueue queue("ovik.icon");
                queue.async(std::move(work));
            });
        }
    }

    // Launch at login, unless the user turned it off.
    static void registerAtLogin(App& app) {
        auto& defaults = platform::settings();
        const bool turnedOff = defaults.contains(LoginItem::kWantedKey) &&
                               !defaults.boolean(LoginItem::kWantedKey, true);
        if (!turnedOff) {
            // On the login item's queue: the entry is a file, and no file is
            // read on the main thread.
            const bool mayRegister = !anyDashArgument(app.env_.args);
            LoginItem* login = app.login_;
            auto buildTree = app.env_.fromBuildTree;
            app.login_->background([login, mayRegister, buildTree]() -> std::function<void()> {
                const LoginItem::Entry entry = login->entry();
                login->set(entry == LoginItem::Entry::on);
                // Only where there is no entry at all: an entry the desktop's
                // settings switched off is the user's answer, and a build folder
                // is nobody's program to start at login until the user says so.
                const bool fromBuild =
                    buildTree ? buildTree()
                              : runningInstallPlace().kind == InstallPlace::Kind::buildTree;
                if (entry == LoginItem::Entry::none && mayRegister && fromBuild) {
                    LightsLog::write(
                        "[开机启动] 从构建目录运行,不自动登记开机启动;要的话在菜单里打开");
                }
                if (entry == LoginItem::Entry::none && mayRegister && !fromBuild) {
                    // A failure shows in the menu through the refresh that follows.
                    const LoginItem::Result r = login->registerItem();
                    LightsLog::write(r.ok ? "[开机启动] 已登记: " + login->file().string()
                                          : "[开机启动] 登记失败: " + r.error);
                    login->refresh();
                }
                return {};
            });
        }
    }

    // The EV keyboards' pending write-backs, then every device answer and
    // the boards only the devices can tell, asked off the main thread.
    static void askDevices(App& app) {
        QPointer<App> weak(&app);
        // EV keyboards: the quit hook that gives their effect back, and the
        // write-back a previous process left pending. Before them, every
        // other hand-back the last run cut short.
        if (!platform::OvikRun::snapshot()) {
            OwedHandBack::finishAtLaunch();
            for (const auto& mode : EvModes::all()) mode->startup();
        }

        // The device answers the menu shows, and the boards present, looked up
        // off this thread; the menu is rebuilt as they come in. A missing access
        // is asked for (on Linux nothing can prompt: the request says how to
        // install the udev rule).
        app.looks_->look(!platform::OvikRun::snapshot());
        LookSync::afterFreshScan([weak](const std::vector<std::shared_ptr<Lights>>& present) {
            if (weak) weak->keepPresent(present);
        });
        // The boards only the devices can tell are asked for off this thread;
        // those found join the catalogue when the answer comes, and show once a
        // presence scan has them.
        app.roster_->onJoined([weak](const std::vector<std::shared_ptr<Lights>>&) {
            LookSync::afterFreshScan([weak](const std::vector<std::shared_ptr<Lights>>& present) {
                if (weak) weak->keepPresent(present);
            });
        });
        app.roster_->ask();
    }

    // The tray item with its menu, and the key diagnostics.
    static void showTray(App& app) {
        // The tray item with its menu. Whether the desktop shows a tray at all
        // is its business; the menu is built either way.
        app.item_ = new QSystemTrayIcon(ovikIcon(), &app);
        app.item_->setToolTip(QStringLiteral("Ovik"));
        app.item_->setContextMenu(app.menu_.get());
        connect(app.menu_.get(), &QMenu::aboutToShow, &app, &App::menuAboutToShow);
        connect(app.menu_.get(), &QMenu::aboutToHide, &app, &App::menuAboutToHide);
        // A plain click opens the menu, as a status item's click does.
        connect(app.item_, &QSystemTrayIcon::activated, &app,
                [&app](QSystemTrayIcon::ActivationReason r) {
                    if (r == QSystemTrayIcon::Trigger) app.menu_->popup(QCursor::pos());
                });
        app.rebuild();
        app.item_->show();

        // 5. HID input access: asked for with the first look above.

        // 6. The key diagnostics (not with a "--" argument); they watch the
        //    presses going through the event tap while it runs.
        (void)KeyEcho::shared().start(app.env_.args);
    }

    // What outlives the launch, URLs, the updater and the event filter.
    static void wireCallbacks(App& app) {
        QPointer<App> weak(&app);
        // Callbacks that outlive the launch hold the App weakly.
        app.ble_->onUpdate = [weak] {
            platform::dispatchMain([weak] {
                if (weak) weak->render();
            });
        };
        app.login_->setOnChange([weak] {
            if (weak) weak->rebuild();
        });
        // A change there may be a device come or gone: looked up again.
        if (app.hooks_.watchChanges) {
            app.hooks_.watchChanges([weak] {
                if (weak) weak->looks_->look();
            });
        }

        // 8. "ovik://" URLs given on the command line are handled as if handed
        //    over by a second start; later ones arrive through handleURL().
        for (size_t i = 1; i < app.env_.args.size(); ++i) {
            if (app.env_.args[i].starts_with("ovik://")) {
                app.handleURL(QString::fromStdString(app.env_.args[i]));
            }
        }

        // 9. The updater's periodic checks (not in snapshot mode).
        if (!platform::OvikRun::snapshot() && app.hooks_.updaterStart) app.hooks_.updaterStart();

        // 10. Appearance changes redraw the title a moment later.
        if (QCoreApplication::instance() != nullptr) qApp->installEventFilter(&app);
    }

    // The F98 panel's changes and its lighting restored once.
    static void followF98(App& app) {
        QPointer<App> weak(&app);
        // Changes made in the F98 panel show in the menu.
        if (app.hooks_.f98WatchChanges) {
            app.hooks_.f98WatchChanges([weak] {
                if (weak) weak->rebuild();
            });
        }
        // The F98's own lighting, restored once, and its clock. Snapshot runs
        // promise to touch no device.
        if (app.hooks_.f98LaunchRestore && !platform::OvikRun::snapshot()) {
            app.hooks_.f98LaunchRestore();
        }
    }

    // The battery scan, the arrival watch and the resumptions.
    static void watchDevices(App& app) {
        QPointer<App> weak(&app);
        // The first battery scan and the arrival watch.
        app.refresh();
        app.watchArrivals();

        // Resume the last effects a few times while devices come up.
        for (size_t i = 0; i < std::size(kResumeAfterLaunch); ++i) {
            const double at =
                i == 0 ? firstResumeDelay(std::getenv(kResumeDelayVar)) : kResumeAfterLaunch[i];
            app.scheduler_->after(at, [weak] {
                if (weak) weak->resumePresent();
            });
        }
    }

    // The lighting commands, the HUD's notes and the keymap engine.
    static void startKeymap(App& app) {
        QPointer<App> weak(&app);
        // The lighting-command hook and the EV soft modes start here, in this
        // order, once they exist; then the keymap engine, with every board,
        // present or not.
        KMOvik::setHandler([](const std::string& id, const std::optional<std::string>& profile) {
            OvikActions::ovikAction(id, profile);
        });
        // A looping macro's start and end show in the same HUD.
        KMHudNote::setHandler(
            [](const std::string& title, const std::string& symbol, const std::string& text) {
                KMHUD::shared().show(KMHUDInfo::text(title, symbol, text));
            });
        KeymapEngine::shared().start(app.roster_->boards());
        // A board that joins later is remapped as every board is, and its last
        // effect resumed as on an arrival.
        app.roster_->onJoined([weak](const std::vector<std::shared_ptr<Lights>>&) {
            if (!weak) return;
            KeymapEngine::shared().start(weak->roster_->boards());
            weak->resumePresent();
        });
    }

    // The timers: state file, memory line, battery refresh.
    static void startTimers(App& app) {
        QPointer<App> weak(&app);
        app.scheduler_->every(kStateEvery, [weak] {
            if (weak) weak->writeState();
        });
        app.scheduler_->every(kMemoryEvery, [weak] {
            if (!weak) return;
            using namespace platform;
            LightsLog::write(StateFile::memoryLine(OvikRun::footprintMB(), OvikRun::portBreakdown(),
                                                   OvikRun::threadCount()));
        });
        app.scheduler_->every(kRefreshEvery, [weak] {
            if (weak) weak->refresh();
        });
    }

    // Without a system tray nothing else could open a page: the first
    // present board's page opens by itself.
    static void openPageWithoutTray(App& app) {
        QPointer<App> weak(&app);
        app.scheduler_->after(kShowLater, [weak] {
            if (!weak || weak->lightBoards().empty()) return;
            std::shared_ptr<Lights> pick = weak->roster_->firstPresent();
            const bool present = pick != nullptr;
            if (!pick) pick = weak->lightBoards().front();
            LightsLog::write("桌面没有系统托盘,直接打开灯效页: " + pick->board->title +
                             (present ? "" : "(没有找到已连接的键盘)"));
            pick->opener.openPage();
        });
    }
};

void App::startUp() {
    if (launched_) return;
    launched_ = true;
    if (env_.args.empty()) {
        for (const QString& a : QCoreApplication::arguments()) env_.args.push_back(a.toStdString());
    }
    Launch::followDesktop(*this);
    Launch::registerAtLogin(*this);
    Launch::askDevices(*this);
    Launch::showTray(*this);
    Launch::wireCallbacks(*this);
    // What the program runs here (its developer switches that need a
    // running application) may end the launch.
    if (env_.afterLaunch && env_.afterLaunch(*this)) return;
    // Without a tray the page is the only way in.
    const bool tray =
        env_.trayAvailable ? env_.trayAvailable() : QSystemTrayIcon::isSystemTrayAvailable();
    if (!tray && !platform::OvikRun::snapshot()) Launch::openPageWithoutTray(*this);
    Launch::followF98(*this);
    Launch::watchDevices(*this);
    Launch::startKeymap(*this);
    Launch::startTimers(*this);
}

std::shared_ptr<Lights> App::firstPresentBoard() const { return roster_->firstPresent(); }

void App::answersIn(const DeviceAnswers& was) {
    const DeviceAnswers& answers = looks_->answers();
    if (hooks_.f98Answer) hooks_.f98Answer(answers.f98);
    for (const auto& then : std::exchange(answeredWaiting_, {})) then();
    // A speaker found now is read as a refresh reads it (which skips a
    // speaker the answers did not have yet).
    if (answers.speaker && !was.speaker && hooks_.speakerRefresh) hooks_.speakerRefresh();
    rebuild();
}

void App::whenAnswered(std::function<void()> then) {
    if (looks_->answered()) {
        then();
        return;
    }
    answeredWaiting_.push_back(std::move(then));
}

double App::firstResumeDelay(const char* override) {
    const double standard = kResumeAfterLaunch[0];
    if (override == nullptr || *override == '\0') return standard;
    char* end = nullptr;
    const double v = std::strtod(override, &end);
    if (end == override || *end != '\0' || !std::isfinite(v)) return standard;
    return std::clamp(v, 0.0, standard);
}

}  // namespace ovik
