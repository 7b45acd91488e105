#pragma once

#include <filesystem>

namespace ovik::platform {

// The user's home folder ($HOME, else the system's record of the user).
// Tests point it at a temporary folder so that nothing is made in the real
// one.
std::filesystem::path homeDir();
void setHomeDir(const std::filesystem::path& dir);

}  // namespace ovik::platform
