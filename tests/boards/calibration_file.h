#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "boards/calibration.h"

namespace ovik::test {

// Writes calibration files into the test data folder and removes every file
// it wrote when the test ends.
class CalibrationFiles : public ::testing::Test {
  protected:
    void write(const std::string& id, const std::string& text) {
        const auto path = Calibration::url(id);
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
        written_.push_back(path);
    }
    void TearDown() override {
        for (const auto& p : written_) std::filesystem::remove(p);
    }

  private:
    std::vector<std::filesystem::path> written_;
};

}  // namespace ovik::test
