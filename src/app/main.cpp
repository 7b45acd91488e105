// The process entry: a developer switch, when one is given, runs instead of
// the tray application; otherwise the tray application starts.
#include <unistd.h>

#include <QApplication>
#include <QThread>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app.h"
#include "app/app_icon.h"
#include "app/app_start.h"
#include "app/board_list.h"
#include "app/entry.h"
#include "app/instance_channel.h"
#include "app/instance_lock.h"
#include "app/qt_chinese.h"
#include "app/quit_path.h"
#include "app/quit_signals.h"
#include "app/shell_hooks.h"
#include "log/lights_log.h"
#include "zones/custom_fx_store.h"
#include "devtools/after_launch.h"
#include "devtools/dev_switches.h"
#include "devtools/hud_snapshot.h"
#include "devtools/program_start.h"
#include "devtools/sim_mode.h"
#include "keymap/km_stop_signals.h"
#include "light_show/light_show_store.h"
#include "lights/page_look.h"
#include "media/game_link.h"
#include "platform/hid/hid_service.h"
#include "platform/hid/sim_hid.h"
#include "platform/threads/huge_text.h"
#include "platform/input/key_mapping_store.h"
#include "platform/input/keytap.h"
#include "platform/session/ovik_run.h"
#include "platform/session/signal_pipe.h"
#include "platform/files/settings.h"
#include "platform/session/version.h"
#include "presets/preset_store.h"

