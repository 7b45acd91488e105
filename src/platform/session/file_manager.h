#pragma once

#include <QDBusConnection>
#include <QUrl>
#include <filesystem>
#include <functional>

namespace ovik::platform {

// Shows a file in the desktop's file manager, selected: through the file
// manager's D-Bus interface (org.freedesktop.FileManager1.ShowItems), else by
// opening the folder that holds it. Does not wait: `shown`, when given, is
// called once on the main thread with true when a file manager answered the
// call, false when the folder was opened instead (no session bus, no file
// manager on it, or no answer within kRevealWaitMs). Main thread.
inline constexpr int kRevealWaitMs = 5000;
void revealInFileManager(const std::filesystem::path& file,
                         std::function<void(bool shown)> shown = {});

// The same on `bus`, opening the folder with `openFolder` (tests).
void revealInFileManager(const std::filesystem::path& file, std::function<void(bool shown)> shown,
                         QDBusConnection bus, std::function<void(const QUrl&)> openFolder);

}  // namespace ovik::platform
