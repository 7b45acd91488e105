/*
 * Runs sleep and wake handlers in the order added, and holds the process-wide watch, built on
 * first use unless installed earlier.
 */
#include "platform/session/sleep_watch.h"
#include "platform/threads/thread_check.h"

namespace ovik::platform {

namespace {

std::mutex g_watchMu;  // guards g_watch
std::shared_ptr<SleepWatch> g_watch;

}  // namespace

void SleepWatch::add(Handlers h) {
    std::lock_guard g(mu_);
    handlers_.push_back(std::move(h));
}

std::vector<SleepWatch::Handlers> SleepWatch::copy() const {
    std::lock_guard g(mu_);
    return handlers_;
}

// Handlers run without the lock held, so one may add another.
void SleepWatch::fireWillSleep() {
    platform::assertMainThread();
    // A handler added during this loop is not in the copy, but its didWake still runs at the
    // following wake.
    for (const Handlers& h : copy()) {
        if (h.willSleep) h.willSleep();
    }
}

void SleepWatch::fireDidWake() {
    platform::assertMainThread();
    for (const Handlers& h : copy()) {
        if (h.didWake) h.didWake();
    }
}

SleepWatch& sleepWatch() {
    std::lock_guard g(g_watchMu);
    if (!g_watch) g_watch = makeLogindSleepWatch();
    return *g_watch;
}

void installSleepWatch(std::shared_ptr<SleepWatch> watch) {
    std::lock_guard g(g_watchMu);
    // After a null install the next sleepWatch() builds the logind watch; a reference returned
    // earlier does not keep the replaced watch alive.
    g_watch = std::move(watch);
}

}  // namespace ovik::platform