namespace {

// One unbuffered write, so the line never interleaves with log output.
void say(std::string_view text) {
    const std::string line = std::string(text) + "\n";
    [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, line.data(), line.size());
}

// Makes this process the user's one running copy, or hands the errand of a
// plain start to the copy that runs. Answers the exit status when this
// process must end instead of running.
std::optional<int> becomeTheOnlyCopy(ovik::InstanceLock& lock, ovik::InstanceChannel& channel,
                                     bool plain, const QString& url) {
    using ovik::InstanceLock;
    using Message = ovik::InstanceChannel::Message;
    const auto file = InstanceLock::defaultFile();
    if (!file) {
        say("Ovik 找不到只属于本用户的运行目录,无法保证只运行一份,退出");
        return 1;
    }
    const Message errand =
        url.isEmpty() ? Message{Message::Kind::reopen, {}} : Message{Message::Kind::url, url};
    // The running copy takes its lock first and listens right after; give it
    // a few seconds to be reachable, and take over when it ends meanwhile.
    for (int attempt = 0; attempt < 30; ++attempt) {
        lock = InstanceLock::tryTake(*file);
        if (lock.held()) break;
        if (lock.outcome() == InstanceLock::Outcome::unusable) {
            say("Ovik 无法使用运行锁文件,退出: " + file->string());
            return 1;
        }
        if (!plain) {
            say("Ovik 已在运行;带开发参数的启动不能与它同时运行,退出");
            return 1;
        }
        if (channel.handOver(errand)) {
            // Not silent: whoever started this one sees where it went.
            say(url.isEmpty() ? std::string("Ovik 已在运行:已让它打开灯效窗口,本次启动退出")
                              : "Ovik 已在运行:已把 " + url.toStdString() + " 交给它,本次启动退出");
            return 0;
        }
        QThread::msleep(100);
    }
    if (!lock.held()) {
        say("Ovik 已在运行,但没有回应,退出");
        return 1;
    }
    // Nobody else listens while the lock is ours; a socket file left by a
    // copy that died is replaced.
    (void)channel.listen();
    return std::nullopt;
}

// The normal start: the tray application with its event loop.
int runApplication(int& argc, char** argv, ovik::SimMode* sim, ovik::QuitOnSignals& quitOnSignals) {
    std::vector<std::string> args(argv, argv + argc);
    // Without a display Qt would abort with a message of its own.
    if (!ovik::displayAvailable(args, [](const char* name) { return std::getenv(name); })) {
        say(ovik::kNoDisplayLine);
        return 1;
    }
    QApplication app(argc, argv);
    // A termination signal that came during the start so far quits the
    // event loop as soon as it runs.
    quitOnSignals.watch();
    QApplication::setApplicationName(QStringLiteral("Ovik"));
    QApplication::setApplicationVersion(QString::fromStdString(ovik::version()));
    // The desktop entry the window lists and task bars match the windows to.
    QApplication::setDesktopFileName(QString::fromLatin1(ovik::kAppId));
    (void)ovik::loadQtChinese();

    const bool snapshot = ovik::platform::OvikRun::snapshot();
    if (snapshot) say("截图模式:不碰任何设备");

    // The HUD's and the keymap's pictures run without the App object.
    if (auto status = ovik::runPicturesWithoutApp(args)) return *status;

    // One copy per user: the lock is taken before anything is touched. A
    // plain start (or one for an "ovik://" URL) while the program already
    // runs hands its errand to the running copy and ends; any other start
    // ends with a line saying why. Snapshot runs touch no device and run on
    // their own.
    bool plain = true;
    QString url;
    for (size_t i = 1; i < args.size(); ++i) {
        if (args[i].starts_with("--")) plain = false;
        if (url.isEmpty() && args[i].starts_with("ovik://")) url = QString::fromStdString(args[i]);
    }
    ovik::InstanceChannel channel;
    ovik::InstanceLock lock;
    if (!snapshot) {
        if (auto status = becomeTheOnlyCopy(lock, channel, plain, url)) return *status;
    }

    // The light shows' file is read on the store's queue meanwhile: the
    // windows find the shows in memory.
    ovik::LightShowStore::load();
    // So are the saved presets and the zoned effects.
    ovik::PresetStore::loadShared();
    ovik::CustomFxStore::loadShared();
    // Tray only: no window's closing ends the process, only the quit command
    // or a termination signal does.
    QApplication::setQuitOnLastWindowClosed(false);
    ovik::KeyboardsOnStop keyboardsOnStop;
    // Under OVIK_SIM, the signals tests quit and plug keyboards in with,
    // from the moment the App is up.
    std::vector<std::unique_ptr<ovik::platform::SignalPipe>> simSignals;
    // The catalogue reads each board's calibration file; that is file input,
    // so it is read off the main thread, and the App is built once it is in,
    // with the event loop running meanwhile. The entries that must ask the
    // devices are asked once the App is up, and their boards join then.
    ovik::AppStart::Steps steps;
    steps.read = [sim] {
        if (sim != nullptr) sim->holdBoardsRead();
        // The stores are taken here, off the main thread, so the windows the
        // App builds find them in memory and the GUI thread never waits for
        // a store's start read to end.
        (void)ovik::PresetStore::shared();
        (void)ovik::CustomFxStore::shared();
        (void)ovik::LightShowStore::damage();
        return ovik::startingBoards();
    };
    steps.env = [](ovik::BoardShelf::Layout layout) {
        ovik::AppEnv env;
        env.boards = [boards = std::move(layout.fixed)] { return boards; };
        for (const ovik::BoardShelf::Later& l : layout.later) {
            env.later.push_back({l.at, [place = l.place] { return ovik::askedBoards(place); }});
        }
        // The developer switches that need the application run once it is up.
        env.afterLaunch = ovik::runAfterLaunchSwitches;
        env.hooks = ovik::ShellHooks::standard();
        return env;
    };
    // A quit asked for while the catalogue was read ends the run with no
    // keyboard taken over.
    bool loopEnded = false;
    steps.ending = [&quitOnSignals, &loopEnded] {
        return loopEnded || quitOnSignals.lastSignal() != 0;
    };
    steps.built = [sim, &simSignals](ovik::App& app) {
        if (sim == nullptr) return;
        sim->startWriting();
        simSignals = ovik::watchSimSignals(sim, app);
    };
    ovik::AppStart start(channel, std::move(steps));
    start.begin();
    // A signal taken while the start turned the event loop itself (where a
    // quit does nothing yet) still ends the run, with nothing more started.
    const int status = quitOnSignals.lastSignal() != 0 ? 0 : QApplication::exec();
    loopEnded = true;
    // The quit item and every termination signal end here alike.
    if (sim != nullptr) sim->quitBegins();
    ovik::runQuitPath(sim != nullptr ? ovik::QuitLastStep([sim](double left) { sim->finish(left); })
                                     : ovik::QuitLastStep());
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    // The termination signals run the quit from the first moment on: a
    // start that is slow (a hub that answers late) may already have taken a
    // keyboard over when one comes.
    auto quitOnSignals = std::make_unique<ovik::QuitOnSignals>(ovik::QuitOnSignals::early);
    // The code goes onto huge pages when the first board starts playing.
    ovik::platform::moveCodeWhenPlaying();
    std::vector<std::string> args(argv, argv + argc);
    ovik::platform::OvikRun::setArguments(args);
    ovik::platform::installSettings(ovik::platform::makeIniSettings(
        ovik::platform::defaultSettingsPath(),
        [](const std::string& line) { ovik::LightsLog::write(line); }));
    // The list runs click and fold on the lights page as a user would; they
    // do it on a copy, so the user's own settings stay as they were.
    ovik::keepSettingsUnsavedFor(args);
    // Every player paints the game link's layer over its frames.
    ovik::GameLayer::install(&ovik::GameLink::layer());
    // Under OVIK_SIM the program sees only simulated keyboards, never a
    // hidraw node.
    // A mistyped id is said where it was typed, not only in the log.
    const std::unique_ptr<ovik::SimMode> sim = ovik::simFromEnvironment(say);
    // A developer switch that is not about the devices at this desk runs
    // against an empty simulated service: its self-tests and pictures never
    // reach a real keyboard.
    const ovik::SwitchBodies bodies = ovik::builtInSwitchBodies();
    const auto devSwitch = ovik::pickSwitch(args, bodies);
    switch (ovik::chooseHid(sim != nullptr, ovik::platform::OvikRun::snapshot(), devSwitch)) {
        case ovik::HidChoice::simulated:
            ovik::platform::installHid(sim->hid());
            break;
        case ovik::HidChoice::empty:
            ovik::platform::installHid(ovik::platform::SimHid::create());
            break;
        case ovik::HidChoice::real:
            ovik::platform::installHid(ovik::platform::makeLinuxHid());
            break;
    }
    // The key remapping plans for the keyboards at this seat; snapshot runs
    // list none.
    if (!ovik::platform::OvikRun::snapshot()) {
        ovik::platform::installKeyMappingStore(ovik::platform::makeSeatKeyMappingStore());
    }
    // The end-to-end tests' keyboard: taken over without touching the machine's.
    ovik::installFakeKeyboardFromEnvironment();

    // A developer switch has no quit of its own: it ends at a signal the
    // way any process does, one that came meanwhile included.
    if (devSwitch) {
        const int caught = quitOnSignals->takePending();
        quitOnSignals.reset();
        if (caught != 0) std::raise(caught);
    }
    // A switch's players and queues may still run when it is done: it ends
    // the way the application does, without static destructors.
    std::optional<int> switchStatus = ovik::runDevSwitch(args, bodies);
    if (!switchStatus && !quitOnSignals) {
        quitOnSignals = std::make_unique<ovik::QuitOnSignals>(ovik::QuitOnSignals::early);
    }
    const int status =
        switchStatus ? *switchStatus : runApplication(argc, argv, sim.get(), *quitOnSignals);
    // Settings changed during the run (or by a hand-back) reach the file.
    (void)ovik::platform::flushSettings();
    // Player threads loop for the life of the process and are never joined;
    // running static destructors under them would crash at quit. Everything
    // that must outlive the run (keyboards handed back, settings written on
    // change) is done by now, so end here after the last log lines.
    // The last changes to the light shows reach their file.
    (void)ovik::LightShowStore::flush();
    ovik::LightsLog::flush();
    std::fflush(nullptr);
    std::_Exit(status);
}
