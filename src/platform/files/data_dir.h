#pragma once

#include <filesystem>

namespace ovik::platform {

// The program's data folder ("Ovik" under the user's data location), created
// on first use. Tests point it at a temporary folder.
std::filesystem::path dataDir();
void setDataDir(const std::filesystem::path& dir);

// The folder of the program's resources: "res" beside the executable (the build
// tree), else "../share/ovik/res" from it (an installed copy). A program in
// the build tree's sub-folders (tests, benchmarks) uses the build tree's
// folder it was compiled with; a program elsewhere never does. Never a
// folder under the working directory.
std::filesystem::path resDir();

// The choice itself, for a given executable path and build tree.
std::filesystem::path pickResDir(const std::filesystem::path& exe,
                                 const std::filesystem::path& buildDir,
                                 const std::filesystem::path& buildRes);

}  // namespace ovik::platform
