#include "calibrate/calib_support.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace ovik::calib_test {

namespace {

QApplication*& appSlot() {
    static QApplication* app = nullptr;
    return app;
}

// Ends the QApplication after the last test, while Qt's own globals live.
class AppTeardown final : public testing::Environment {
  public:
    void TearDown() override {
        delete appSlot();
        appSlot() = nullptr;
    }
};

[[maybe_unused]] testing::Environment* const kTeardown =
    testing::AddGlobalTestEnvironment(new AppTeardown);

}  // namespace

QApplication& guiApp() {
    if (appSlot() == nullptr) {
        static int argc = 1;
        static char name[] = "test_calibrate";
        static char* argv[] = {name, nullptr};
        appSlot() = new QApplication(argc, argv);
    }
    return *appSlot();
}

std::filesystem::path freshFolder(const std::string& name) {
    // The base folder is the test process's own (see the test main).
    static const std::filesystem::path base = platform::dataDir();
    const auto dir = base / ("calib-" + name);
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

std::string readAll(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

}  // namespace ovik::calib_test
