#include "app/scheduler.h"

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <atomic>
#include <cmath>

namespace ovik {

namespace {

int toMs(double seconds) {
    if (!std::isfinite(seconds) || seconds <= 0) return 0;
    const double ms = std::ceil(seconds * 1000.0);
    return ms > 2'000'000'000.0 ? 2'000'000'000 : static_cast<int>(ms);
}

class QtJob final : public Scheduler::Job {
  public:
    void cancel() override { cancelled.store(true); }
    std::atomic<bool> cancelled{false};
};

class QtScheduler final : public Scheduler {
  public:
    explicit QtScheduler(QObject* owner) : owner_(owner) {}

    std::shared_ptr<Job> after(double seconds, std::function<void()> fn) override {
        auto job = std::make_shared<QtJob>();
        if (owner_.isNull()) return job;
        // The waits are stated times (a 15 s time-out, a 5 s rewrite); a coarse
        // timer could be off by 5 %.
        auto* timer = new QTimer(owner_.data());
        timer->setTimerType(Qt::PreciseTimer);
        timer->setSingleShot(true);
        QObject::connect(timer, &QTimer::timeout, owner_.data(), [timer, job, fn = std::move(fn)] {
            timer->deleteLater();
            if (!job->cancelled.load() && fn) fn();
        });
        timer->start(toMs(seconds));
        return job;
    }

    void every(double seconds, std::function<void()> fn) override {
        if (owner_.isNull()) return;
        auto* timer = new QTimer(owner_.data());
        // A whole number of seconds keeps its exact length on a very coarse
        // timer, which fires on the second: the program's periodic chores
        // then share one wake-up instead of each waking the thread apart.
        const int ms = toMs(seconds);
        timer->setTimerType(ms > 0 && ms % 1000 == 0 ? Qt::VeryCoarseTimer : Qt::PreciseTimer);
        QObject::connect(timer, &QTimer::timeout, owner_.data(), std::move(fn));
        timer->start(ms);
    }

  private:
    QPointer<QObject> owner_;
};

}  // namespace

std::unique_ptr<Scheduler> makeQtScheduler(QObject* owner) {
    return std::make_unique<QtScheduler>(owner);
}

}  // namespace ovik
