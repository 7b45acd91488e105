// The main of every test binary: install the platform fakes before any test
// runs, so that no test reads or writes the user's settings or data folder.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <cstdlib>
#include <filesystem>

#include "boards/lights_log.h"
#include "platform/data_dir.h"
#include "platform/settings.h"

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    testing::InitGoogleTest(&argc, argv);
    ovik::platform::installSettings(ovik::platform::makeMemorySettings());
    char tmpl[] = "/tmp/ovik-test-XXXXXX";
    const char* dir = mkdtemp(tmpl);
    if (dir == nullptr) return 2;
    ovik::platform::setDataDir(dir);
    ovik::LightsLog::setBasePathForTesting(std::filesystem::path(dir) / "lights.log");
    int rc = RUN_ALL_TESTS();
    ovik::LightsLog::flush();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return rc;
}
