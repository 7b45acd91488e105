// The settings at quit: a change the run made and a change a keyboard's
// hand-back made while quitting are both in the settings file once the quit
// path is through, in one write, though neither was due to be written yet.
#include "app/quit_path.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "drivers/common/quit_hand_back.h"
#include "platform/files/data_dir.h"
#include "platform/files/settings.h"
#include "platform/session/will_terminate.h"
#include "platform/threads/clock.h"
#include "platform/threads/serial_queue.h"

namespace ovik {
namespace {

namespace fs = std::filesystem;

// What a fresh start reads from the settings file (once the quit wrote it).
std::string readBack(const fs::path& file, const std::string& key) {
    const auto again = platform::makeIniSettings(file.string());
    return again->text(key, "(none)");
}

// In a child of its own: the quit path drains every shared queue for the
// rest of the process. The child's exit code says which check failed.
[[noreturn]] void quitInAChild(const fs::path& file) {
    const auto fail = [](int code, const char* what) {
        std::fprintf(stderr, "%s\n", what);
        std::fflush(nullptr);
        std::_Exit(code);
    };
    platform::WillTerminate::resetForTesting();
    // The settings' writes are timed on a clock that stands still: no write
    // comes due on its own while the test runs.
    platform::FakeClock clock;
    platform::SerialQueue writes("test.quit.settings", clock);
    std::atomic<int> written{0};
    platform::installSettings(platform::makeIniSettings(
        file.string(), {},
        platform::IniSettingsOptions{.queue = &writes,
                                     .onFileWritten = [&written] { ++written; }}));
    // A keyboard's hand-back that records what it did.
    const QuitHandBack::Token token = QuitHandBack::enrol("kb", std::make_shared<WriteFence>(), [] {
        platform::settings().set("lights.kb.handedBack", "交还了");
    });

    // A change during the run, not yet in the file.
    platform::settings().set("lights.last", "极光");
    if (!writes.sync([] {})) fail(10, "the settings queue did not run");
    if (written != 0) fail(11, "a write came due before the quit");
    // (A second store on the file would write it first: the file itself is
    // looked at.)
    if (fs::exists(file)) fail(12, "the file was written before the quit");

    runQuitPath({}, clock);

    if (written != 1) fail(15, "the quit's flush was not one write");
    if (readBack(file, "lights.last") != "极光") fail(13, "the run's change is not in the file");
    if (readBack(file, "lights.kb.handedBack") != "交还了") {
        fail(14, "the hand-back's change is not in the file");
    }
    std::fflush(nullptr);
    std::_Exit(0);
}

TEST(QuitPathDeathTest, TheSettingsOfTheRunAndOfTheHandBacksAreInTheFileInOneWrite) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const fs::path file = platform::dataDir() / "quit-settings" / "ovik.ini";
    fs::remove_all(file.parent_path());
    fs::create_directories(file.parent_path());
    EXPECT_EXIT(quitInAChild(file), ::testing::ExitedWithCode(0), "");
    fs::remove_all(file.parent_path());
}

}  // namespace
}  // namespace ovik
