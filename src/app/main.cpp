// The process entry: a developer switch, when one is given, runs instead of
// the tray application; otherwise the tray application starts.
#include <unistd.h>

#include <QApplication>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/entry.h"
#include "app/instance_channel.h"
#include "app/quit_signals.h"
#include "app/sim_mode.h"
#include "boards/lights_log.h"
#include "platform/hid/hid_service.h"
#include "platform/ovik_run.h"
#include "platform/settings.h"
#include "platform/will_terminate.h"

namespace {

// The normal start: the tray application with its event loop.
int runApplication(int& argc, char** argv, ovik::SimMode* sim) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Ovik"));
    QApplication::setDesktopFileName(QStringLiteral("ovik"));

    if (ovik::platform::OvikRun::snapshot()) {
        // One unbuffered write, so the line never interleaves with log output.
        static constexpr char kLine[] = "截图模式:不碰任何设备\n";
        [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, kLine, sizeof kLine - 1);
    }

    // The keymap and HUD snapshot switches are offered here once the keymap
    // window work provides them; such a snapshot runs without the App object.

    // A plain start (or one for an "ovik://" URL) while the program already
    // runs hands its errand to the running copy and ends. Starts with
    // developer arguments run on their own.
    std::vector<std::string> args(argv, argv + argc);
    bool plain = true;
    QString url;
    for (size_t i = 1; i < args.size(); ++i) {
        if (args[i].starts_with("--")) plain = false;
        if (url.isEmpty() && args[i].starts_with("ovik://")) url = QString::fromStdString(args[i]);
    }
    ovik::InstanceChannel channel;
    if (plain) {
        using Message = ovik::InstanceChannel::Message;
        const Message errand =
            url.isEmpty() ? Message{Message::Kind::reopen, {}} : Message{Message::Kind::url, url};
        if (channel.handOver(errand)) return 0;
        // Without the channel the program still runs; later starts then
        // simply run beside it.
        (void)channel.listen();
    }

    ovik::App delegate;
    QObject::connect(&channel, &ovik::InstanceChannel::urlReceived, &delegate,
                     &ovik::App::handleURL);
    QObject::connect(&channel, &ovik::InstanceChannel::reopenRequested, &delegate,
                     [&delegate] { (void)delegate.applicationShouldHandleReopen(); });
    // Tray only: no window's closing ends the process, only the quit command
    // or a termination signal does.
    QApplication::setQuitOnLastWindowClosed(false);
    ovik::QuitOnSignals quitOnSignals;
    QTimer::singleShot(0, &delegate, &ovik::App::applicationDidFinishLaunching);
    if (sim != nullptr) sim->startWriting();
    const int status = QApplication::exec();
    // Links that took a keyboard over hand it back now, while every thread
    // and service they use is still alive.
    ovik::platform::WillTerminate::post();
    // The simulated keyboards' last state, once every hand-back has run.
    if (sim != nullptr) sim->finish();
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv, argv + argc);
    ovik::platform::OvikRun::setArguments(args);
    ovik::platform::installSettings(
        ovik::platform::makeIniSettings(ovik::platform::defaultSettingsPath()));
    // Under OVIK_SIM the program sees only simulated keyboards, never a
    // hidraw node.
    const std::unique_ptr<ovik::SimMode> sim = ovik::SimMode::fromEnvironment();
    if (sim) {
        ovik::platform::installHid(sim->hid());
    } else {
        ovik::platform::installHid(ovik::platform::makeLinuxHid());
    }

    if (auto status = ovik::runDevSwitch(args, ovik::builtInSwitchBodies())) return *status;
    const int status = runApplication(argc, argv, sim.get());
    // Player threads loop for the life of the process and are never joined;
    // running static destructors under them would crash at quit. Everything
    // that must outlive the run (keyboards handed back, settings written on
    // change) is done by now, so end here after the last log lines.
    ovik::LightsLog::flush();
    std::fflush(nullptr);
    std::_Exit(status);
}
