/*
 * Answers with a process-wide override while one is set, else asks Qt afresh on each call; setting
 * an empty path drops the override.
 */
#include "platform/files/home_dir.h"

#include <QDir>
#include <mutex>

namespace ovik::platform {

namespace {

std::mutex g_homeMu;  // guards g_home
std::filesystem::path g_home;

}  // namespace

std::filesystem::path homeDir() {
    {
        std::lock_guard g(g_homeMu);
        if (!g_home.empty()) return g_home;
    }
    return std::filesystem::path(QDir::homePath().toStdString());
}

void setHomeDir(const std::filesystem::path& dir) {
    std::lock_guard g(g_homeMu);
    g_home = dir;
}

}  // namespace ovik::platform
