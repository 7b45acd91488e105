// The process entry: a developer switch, when one is given, runs instead of
// the tray application; otherwise the tray application starts.
#include <unistd.h>

#include <QApplication>
#include <QTimer>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/entry.h"
#include "app/quit_signals.h"
#include "platform/hid/hid_service.h"
#include "platform/ovik_run.h"
#include "platform/settings.h"

namespace {

// The normal start: the tray application with its event loop.
int runApplication(int& argc, char** argv) {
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

    ovik::App delegate;
    // Tray only: no window's closing ends the process, only the quit command
    // or a termination signal does.
    QApplication::setQuitOnLastWindowClosed(false);
    ovik::QuitOnSignals quitOnSignals;
    QTimer::singleShot(0, &delegate, &ovik::App::applicationDidFinishLaunching);
    return QApplication::exec();
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv, argv + argc);
    ovik::platform::OvikRun::setArguments(args);
    ovik::platform::installSettings(
        ovik::platform::makeIniSettings(ovik::platform::defaultSettingsPath()));
    ovik::platform::installHid(ovik::platform::makeLinuxHid());

    if (auto status = ovik::runDevSwitch(args, ovik::builtInSwitchBodies())) return *status;
    return runApplication(argc, argv);
}
