#include "platform/session/will_terminate.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace ovik::platform {

namespace {

struct Entry {
    std::function<void()> fn;
    bool first = false;
};

struct Registry {
    std::mutex mu;  // guards entries and done
    std::vector<std::weak_ptr<Entry>> entries;
    bool done = false;
};

Registry& registry() {
    // Never destroyed: observers may be dropped by objects that outlive
    // static destruction order.
    static Registry* r = new Registry;
    return *r;
}

}  // namespace

namespace {

WillTerminate::Token add(std::function<void()> fn, bool first) {
    auto entry = std::make_shared<Entry>(Entry{std::move(fn), first});
    Registry& r = registry();
    std::lock_guard lock(r.mu);
    r.entries.push_back(entry);
    return entry;
}

}  // namespace

WillTerminate::Token WillTerminate::observe(std::function<void()> fn) {
    return add(std::move(fn), false);
}

WillTerminate::Token WillTerminate::observeFirst(std::function<void()> fn) {
    return add(std::move(fn), true);
}

bool WillTerminate::observing(const Token& token) {
    if (!token) return false;
    Registry& r = registry();
    std::lock_guard lock(r.mu);
    for (const auto& w : r.entries) {
        if (w.lock() == token) return true;
    }
    return false;
}

void WillTerminate::post() {
    Registry& r = registry();
    std::vector<std::weak_ptr<Entry>> live;
    {
        std::lock_guard lock(r.mu);
        if (r.done) return;
        r.done = true;
        live = r.entries;
    }
    std::stable_partition(live.begin(), live.end(), [](const std::weak_ptr<Entry>& w) {
        const auto e = w.lock();
        return e && e->first;
    });
    // Outside the lock: a callback may register or drop observers. One
    // dropped by an earlier callback (its owner gone with it) is not called.
    for (const auto& w : live) {
        if (const auto e = w.lock(); e && e->fn) e->fn();
    }
}

bool WillTerminate::posted() {
    Registry& r = registry();
    std::lock_guard lock(r.mu);
    return r.done;
}

void WillTerminate::resetForTesting() {
    Registry& r = registry();
    std::lock_guard lock(r.mu);
    r.done = false;
    r.entries.clear();
}

}  // namespace ovik::platform
