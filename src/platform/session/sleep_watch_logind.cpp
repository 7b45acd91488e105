// Sleep and wake from logind: org.freedesktop.login1.Manager sends
// PrepareForSleep(true) before the machine suspends or hibernates and
// PrepareForSleep(false) once it has resumed.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QObject>

#include "platform/threads/main_queue.h"
#include "platform/session/sleep_watch.h"

namespace ovik::platform {

namespace {

// The bus delivers signals to a QObject slot; this one lives on the main
// thread and forwards to the watch.
class LogindReceiver final : public QObject {
    Q_OBJECT

  public:
    explicit LogindReceiver(std::function<void(bool)> on) : on_(std::move(on)) {}

  public slots:
    void prepareForSleep(bool start) { on_(start); }

  private:
    std::function<void(bool)> on_;
};

class LogindSleepWatch final : public SleepWatch,
                               public std::enable_shared_from_this<LogindSleepWatch> {
  public:
    // Connects on the main thread: the receiver must live there, and the
    // bus may not exist before the application does.
    void start() {
        std::weak_ptr<LogindSleepWatch> weak = weak_from_this();
        dispatchMain([weak] {
            auto self = weak.lock();
            if (!self || QCoreApplication::instance() == nullptr) return;
            self->receiver_ = std::make_unique<LogindReceiver>([weak](bool start) {
                if (auto s = weak.lock()) s->prepare(start);
            });
            QDBusConnection bus = QDBusConnection::systemBus();
            if (!bus.isConnected()) return;
            bus.connect(
                QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
                QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"),
                self->receiver_.get(), SLOT(prepareForSleep(bool)));
        });
    }

  private:
    void prepare(bool start) {
        if (start) {
            fireWillSleep();
        } else {
            fireDidWake();
        }
    }

    std::unique_ptr<LogindReceiver> receiver_;  // main thread
};

}  // namespace

std::shared_ptr<SleepWatch> makeLogindSleepWatch() {
    auto watch = std::make_shared<LogindSleepWatch>();
    watch->start();
    return watch;
}

}  // namespace ovik::platform

#include "sleep_watch_logind.moc"
