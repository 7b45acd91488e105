#pragma once

#include <filesystem>

namespace ovik::platform {

// Shows a file in the desktop's file manager, selected: through the file
// manager's D-Bus interface (org.freedesktop.FileManager1.ShowItems), else by
// opening the folder that holds it. Does not wait; failures are not reported.
// Main thread.
void revealInFileManager(const std::filesystem::path& file);

}  // namespace ovik::platform
