#include "platform/will_terminate.h"

#include <mutex>
#include <vector>

namespace ovik::platform {

namespace {

struct Entry {
    std::function<void()> fn;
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

WillTerminate::Token WillTerminate::observe(std::function<void()> fn) {
    auto entry = std::make_shared<Entry>(Entry{std::move(fn)});
    Registry& r = registry();
    std::lock_guard lock(r.mu);
    r.entries.push_back(entry);
    return entry;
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
