#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "log/lights_log.h"
#include "platform/files/data_dir.h"

namespace ovik::testing_support {

// The log lines written while an object of this type lives, in a file of its
// own in the test process's data folder.
class LogCapture {
  public:
    LogCapture() {
        path_ = platform::dataDir() /
                ("log-" + std::to_string(reinterpret_cast<uintptr_t>(this)) + ".txt");
        std::filesystem::remove(path_);
        LightsLog::setPathForTesting(path_);
    }
    ~LogCapture() {
        LightsLog::flush();
        LightsLog::setPathForTesting({});
        std::filesystem::remove(path_);
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // Everything written so far, time stamps included.
    std::string text() {
        LightsLog::flush();
        std::ifstream in(path_);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    // How often `needle` stands in the text, occurrences not overlapping.
    size_t count(const std::string& needle) {
        const std::string all = text();
        size_t n = 0;
        for (size_t at = all.find(needle); at != std::string::npos;
             at = all.find(needle, at + needle.size())) {
            ++n;
        }
        return n;
    }

  private:
    std::filesystem::path path_;
};

}  // namespace ovik::testing_support
