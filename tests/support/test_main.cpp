// The main of every test binary: install the platform fakes before any test
// runs, so that no test reads or writes the user's settings or data folder.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <cstdlib>
#include <filesystem>

#include "log/lights_log.h"
#include "platform/audio/audio_capture.h"
#include "platform/files/data_dir.h"
#include "platform/audio/feeder_capture.h"
#include "platform/files/home_dir.h"
#include "platform/input/keytap_fake.h"
#include "platform/screen/screen_feeder.h"
#include "platform/files/settings.h"
#include "platform/session/sleep_watch.h"
#include "player/mono_filter.h"

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    testing::InitGoogleTest(&argc, argv);
    ovik::platform::installSettings(ovik::platform::makeMemorySettings());
    // The program's music meter hears nothing in tests, whatever the machine
    // plays.
    ovik::platform::installAudioCapture(std::make_shared<ovik::platform::FeederCapture>());
    // Nor does its screen meter see the machine's display.
    ovik::platform::installScreenCapture(std::make_shared<ovik::platform::ScreenFeeder>());
    char tmpl[] = "/tmp/ovik-test-XXXXXX";
    const char* dir = mkdtemp(tmpl);
    if (dir == nullptr) return 2;
    ovik::platform::setDataDir(dir);
    // Nothing a test does may make folders in the real home, and no test
    // hears the machine sleep unless it says so.
    ovik::platform::setHomeDir(std::filesystem::path(dir) / "home");
    ovik::platform::installSleepWatch(std::make_shared<ovik::platform::FakeSleepWatch>());
    // Nor does any test take the machine's keyboards over.
    ovik::platform::installKeyTapBackends(
        {[] { return std::make_unique<ovik::platform::ScriptedKeySource>(); },
         [] { return std::make_unique<ovik::platform::RecordingKeySink>(); },
         {}});
    ovik::LightsLog::setBasePathForTesting(std::filesystem::path(dir) / "lights.log");
    int rc = RUN_ALL_TESTS();
    // A test without an application leaves the single-colour scoring to end
    // here, before the tables it renders with go.
    ovik::MonoFilter::stopWorkers();
    ovik::LightsLog::flush();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return rc;
}
