#pragma once

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "log/lights_log.h"

namespace ovik::testing_support {

// Sends the lights log to a file of its own for one test and reads the
// messages back (without their time stamps).
class DriverLog {
  public:
    DriverLog() {
        static std::atomic<int> serial{0};
        path_ = std::filesystem::temp_directory_path() /
                ("ovik-driver-log-" + std::to_string(::getpid()) + "-" +
                 std::to_string(serial.fetch_add(1)) + ".log");
        std::filesystem::remove(path_);
        LightsLog::flush();
        LightsLog::setPathForTesting(path_);
    }
    ~DriverLog() {
        LightsLog::flush();
        LightsLog::setPathForTesting({});
        std::error_code ec;
        std::filesystem::remove(path_, ec);
    }
    DriverLog(const DriverLog&) = delete;
    DriverLog& operator=(const DriverLog&) = delete;

    // Every message so far, in order.
    std::vector<std::string> lines() const {
        LightsLog::flush();
        std::vector<std::string> out;
        std::ifstream in(path_);
        std::string line;
        // "MM-dd HH:mm:ss  " comes first.
        constexpr size_t kStamp = 16;
        while (std::getline(in, line))
            out.push_back(line.size() >= kStamp ? line.substr(kStamp) : line);
        return out;
    }
    // Messages that contain `part`.
    int count(const std::string& part) const {
        const auto all = lines();
        return int(std::count_if(all.begin(), all.end(), [&](const std::string& l) {
            return l.find(part) != std::string::npos;
        }));
    }
    bool has(const std::string& line) const {
        const auto all = lines();
        return std::find(all.begin(), all.end(), line) != all.end();
    }

  private:
    std::filesystem::path path_;
};

}  // namespace ovik::testing_support
