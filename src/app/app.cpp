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
#include "app/arrival_watch.h"
#include "app/battery/ble_reader.h"
#include "app/board_list.h"
#include "app/device_looks.h"
#include "app/hid_access.h"
#include "app/hid_worker.h"
#include "app/install_place.h"
#include "app/login_item.h"
#include "app/state_file.h"
#include "app/style.h"
#include "boards/ev_modes.h"
#include "log/lights_log.h"
#include "colorslots/color_slots.h"
#include "drivers/logitech/hidpp_link.h"
#include "drivers/mouse/mouse_link.h"
#include "keymap/keymap_engine.h"
#include "keymap/km_key_echo.h"
#include "keymap/km_ovik.h"
#include "keymap/km_player.h"
#include "lights/hud/km_hud.h"
#include "lights/lights.h"
#include "lights/page.h"
#include "lights/page_kbcards.h"
#include "platform/threads/main_queue.h"
#include "platform/session/ovik_run.h"
#include "platform/threads/serial_queue.h"
#include "platform/files/settings.h"
#include "platform/session/will_terminate.h"
#include "ui/taskbar_icon.h"
#include "ui/theme.h"

namespace ovik {

namespace {

constexpr double kThemeRedraw = 0.2;

// The menu's device answers as the program looks them up. Each of these
// lists or opens devices, which a slow device or hub can make take long:
// they run where the device work runs, never on the main thread.
DeviceLooks::Ask deviceAsk(const AppEnv& env, const ShellHooks& hooks) {
    return [hasAccess = env.hasAccess, requestAccess = env.requestAccess, hooks](bool request) {
        DeviceAnswers a;
        a.access = hasAccess ? hasAccess() : Hidpp::hasAccess();
        if (!a.access && request) (void)(requestAccess ? requestAccess() : Hidpp::requestAccess());
        a.f98 = hooks.f98Present && hooks.f98Present();
        a.f98Wired = a.f98 && hooks.f98WiredPresent && hooks.f98WiredPresent();
        a.g87Rx1kOnly = hooks.g87Rx1kOnly && hooks.g87Rx1kOnly();
        a.speaker = hooks.speakerPresent && hooks.speakerPresent();
        return a;
    };
}

// Every board's player from the quit on, never destroyed: a hand-back the
// quit gave up (its keyboard stopped answering) may still run on a board's
// link, which only that board's player owns when it never played (a started
// player is kept by its thread anyway). Kept here, the links stay reachable
// and alive, and the App's teardown neither waits for such a hand-back nor
// frees what it still uses. Main thread.
void keepPlayersAfterQuit(const std::vector<std::shared_ptr<Lights>>& lights) {
    static auto* const kept = new std::vector<std::shared_ptr<LightPlayer>>();
    for (const auto& l : lights) kept->push_back(l->player);
}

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
    page::kbHooks().mouseFollow = mouseFollowSwitch();
    if (env_.statePath.empty()) env_.statePath = StateFile::defaultPath().string();
    ble_ = env_.makeBle ? env_.makeBle() : BLEReader::makeDefault();
    worker_ = env_.makeWorker ? env_.makeWorker() : std::make_unique<HidWorker>();
    // The mouse's look lists the devices: the card's switch hands it to the
    // HID worker, as the battery refresh does, and the page shows what it
    // found at its next refresh.
    if (hooks_.mouseProbe) {
        page::kbHooks().mouseProbe = [weak = QPointer<App>(this), probe = hooks_.mouseProbe] {
            if (weak && weak->worker_) weak->worker_->post(probe);
        };
    }
    DeviceLooks::Run run = env_.deviceLooks;
    if (!run) {
        run = [worker = worker_.get()](std::function<DeviceAnswers()> ask,
                                       std::function<void(DeviceAnswers)> done) {
            worker->look(std::move(ask), std::move(done));
        };
    }
    looks_ = std::make_unique<DeviceLooks>(deviceAsk(env_, hooks_), std::move(run),
                                           [this](const DeviceAnswers& was) { answersIn(was); });
    std::vector<std::shared_ptr<const Board>> boards;
    if (env_.boards) {
        boards = env_.boards();
    } else {
        BoardShelf::Layout layout = startingBoards();
        boards = std::move(layout.fixed);
        for (const BoardShelf::Later& l : layout.later) {
            env_.later.push_back({l.at, [place = l.place] { return askedBoards(place); }});
        }
    }
    BoardRoster::OffMain askDevices = env_.askDevices;
    if (!askDevices) {
        // A queue of its own, not the HID worker: the quit leaves an ask
        // stuck on a device to end with the process instead of waiting on it.
        askDevices = [](std::function<void()> work) {
            platform::sharedQueue("ovik.catalogue").async(std::move(work));
        };
    }
    roster_ = std::make_unique<BoardRoster>(boards, std::move(env_.later), env_.playerEnv,
                                            std::move(askDevices));
    launchUptime_ = clock_.now();
    menu_->setToolTipsVisible(true);
    menu_->installEventFilter(this);
}

App::~App() {
    // The tray item refers to the menu; let it go first.
    delete item_;
    item_ = nullptr;
    // After the quit every keyboard is handed back and the process ends
    // next: a device look a slow keyboard holds must not hold that up.
    // So must a hand-back still running on a board's link.
    if (platform::WillTerminate::posted()) {
        HidWorker::abandon(std::move(worker_));
        keepPlayersAfterQuit(roster_->lights());
    }
}

QIcon App::ovikIcon() {
    return Style::ovikIcon(QGuiApplication::palette());
}

void App::keepPresent(const std::vector<std::shared_ptr<Lights>>& present) {
    if (roster_->keepPresent(present)) rebuild();
}

bool App::handleReopen() {
    std::shared_ptr<Lights> pick = roster_->firstPresent();
    if (!pick && !lightBoards().empty()) pick = lightBoards().front();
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
