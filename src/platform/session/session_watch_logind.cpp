// The login session from logind: the session object sends Lock when the
// screen is to be locked (and its LockedHint turns true once a desktop has
// locked it), and its Active property turns false when another session takes
// the seat. Signals are taken only from the bus name
// org.freedesktop.login1, so no other client of the bus can fake them.
#include <unistd.h>

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QObject>
#include <QStringList>

#include "platform/threads/main_queue.h"
#include "platform/session/session_watch.h"

namespace ovik::platform {

namespace {

const QString kService = QStringLiteral("org.freedesktop.login1");

class SessionReceiver final : public QObject {
    Q_OBJECT

  public:
    SessionReceiver(std::function<void()> locked, std::function<void(bool)> active)
        : locked_(std::move(locked)), active_(std::move(active)) {}

  public slots:
    void lock() { locked_(); }
    void propertiesChanged(const QString& iface, const QVariantMap& changed,
                           const QStringList& /*invalidated*/) {
        if (iface != QStringLiteral("org.freedesktop.login1.Session")) return;
        if (const std::optional<bool> a = sessionFlagIn(changed, QStringLiteral("Active"))) {
            active_(*a);
        }
        // A desktop that locks by itself (not asked through Lock) reports it
        // here.
        if (sessionFlagIn(changed, QStringLiteral("LockedHint")) == true) locked_();
    }

  private:
    std::function<void()> locked_;
    std::function<void(bool)> active_;
};

class LogindSessionWatch final : public SessionWatch,
                                 public std::enable_shared_from_this<LogindSessionWatch> {
  public:
    void start() {
        std::weak_ptr<LogindSessionWatch> weak = weak_from_this();
        dispatchMain([weak] {
            auto self = weak.lock();
            if (!self || QCoreApplication::instance() == nullptr) return;
            self->findSession();
        });
    }

  private:
    // The session of this process, asked without waiting on the main thread.
    void findSession() {
        QDBusConnection bus = QDBusConnection::systemBus();
        if (!bus.isConnected()) return;
        QDBusMessage ask = QDBusMessage::createMethodCall(
            kService, QStringLiteral("/org/freedesktop/login1"),
            QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("GetSessionByPID"));
        ask << static_cast<uint>(::getpid());
        auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(ask, 5000));
        std::weak_ptr<LogindSessionWatch> weak = weak_from_this();
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                         [weak](QDBusPendingCallWatcher* w) {
                             w->deleteLater();
                             QDBusPendingReply<QDBusObjectPath> reply = *w;
                             auto self = weak.lock();
                             if (!self || reply.isError()) return;
                             self->listen(reply.value().path());
                         });
    }

    void listen(const QString& path) {
        if (!path.startsWith(QStringLiteral("/org/freedesktop/login1/session/"))) return;
        std::weak_ptr<LogindSessionWatch> weak = weak_from_this();
        receiver_ = std::make_unique<SessionReceiver>(
            [weak] {
                if (auto s = weak.lock()) s->fireLocked();
            },
            [weak](bool active) {
                auto s = weak.lock();
                if (s && !active) s->fireResignedActive();
            });
        QDBusConnection bus = QDBusConnection::systemBus();
        bus.connect(kService, path, QStringLiteral("org.freedesktop.login1.Session"),
                    QStringLiteral("Lock"), receiver_.get(), SLOT(lock()));
        bus.connect(kService, path, QStringLiteral("org.freedesktop.DBus.Properties"),
                    QStringLiteral("PropertiesChanged"), receiver_.get(),
                    SLOT(propertiesChanged(QString, QVariantMap, QStringList)));
    }

    std::unique_ptr<SessionReceiver> receiver_;  // main thread
};

}  // namespace

std::shared_ptr<SessionWatch> makeLogindSessionWatch() {
    auto watch = std::make_shared<LogindSessionWatch>();
    watch->start();
    return watch;
}

}  // namespace ovik::platform

#include "session_watch_logind.moc"
