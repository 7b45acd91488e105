#include "drivers/common/owed_hand_back.h"

#include <map>
#include <set>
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

// The keys a take-over had the turn of in this run: with the settings
// store they belong to (a store installed anew, as each test does, is a run
// of its own).
struct TakenOver {
    std::mutex mu;  // guards keys and installs
    std::set<std::string> keys;
    uint64_t installs = 0;

    std::set<std::string>& now() {
        if (installs != platform::settingsInstalls()) {
            installs = platform::settingsInstalls();
            keys.clear();
        }
        return keys;
    }
};

TakenOver& takenOver() {
    static TakenOver* t = new TakenOver;
    return *t;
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

bool OwedHandBack::present() const {
    return platform::settings().contains(key_);
}

void OwedHandBack::keep(const std::string& text) const {
    platform::settings().set(key_, text);
}

void OwedHandBack::clear() const {
    platform::settings().remove(key_);
}

ExchangeTurns::Turn OwedHandBack::turn() const {
    ExchangeTurns::Turn t = turns().tryTake(key_);
    if (t) {
        TakenOver& k = takenOver();
        std::lock_guard lock(k.mu);
        k.now().insert(key_);
    }
    return t;
}

ExchangeTurns::Turn OwedHandBack::launchTurn() const {
    ExchangeTurns::Turn t = turns().tryTake(key_);
    if (!t) return t;
    TakenOver& k = takenOver();
    std::lock_guard lock(k.mu);
    if (k.now().count(key_)) return {};
    return t;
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
            if (OwedHandBack(key).present()) due.push_back(finish);
        }
    }
    if (due.empty()) return;
    platform::sharedQueue("ovik.owed").async([due = std::move(due)] {
        for (const auto& finish : due) finish();
    });
}

}  // namespace ovik
