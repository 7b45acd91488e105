#pragma once

#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

namespace ovik::testing_support {

// Every name a damaged file's copy beside it could take in the next
// `seconds` seconds ("<name>.damaged-<date>-<time>" and its numbered forms up
// to -100): once all are taken, setting the file aside cannot succeed.
inline std::vector<std::filesystem::path> takenCopyNames(const std::filesystem::path& folder,
                                                         const std::string& name,
                                                         int seconds = 3) {
    std::vector<std::filesystem::path> out;
    const std::time_t now = std::time(nullptr);
    for (std::time_t t = now; t < now + seconds; ++t) {
        std::tm tm{};
        localtime_r(&t, &tm);
        char buf[32];
        std::strftime(buf, sizeof buf, "%Y%m%d-%H%M%S", &tm);
        const std::string base = name + ".damaged-" + buf;
        out.push_back(folder / base);
        for (int n = 2; n <= 100; ++n) out.push_back(folder / (base + "-" + std::to_string(n)));
    }
    return out;
}

}  // namespace ovik::testing_support
