#pragma once

#include <QApplication>
#include <filesystem>
#include <string>

#include "platform/files/data_dir.h"

namespace ovik::calib_test {

// The test binary's one QApplication, made on first use.
QApplication& guiApp();

// Points the data folder (where calibration files go) at a folder of its own
// for one test, and back when it ends.
class ScopedDataDir {
  public:
    explicit ScopedDataDir(const std::filesystem::path& dir) : saved_(platform::dataDir()) {
        platform::setDataDir(dir);
    }
    ~ScopedDataDir() { platform::setDataDir(saved_); }
    ScopedDataDir(const ScopedDataDir&) = delete;
    ScopedDataDir& operator=(const ScopedDataDir&) = delete;

  private:
    std::filesystem::path saved_;
};

// A fresh empty folder under the test process's data folder.
std::filesystem::path freshFolder(const std::string& name);

std::string readAll(const std::filesystem::path& p);

}  // namespace ovik::calib_test
