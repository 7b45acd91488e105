#include "drivers/common/owed_hand_back.h"

#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/files/settings.h"
#include "platform/threads/serial_queue.h"

namespace ovik {

namespace {

ExchangeTurns& turns() {
    static ExchangeTurns t;
    return t;
}

struct Finishers {
    std::mutex mu;  // guards byKey and started
    std::map<std::string, std::function<void()>> byKey;
    bool started = false;
};

Finishers& finishers() {
    // Never destroyed: queued work may still run while statics go.
    static Finishers* f = new Finishers;
    return *f;
}

}  // namespace

std::optional<std::string> OwedHandBack::stored() const {
    return platform::settings().text(key_);
}

void OwedHandBack::keep(const std::string& text) const {
    platform::settings().set(key_, text);
}

void OwedHandBack::clear() const {
    platform::settings().remove(key_);
}

ExchangeTurns::Turn OwedHandBack::turn() const {
    return turns().tryTake(key_);
}

void OwedHandBack::atLaunch(const std::string& key, std::function<void()> finish) {
    Finishers& f = finishers();
    std::lock_guard lock(f.mu);
    f.byKey.emplace(key, std::move(finish));
}

void OwedHandBack::finishAtLaunch() {
    std::vector<std::function<void()>> due;
    {
        Finishers& f = finishers();
        std::lock_guard lock(f.mu);
        if (f.started) return;
        f.started = true;
        for (const auto& [key, finish] : f.byKey) {
            if (OwedHandBack(key).stored()) due.push_back(finish);
        }
    }
    if (due.empty()) return;
    platform::sharedQueue("ovik.owed").async([due = std::move(due)] {
        for (const auto& finish : due) finish();
    });
}

}  // namespace ovik
