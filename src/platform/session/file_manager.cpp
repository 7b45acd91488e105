#include "platform/session/file_manager.h"

#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QStringList>

namespace ovik::platform {

namespace {

std::optional<DesktopForTesting>& testDesktop() {
    static std::optional<DesktopForTesting> d;
    return d;
}

QDBusConnection desktopBus() {
    if (const auto& d = testDesktop()) return QDBusConnection(d->bus);
    return QDBusConnection::sessionBus();
}

bool desktopOpen(const QUrl& url) {
    if (const auto& d = testDesktop()) return d->opener && d->opener(url);
    return QDesktopServices::openUrl(url);
}

// One call of the file manager's interface with `urls`; `answered` is called
// once with whether a file manager answered it without an error.
void callFileManager(QDBusConnection bus, const QString& member, const QStringList& urls,
                     std::function<void(bool answered)> answered) {
    if (!bus.isConnected()) {
        answered(false);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"),
        QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), member);
    call << urls << QString();
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, kRevealWaitMs));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished,
                     [answered = std::move(answered)](QDBusPendingCallWatcher* w) {
                         const bool ok = !w->isError();
                         w->deleteLater();
                         answered(ok);
                     });
}

}  // namespace

void setDesktopForTesting(std::optional<DesktopForTesting> desktop) {
    testDesktop() = std::move(desktop);
}

void revealInFileManager(const std::filesystem::path& file, std::function<void(bool)> shown) {
    revealInFileManager(file, std::move(shown), desktopBus(),
                        [](const QUrl& folder) { (void)desktopOpen(folder); });
}

void revealInFileManager(const std::filesystem::path& file, std::function<void(bool)> shown,
                         QDBusConnection bus, std::function<void(const QUrl&)> openFolder) {
    const QString path = QString::fromStdString(file.string());
    const QUrl folder = QUrl::fromLocalFile(QString::fromStdString(file.parent_path().string()));
    callFileManager(bus, QStringLiteral("ShowItems"), {QUrl::fromLocalFile(path).toString()},
                    [folder, shown = std::move(shown),
                     openFolder = std::move(openFolder)](bool ok) {
                        // No file manager answered on the bus: open the folder instead.
                        if (!ok) openFolder(folder);
                        if (shown) shown(ok);
                    });
}

void openFolder(const std::filesystem::path& folder, std::function<void(bool)> opened) {
    openFolder(folder, std::move(opened), desktopBus(), desktopOpen);
}

void openFolder(const std::filesystem::path& folder, std::function<void(bool)> opened,
                QDBusConnection bus, std::function<bool(const QUrl&)> opener) {
    const QUrl url = QUrl::fromLocalFile(QString::fromStdString(folder.string()));
    if (opener && opener(url)) {
        if (opened) opened(true);
        return;
    }
    // No opener took it (a desktop without one): the file manager itself,
    // as the calibration window reaches it.
    callFileManager(bus, QStringLiteral("ShowFolders"), {url.toString()},
                    [opened = std::move(opened)](bool ok) {
                        if (opened) opened(ok);
                    });
}

}  // namespace ovik::platform
