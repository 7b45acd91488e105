#include "platform/threads/main_queue.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMetaObject>
#include <QThread>
#include <QTimer>
#include <cmath>
#include <mutex>
#include <utility>
#include <vector>

namespace ovik::platform {

namespace {

struct Pending {
    std::function<void()> fn;
    double delay;  // < 0: no timer, a plain queued call
};

std::mutex g_mu;  // guards g_pending, and orders hand-overs to the application
std::vector<Pending> g_pending;

int delayMs(double seconds) {
    if (!std::isfinite(seconds) || seconds <= 0) return 0;
    const double ms = std::ceil(seconds * 1000.0);
    return ms > 2'000'000'000.0 ? 2'000'000'000 : static_cast<int>(ms);
}

// Hands one item to the application's event loop; g_mu held.
void postLocked(QCoreApplication* app, std::function<void()> fn, double delay) {
    if (delay < 0) {
        QMetaObject::invokeMethod(app, std::move(fn), Qt::QueuedConnection);
        return;
    }
    // Timers belong to the thread that starts them, and only the main thread
    // runs an event loop, so the timer is started from there.
    const int ms = delayMs(delay);
    QMetaObject::invokeMethod(
        app,
        [app, ms, fn = std::move(fn)]() mutable {
            QTimer::singleShot(ms, Qt::PreciseTimer, app, std::move(fn));
        },
        Qt::QueuedConnection);
}

// Hands everything kept so far to the application, oldest first; g_mu held.
void flushLocked(QCoreApplication* app) {
    std::vector<Pending> items;
    items.swap(g_pending);
    for (Pending& p : items) postLocked(app, std::move(p.fn), p.delay);
}

void submit(std::function<void()> fn, double delay) {
    if (!fn) return;
    std::lock_guard lock(g_mu);
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr) {
        g_pending.push_back({std::move(fn), delay});
        return;
    }
    flushLocked(app);
    postLocked(app, std::move(fn), delay);
}

// Runs as each QCoreApplication is constructed: work kept until then goes to
// its event loop.
void onApplicationCreated() {
    std::lock_guard lock(g_mu);
    if (QCoreApplication* app = QCoreApplication::instance()) flushLocked(app);
}

}  // namespace

void dispatchMain(std::function<void()> fn) {
    submit(std::move(fn), -1.0);
}

void dispatchMainAfter(double seconds, std::function<void()> fn) {
    submit(std::move(fn), std::isfinite(seconds) ? std::max(0.0, seconds) : 0.0);
}

void drainMainQueue() {
    QCoreApplication* app = QCoreApplication::instance();
    if (app != nullptr && QThread::currentThread() == app->thread()) {
        {
            std::lock_guard lock(g_mu);
            flushLocked(app);
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
        return;
    }
    // Work may dispatch more work; run until nothing is left.
    for (;;) {
        std::vector<Pending> items;
        {
            std::lock_guard lock(g_mu);
            if (QCoreApplication::instance() != nullptr || g_pending.empty()) return;
            items.swap(g_pending);
        }
        for (Pending& p : items) p.fn();
    }
}

Q_COREAPP_STARTUP_FUNCTION(onApplicationCreated)

void quitTheEventLoop() {
    QCoreApplication::quit();
    // A window that refused to close left the loop running: end it anyway.
    QCoreApplication::exit(0);
}

}  // namespace ovik::platform
