#pragma once

#include <filesystem>

namespace ovik::platform {

// The program's data folder ("Ovik" under the user's data location), created
// on first use. Tests point it at a temporary folder.
std::filesystem::path dataDir();
void setDataDir(const std::filesystem::path& dir);

// The folder of bundled resources: "res" beside the executable (the build
// tree), else "../share/ovik/res" from it (an installed copy), else the
// build tree's folder the program was compiled with. Never a folder under
// the working directory.
std::filesystem::path resDir();

}  // namespace ovik::platform
