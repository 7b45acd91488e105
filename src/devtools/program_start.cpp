/*
 * Carries out the start steps that depend on switches and environment variables: swapping in
 * unsaved settings, building simulated devices, faking a keyboard, drawing pictures and answering
 * signals. Settings and keyboard are replaced through platform-wide calls, so later users get the
 * replacement. An empty result from the picture step lets the start go on.
 */
#include "devtools/program_start.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <csignal>
#include <cstdlib>
#include <future>

#include "app/app.h"
#include "app/board_list.h"
#include "log/lights_log.h"
#include "devtools/dev_switches.h"
#include "devtools/hud_snapshot.h"
#include "devtools/sim_mode.h"
#include "keymapui/km_snapshot.h"
#include "lights/hud/km_hud.h"
#include "lights/page_look.h"
#include "platform/input/input_access.h"
#include "platform/input/keytap.h"
#include "platform/input/keytap_fake.h"
#include "platform/session/ovik_run.h"
#include "platform/files/settings.h"
#include "platform/session/signal_pipe.h"

namespace ovik {

namespace {

// The item of `menu` (or of one of its submenus) titled `title`.
QAction* menuItem(QMenu* menu, const QString& title) {
    // An item without a submenu has a null menu, which ends the recursion here.
    if (menu == nullptr) return nullptr;
    for (QAction* a : menu->actions()) {
        if (a->text() == title) return a;
        if (QAction* inner = menuItem(a->menu(), title)) return inner;
    }
    return nullptr;
}

}  // namespace

void keepSettingsUnsavedFor(const std::vector<std::string>& args) {
    if (!runKeepsSettingsUnsaved(args)) return;
    // Every key is copied before the swap, so the run starts from the user's present values.
    auto copy = platform::makeMemorySettings();
    const platform::Settings& file = platform::settings();
    for (const std::string& key : file.keys()) copy->setValue(key, file.value(key));
    platform::installSettings(std::move(copy));
}

std::unique_ptr<SimMode> simFromEnvironment(const std::function<void(std::string_view line)>& say) {
    std::unique_ptr<SimMode> sim = SimMode::fromEnvironment();
    if (sim && !platform::OvikRun::snapshot()) {
        for (const std::string& id : sim->unknownIds()) {
            say(std::string(SimMode::kIdsVar) + ": " + SimMode::unknownIdLine(id));
        }
    }
    return sim;
}

void installFakeKeyboardFromEnvironment() {
    const auto keys = platform::fakeKeyboardKeys(std::getenv("OVIK_FAKE_KEYBOARD"));
    // Without a usable key list the denied variable is not even looked at.
    if (!keys) return;
    platform::installFakeKeyboard(*keys, [](const std::string& line) { LightsLog::write(line); });
    // Being set is enough: an empty value or "0" denies access too.
    const bool denied = std::getenv("OVIK_FAKE_KEYBOARD_DENIED") != nullptr;
    platform::setInputAccessForTesting(
        !denied, denied ? platform::keyTapAccessDetail(false, 1, {}) : std::string());
}

std::optional<int> runPicturesWithoutApp(const std::vector<std::string>& args) {
    if (auto status = runHudSnapshotSwitch(args, [](const char* n) { return std::getenv(n); })) {
        return status;
    }
    if (!platform::OvikRun::snapshot()) return std::nullopt;
    const auto all = std::async(std::launch::async, [] { return lightBoards(); }).get();
    std::vector<std::shared_ptr<const Board>> snapBoards;
    // The outer loop fixes the order of the pictures to that of boardIds(); an id with no matching
    // board is left out.
    for (const std::string& id : KMSnapshot::boardIds()) {
        for (const auto& b : all) {
            if (b && b->id == id) snapBoards.push_back(b);
        }
    }
    // The pictures' stock widgets take the look of the lights pages.
    KMSnapshot::setAppearanceApplier(
        [](bool light) { page::applyAppearance(light ? "light" : "dark"); });
    // True means a picture is under way, and the event loop's exit code becomes the status.
    if (KMSnapshot::handle(snapBoards, args)) return QApplication::exec();
    return std::nullopt;
}

// The handlers keep `sim` and a reference to `app`, so both must outlive the returned pipes.
std::vector<std::unique_ptr<platform::SignalPipe>> watchSimSignals(SimMode* sim, App& app) {
    std::vector<std::unique_ptr<platform::SignalPipe>> pipes;
    if (sim == nullptr) return pipes;
    pipes.push_back(
        std::make_unique<platform::SignalPipe>(std::initializer_list<int>{SIGUSR1}, [&app](int) {
            // Looked up at each signal, so the menu's items of that moment count; without a match
            // nothing happens.
            if (QAction* quit = menuItem(app.menu(), QStringLiteral("退出"))) quit->trigger();
        }));
    if (sim->holdsBack()) {
        // The first signal plugs in everything held back; plugLater() then has nothing left, so
        // later ones change nothing.
        pipes.push_back(std::make_unique<platform::SignalPipe>(
            std::initializer_list<int>{SIGUSR2}, [sim](int) { (void)sim->plugLater(); }));
    }
    return pipes;
}

}  // namespace ovik
