/*
 * Keeps a watch's handlers and the process-wide watch, which the first sessionWatch() call creates
 * unless one was installed before.
 */
#include "platform/session/session_watch.h"

#include <QMap>
#include <QString>
#include <QVariant>

namespace ovik::platform {

namespace {

std::mutex g_watchMu;  // guards g_watch
std::shared_ptr<SessionWatch> g_watch;

}  // namespace

void SessionWatch::add(Handlers h) {
    std::lock_guard g(mu_);
    handlers_.push_back(std::move(h));
}

std::vector<SessionWatch::Handlers> SessionWatch::copy() const {
    std::lock_guard g(mu_);
    return handlers_;
}

void SessionWatch::fireLocked() {
    // The loop walks a copy, so a handler may call add() without deadlocking on mu_; the newcomer
    // first hears a later event.
    for (const Handlers& h : copy()) {
        if (h.locked) h.locked();
    }
}

void SessionWatch::fireResignedActive() {
    for (const Handlers& h : copy()) {
        if (h.resignedActive) h.resignedActive();
    }
}

std::optional<bool> sessionFlagIn(const QVariantMap& changed, const QString& name) {
    const auto it = changed.find(name);
    // The type is checked because toBool() also converts numbers and strings: an int 1 gives
    // nullopt here, not true.
    if (it == changed.end() || it->typeId() != QMetaType::Bool) return std::nullopt;
    return it->toBool();
}

SessionWatch& sessionWatch() {
    std::lock_guard g(g_watchMu);
    if (!g_watch) g_watch = makeLogindSessionWatch();
    return *g_watch;
}

void installSessionWatch(std::shared_ptr<SessionWatch> watch) {
    std::lock_guard g(g_watchMu);
    g_watch = std::move(watch);
}

}  // namespace ovik::platform
