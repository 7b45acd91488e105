#include "app/app.h"

#include <QAction>
#include <QCoreApplication>
#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QPointer>
#include <QSystemTrayIcon>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iterator>

#include "app/app_icon.h"
#include "app/ble_reader.h"
#include "app/board_list.h"
#include "app/hid_access.h"
#include "app/hid_worker.h"
#include "app/install_place.h"
#include "app/login_item.h"
#include "app/state_file.h"
#include "app/style.h"
#include "boards/ev_modes.h"
#include "boards/lights_log.h"
#include "colorslots/color_slots.h"
#include "drivers/logitech/hidpp.h"
#include "drivers/mouse/mouse_follow.h"
#include "keymap/keymap_engine.h"
#include "keymap/km_key_echo.h"
#include "keymap/km_ovik.h"
#include "keymap/km_player.h"
#include "lights/km_hud.h"
#include "lights/lights.h"
#include "lights/page.h"
#include "lights/page_kbcards.h"
#include "platform/main_queue.h"
#include "platform/ovik_run.h"
#include "platform/serial_queue.h"
#include "platform/settings.h"
#include "ui/taskbar_icon.h"
#include "ui/theme.h"

namespace ovik {

namespace {

// The resumption jobs after launch, in seconds.
constexpr double kResumeAfterLaunch[] = {4, 12, 30, 60};
constexpr double kThemeRedraw = 0.2;
constexpr double kShowLater = 2.0;
constexpr double kStateEvery = 5;
constexpr double kMemoryEvery = 600;
constexpr double kRefreshEvery = 120;

}  // namespace

App::App(QObject* parent) : App(AppEnv{}, parent) {}

App::App(AppEnv env, QObject* parent)
    : QObject(parent),
      env_(std::move(env)),
      clock_(env_.clock ? *env_.clock : platform::Clock::system()),
      hooks_(env_.hooks ? *env_.hooks : ShellHooks::standard()),
      login_(env_.login ? env_.login : &LoginItem::shared()),
      menu_(std::make_unique<QMenu>()) {
    if (env_.scheduler) {
        scheduler_ = env_.scheduler;
    } else {
        ownScheduler_ = makeQtScheduler(this);
        scheduler_ = ownScheduler_.get();
    }
    // The lights pages' mouse card reads the follower through the shell.
    if (hooks_.mouseLine) {
        page::kbHooks().mouse = [line = hooks_.mouseLine] {
            page::KbHooks::Mouse m;
            if (const auto l = line()) {
                m.present = true;
                m.conn = l->conn;
                m.status = l->status;
            }
            return m;
        };
    }
    if (hooks_.mouseProbe) page::kbHooks().mouseProbe = hooks_.mouseProbe;
    page::kbHooks().mouseFollow = mouseFollowSwitch();
    if (env_.statePath.empty()) env_.statePath = StateFile::defaultPath().string();
    ble_ = env_.makeBle ? env_.makeBle() : BLEReader::makeDefault();
    worker_ = env_.makeWorker ? env_.makeWorker() : std::make_unique<HIDWorker>();
    const auto boards = env_.boards ? env_.boards() : ovik::lightBoards();
    lightBoards_.reserve(boards.size());
    for (const auto& board : boards) lightBoards_.push_back(Lights::make(board, env_.playerEnv));
    players_.reserve(lightBoards_.size());
    for (const auto& l : lightBoards_) players_.push_back(l->player.get());
    launchUptime_ = clock_.now();
    menu_->setToolTipsVisible(true);
    menu_->installEventFilter(this);
}

App::~App() {
    // The tray item refers to the menu; let it go first.
    delete item_;
    item_ = nullptr;
}

QIcon App::ovikIcon() {
    return Style::ovikIcon(QGuiApplication::palette());
}

bool App::anyDashArgument() const {
    for (size_t i = 1; i < env_.args.size(); ++i) {
        if (env_.args[i].starts_with("--")) return true;
    }
    return false;
}

void App::lookAtDevices(bool request) {
    if (looking_) {
        lookAgain_ = true;
        requestAgain_ = requestAgain_ || request;
        return;
    }
    looking_ = true;
    // Each of these lists or opens devices, which a slow device or hub can
    // make take long: they run where the device work runs, never here.
    auto ask = [hasAccess = env_.hasAccess, requestAccess = env_.requestAccess, hooks = hooks_,
                request] {
        DeviceAnswers a;
        a.access = hasAccess ? hasAccess() : HIDPP::hasAccess();
        if (!a.access && request) (void)(requestAccess ? requestAccess() : HIDPP::requestAccess());
        a.f98 = hooks.f98Present && hooks.f98Present();
        a.f98Wired = a.f98 && hooks.f98WiredPresent && hooks.f98WiredPresent();
        a.g87Rx1kOnly = hooks.g87Rx1kOnly && hooks.g87Rx1kOnly();
        a.speaker = hooks.speakerPresent && hooks.speakerPresent();
        return a;
    };
    QPointer<App> weak(this);
    auto done = [weak](DeviceAnswers a) {
        if (weak) weak->answersIn(a);
    };
    if (env_.deviceLooks) {
        env_.deviceLooks(std::move(ask), std::move(done));
    } else {
        worker_->look(std::move(ask), std::move(done));
    }
}

void App::answersIn(const DeviceAnswers& answers) {
    looking_ = false;
    const bool speakerCame = answers.speaker && !answers_.speaker;
    answers_ = answers;
    if (hooks_.f98Answer) hooks_.f98Answer(answers.f98);
    answered_ = true;
    if (auto path = std::exchange(f98SnapshotWaiting_, std::nullopt)) startF98Snapshot(*path);
    // A speaker found now is read as a refresh reads it (which skips a
    // speaker the answers did not have yet).
    if (speakerCame && hooks_.speakerRefresh) hooks_.speakerRefresh();
    if (lookAgain_) {
        // The devices changed while the look ran: it may have missed that.
        lookAgain_ = false;
        lookAtDevices(std::exchange(requestAgain_, false));
    }
    rebuild();
}

void App::keepPresent(const std::vector<std::shared_ptr<Lights>>& present) {
    std::set<const Lights*> kept;
    for (const auto& l : present) kept.insert(l.get());
    if (kept == presentKept_) return;
    presentKept_ = std::move(kept);
    rebuild();
}

std::shared_ptr<Lights> App::firstPresent() const {
    for (const auto& l : lightBoards_) {
        if (presentKept_.contains(l.get())) return l;
    }
    return nullptr;
}

void App::startUp() {
    if (launched_) return;
    launched_ = true;
    if (env_.args.empty()) {
        for (const QString& a : QCoreApplication::arguments()) env_.args.push_back(a.toStdString());
    }
    QPointer<App> weak(this);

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
    if (env_.offMain) {
        installAppIcon(env_.offMain);
    } else {
        installAppIcon([](std::function<void()> work) {
            // Drained at exit: a read under way finishes before the process ends.
            static platform::SerialQueue queue("ovik.icon");
            queue.async(std::move(work));
        });
    }

    // 3. Launch at login, unless the user turned it off.
    auto& defaults = platform::settings();
    const bool turnedOff =
        defaults.contains(LoginItem::kWantedKey) && !defaults.boolean(LoginItem::kWantedKey, true);
    if (!turnedOff) {
        // On the login item's queue: the entry is a file, and no file is
        // read on the main thread.
        const bool mayRegister = !anyDashArgument();
        LoginItem* login = login_;
        auto buildTree = env_.fromBuildTree;
        login_->background([login, mayRegister, buildTree]() -> std::function<void()> {
            const LoginItem::Entry entry = login->entry();
            login->set(entry == LoginItem::Entry::on);
            // Only where there is no entry at all: an entry the desktop's
            // settings switched off is the user's answer, and a build folder
            // is nobody's program to start at login until the user says so.
            const bool fromBuild =
                buildTree ? buildTree()
                          : runningInstallPlace().kind == InstallPlace::Kind::buildTree;
            if (entry == LoginItem::Entry::none && mayRegister && fromBuild) {
                LightsLog::write("[开机启动] 从构建目录运行,不自动登记开机启动;要的话在菜单里打开");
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

    // EV keyboards: the quit hook that gives their effect back, and the
    // write-back a previous process left pending.
    if (!platform::OvikRun::snapshot()) {
        for (const auto& mode : EvModes::all()) mode->startup();
    }

    // The device answers the menu shows, and the boards present, looked up
    // off this thread; the menu is rebuilt as they come in. A missing access
    // is asked for (on Linux nothing can prompt: the request says how to
    // install the udev rule).
    lookAtDevices(!platform::OvikRun::snapshot());
    LookSync::afterFreshScan([weak](const std::vector<std::shared_ptr<Lights>>& present) {
        if (weak) weak->keepPresent(present);
    });

    // 4. The tray item with its menu. Whether the desktop shows a tray at all
    //    is its business; the menu is built either way.
    item_ = new QSystemTrayIcon(ovikIcon(), this);
    item_->setToolTip(QStringLiteral("Ovik"));
    item_->setContextMenu(menu_.get());
    connect(menu_.get(), &QMenu::aboutToShow, this, &App::menuAboutToShow);
    connect(menu_.get(), &QMenu::aboutToHide, this, &App::menuAboutToHide);
    // A plain click opens the menu, as a status item's click does.
    connect(item_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason r) {
        if (r == QSystemTrayIcon::Trigger) menu_->popup(QCursor::pos());
    });
    rebuild();
    item_->show();

    // 5. HID input access: asked for with the first look above.

    // 6. The key diagnostics (not with a "--" argument); they watch the
    //    presses going through the event tap while it runs.
    (void)KeyEcho::shared().start(env_.args);

    // 7. Callbacks that outlive the launch hold the App weakly.
    ble_->onUpdate = [weak] {
        platform::dispatchMain([weak] {
            if (weak) weak->render();
        });
    };
    login_->setOnChange([weak] {
        if (weak) weak->rebuild();
    });
    // A change there may be a device come or gone: looked up again.
    if (hooks_.watchChanges) {
        hooks_.watchChanges([weak] {
            if (weak) weak->lookAtDevices();
        });
    }

    // 8. "ovik://" URLs given on the command line are handled as if handed
    //    over by a second start; later ones arrive through handleURL().
    for (size_t i = 1; i < env_.args.size(); ++i) {
        if (env_.args[i].starts_with("ovik://")) handleURL(QString::fromStdString(env_.args[i]));
    }

    // 9. The updater's periodic checks (not in snapshot mode).
    if (!platform::OvikRun::snapshot() && hooks_.updaterStart) hooks_.updaterStart();

    // 10. Appearance changes redraw the title a moment later.
    if (QCoreApplication::instance() != nullptr) qApp->installEventFilter(this);

    // 11. The developer switches that need a running application.
    if (runPostLaunchSwitch()) return;

    // Without a tray the page is the only way in.
    const bool tray =
        env_.trayAvailable ? env_.trayAvailable() : QSystemTrayIcon::isSystemTrayAvailable();
    if (!tray && !platform::OvikRun::snapshot()) openPageWithoutTray();

    // 12. Changes made in the F98 panel show in the menu.
    if (hooks_.f98WatchChanges) {
        hooks_.f98WatchChanges([weak] {
            if (weak) weak->rebuild();
        });
    }
    // 13. The F98's own lighting, restored once, and its clock. Snapshot runs
    //     promise to touch no device.
    if (hooks_.f98LaunchRestore && !platform::OvikRun::snapshot()) hooks_.f98LaunchRestore();

    // 14. The first battery scan and the arrival watch.
    refresh();
    watchHIDAttach();

    // 15. Resume the last effects a few times while devices come up.
    for (size_t i = 0; i < std::size(kResumeAfterLaunch); ++i) {
        const double at =
            i == 0 ? firstResumeDelay(std::getenv(kResumeDelayVar)) : kResumeAfterLaunch[i];
        scheduler_->after(at, [weak] {
            if (weak) weak->resumePresent();
        });
    }

    // 16-18. The lighting-command hook and the EV soft modes start here, in
    //    this order, once they exist; then the keymap engine, with every
    //    board, present or not.
    KMOvik::setHandler([](const std::string& id, const std::optional<std::string>& profile) {
        OvikActions::ovikAction(id, profile);
    });
    // A looping macro's start and end show in the same HUD.
    KMHudNote::setHandler(
        [](const std::string& title, const std::string& symbol, const std::string& text) {
            KMHUD::shared().show(KMHUDInfo::text(title, symbol, text));
        });
    {
        std::vector<std::shared_ptr<const Board>> boards;
        for (const auto& l : lightBoards_) boards.push_back(l->board);
        KeymapEngine::shared().start(std::move(boards));
    }

    // 19. Open a page on request.
    if (std::find(env_.args.begin(), env_.args.end(), "--lights") != env_.args.end()) {
        scheduler_->after(kShowLater, [weak] {
            if (!weak) return;
            if (const auto l = weak->firstPresent()) l->opener.openPage();
        });
    }
    if (std::find(env_.args.begin(), env_.args.end(), "--k20") != env_.args.end()) {
        scheduler_->after(kShowLater, [weak] {
            if (weak && weak->hooks_.speakerShowWindow) weak->hooks_.speakerShowWindow();
        });
    }

    // 20. The timers: state file, memory line, battery refresh.
    scheduler_->every(kStateEvery, [weak] {
        if (weak) weak->writeState();
    });
    scheduler_->every(kMemoryEvery, [weak] {
        if (weak) weak->writeMemoryLine();
    });
    scheduler_->every(kRefreshEvery, [weak] {
        if (weak) weak->refresh();
    });
}

double App::firstResumeDelay(const char* override) {
    const double standard = kResumeAfterLaunch[0];
    if (override == nullptr || *override == '\0') return standard;
    char* end = nullptr;
    const double v = std::strtod(override, &end);
    if (end == override || *end != '\0' || !std::isfinite(v)) return standard;
    return std::clamp(v, 0.0, standard);
}

bool App::runPostLaunchSwitch() {
    std::vector<PostLaunchSwitch> rows;
    if (env_.postLaunch) {
        rows = *env_.postLaunch;
    } else {
        if (env_.postLaunchTable) {
            const PostLaunchContext context{
                *this, lightBoards_, *scheduler_, hooks_,
                [this](const std::string& path) { startF98Snapshot(path); }};
            rows = env_.postLaunchTable(context);
        }
        // The speaker window's snapshot comes with the speaker.
        rows.push_back({"--k20-snapshot", 1, hooks_.speakerSnapshot});
    }
    for (const PostLaunchSwitch& sw : rows) {
        if (!sw.body) continue;
        auto at = std::find(env_.args.begin(), env_.args.end(), sw.name);
        if (at == env_.args.end()) continue;
        if (static_cast<size_t>(env_.args.end() - at) - 1 < sw.values) continue;
        sw.body(sw.values > 0 ? *(at + 1) : std::string());
        return true;
    }
    return false;
}

void App::startF98Snapshot(const std::string& path) {
    if (!answered_) {
        f98SnapshotWaiting_ = path;
        return;
    }
    // From the event loop, once the launch has ended here.
    scheduler_->after(0, [snap = hooks_.f98Snapshot, path] {
        const bool ok = snap && snap(path);
        if (!ok) std::fprintf(stderr, "F98 板载灯效窗口截图写不进 %s\n", path.c_str());
        QCoreApplication::exit(ok ? 0 : 1);
    });
}

void App::openPageWithoutTray() {
    QPointer<App> weak(this);
    scheduler_->after(kShowLater, [weak] {
        if (!weak || weak->lightBoards_.empty()) return;
        std::shared_ptr<Lights> pick = weak->firstPresent();
        const bool present = pick != nullptr;
        if (!pick) pick = weak->lightBoards_.front();
        LightsLog::write("桌面没有系统托盘,直接打开灯效页: " + pick->board->title +
                         (present ? "" : "(没有找到已连接的键盘)"));
        pick->opener.openPage();
    });
}

bool App::handleReopen() {
    std::shared_ptr<Lights> pick = firstPresent();
    if (!pick && !lightBoards_.empty()) pick = lightBoards_.front();
    if (pick) pick->opener.openPage();
    return false;
}

void App::handleURL(const QString& url) {
    if (!url.startsWith(QStringLiteral("ovik://check-update"))) return;
    if (hooks_.checkUpdateInteractive) hooks_.checkUpdateInteractive();
}

bool App::eventFilter(QObject* watched, QEvent* event) {
    if (watched == menu_.get() && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Alt alone would close the menu, so Ctrl+Alt and a number could
        // never reach a calibration item: the menu stays open for it.
        if (key->key() == Qt::Key_Alt || key->key() == Qt::Key_AltGr) return true;
        if (menuKey(*key)) return true;
    }
    if (watched == QCoreApplication::instance() &&
        (event->type() == QEvent::ApplicationPaletteChange ||
         event->type() == QEvent::ThemeChange)) {
        QPointer<App> weak(this);
        scheduler_->after(kThemeRedraw, [weak] {
            if (weak) weak->render();
        });
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace ovik
