#pragma once

#include <QDBusConnection>
#include <QString>
#include <QUrl>
#include <filesystem>
#include <functional>
#include <optional>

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

// Opens a folder: with the desktop's opener, else through the file
// manager's D-Bus interface (ShowFolders). Does not wait: `opened` is called
// once on the main thread with true when one of them took the folder, false
// when neither did (no opener, and no session bus, no file manager on it or
// no answer within kRevealWaitMs). Main thread.
void openFolder(const std::filesystem::path& folder, std::function<void(bool opened)> opened);

// The same on `bus`, with `opener` for the desktop's opener (tests).
void openFolder(const std::filesystem::path& folder, std::function<void(bool opened)> opened,
                QDBusConnection bus, std::function<bool(const QUrl&)> opener);

// What the calls above without a bus use instead of the session bus and the
// desktop's opener, until reset with none (tests that click through the
// program). `bus` names a connection already made.
struct DesktopForTesting {
    QString bus;
    std::function<bool(const QUrl&)> opener;
};
void setDesktopForTesting(std::optional<DesktopForTesting> desktop);

}  // namespace ovik::platform
