#include "platform/session/file_manager.h"

#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QString>
#include <QStringList>

namespace ovik::platform {

void revealInFileManager(const std::filesystem::path& file, std::function<void(bool)> shown) {
    revealInFileManager(file, std::move(shown), QDBusConnection::sessionBus(),
                        [](const QUrl& folder) { QDesktopServices::openUrl(folder); });
}

void revealInFileManager(const std::filesystem::path& file, std::function<void(bool)> shown,
                         QDBusConnection bus, std::function<void(const QUrl&)> openFolder) {
    const QString path = QString::fromStdString(file.string());
    const QUrl folder = QUrl::fromLocalFile(QString::fromStdString(file.parent_path().string()));
    if (!bus.isConnected()) {
        openFolder(folder);
        if (shown) shown(false);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"),
        QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << QStringList{QUrl::fromLocalFile(path).toString()} << QString();
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, kRevealWaitMs));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished,
                     [folder, shown = std::move(shown),
                      openFolder = std::move(openFolder)](QDBusPendingCallWatcher* w) {
                         // No file manager answered on the bus: open the folder instead.
                         const bool ok = !w->isError();
                         if (!ok) openFolder(folder);
                         w->deleteLater();
                         if (shown) shown(ok);
                     });
}

}  // namespace ovik::platform
