#include "drivers/common/owed_hand_back.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include "boards/hid_find.h"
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

namespace {

constexpr const char* kOwnerSuffix = ".owner";
constexpr const char* kOwnSuffix = ".of-";

std::string ownerKey(const std::string& base) {
    return base + kOwnerSuffix;
}

std::string ownKey(const std::string& base, const std::string& device) {
    return base + kOwnSuffix + device;
}

// Claims and moves of a board key between keyboards, one at a time: the
// launch's finishing and a take-over may bind keyboards of one key at once.
std::mutex& claimLock() {
    static std::mutex* m = new std::mutex;
    return *m;
}

bool nameChar(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// A keyboard's name for its key: letters and digits as they are, anything
// else as '_' and two hex digits, so that no two names meet.
std::string named(const std::string& prefix, const std::string& raw) {
    static constexpr char hex[] = "0123456789ABCDEF";
    // A serial number longer than this is no name anyone types; it is cut.
    constexpr size_t kMaxRaw = 64;
    std::string out = prefix;
    for (const char c : raw.substr(0, kMaxRaw)) {
        if (nameChar(c)) {
            out += c;
        } else {
            const auto b = static_cast<unsigned char>(c);
            out += '_';
            out += hex[b >> 4];
            out += hex[b & 15];
        }
    }
    return out;
}

bool isName(const std::string& s) {
    if (s.empty()) return false;
    for (const char c : s) {
        if (!nameChar(c) && c != '-' && c != '_') return false;
    }
    return true;
}

}  // namespace

std::string OwedHandBack::deviceName(const platform::HidDeviceInfo& d) {
    using platform::HidProperty;
    if (d.has(HidProperty::serialNumber) && !d.serialNumber.empty()) {
        return named("sn-", d.serialNumber);
    }
    if (d.has(HidProperty::locationId) && d.locationId != 0) {
        char port[16];
        std::snprintf(port, sizeof port, "usb-%08X", unsigned(d.locationId));
        return port;
    }
    return {};
}

std::string OwedHandBack::device() const {
    std::lock_guard lock(mu_);
    return device_;
}

void OwedHandBack::bind(const platform::HidDeviceInfo& d) const {
    const std::string name = deviceName(d);
    if (name.empty()) return;
    bindTo(name);
    platform::Settings& s = platform::settings();
    std::lock_guard claim(claimLock());
    if (s.contains(ownKey(base_, name)) || (s.contains(base_) && s.text(ownerKey(base_)) == name))
        return;
    // This keyboard owes nothing of its own. A debt the runs before kept
    // under the board key without naming a keyboard is its own, and so is
    // one of a keyboard without a serial number whose port has nothing
    // plugged in now: that keyboard may be this one on another port.
    std::optional<std::set<std::string>> present;
    const auto plugged = [&present](const std::string& owner) {
        if (!present) {
            present.emplace();
            for (const auto& dev : HidFind::devices({})) {
                if (dev) present->insert(deviceName(dev->info()));
            }
        }
        return present->count(owner) != 0;
    };
    // Named by its port alone, a keyboard may be one that was named by
    // another port before; one named by its serial number is never another.
    const bool byPort = name.compare(0, 4, "usb-") == 0;
    const auto mayBeThis = [&](const std::string& owner) {
        return byPort && owner.compare(0, 4, "usb-") == 0 && !plugged(owner);
    };
    if (s.contains(base_)) {
        const std::optional<std::string> owner = s.text(ownerKey(base_));
        if (!owner || mayBeThis(*owner)) {
            s.set(ownerKey(base_), name);
            return;
        }
    }
    for (const std::string& owner : owing(base_)) {
        if (owner.empty() || owner == name || s.text(ownerKey(base_)) == owner) continue;
        if (!mayBeThis(owner)) continue;
        const std::optional<std::string> text = s.text(ownKey(base_, owner));
        if (!text) continue;
        s.set(ownKey(base_, name), *text);
        s.remove(ownKey(base_, owner));
        return;
    }
}

void OwedHandBack::bindTo(const std::string& name) const {
    if (name.empty()) return;
    std::lock_guard lock(mu_);
    device_ = name;
}

// Under claimLock().
std::string OwedHandBack::keyOf(const std::string& d) const {
    if (d.empty()) return base_;
    platform::Settings& s = platform::settings();
    if (s.contains(ownKey(base_, d))) return ownKey(base_, d);
    // The board key is this keyboard's when it owes there, or when nobody
    // does.
    if (!s.contains(base_) || s.text(ownerKey(base_)) == d) return base_;
    return ownKey(base_, d);
}

std::string OwedHandBack::key() const {
    const std::string d = device();
    std::lock_guard claim(claimLock());
    return keyOf(d);
}

std::vector<std::string> OwedHandBack::owing(const std::string& base,
                                             const std::vector<std::string>& keys) {
    std::vector<std::string> out;
    platform::Settings& s = platform::settings();
    if (s.contains(base)) out.push_back(s.text(ownerKey(base)).value_or(""));
    const std::string own = base + kOwnSuffix;
    for (const std::string& k : keys) {
        if (k.size() <= own.size() || k.compare(0, own.size(), own) != 0) continue;
        const std::string name = k.substr(own.size());
        if (isName(name) && std::find(out.begin(), out.end(), name) == out.end()) {
            out.push_back(name);
        }
    }
    return out;
}

std::vector<std::string> OwedHandBack::owing(const std::string& base) {
    return owing(base, platform::settings().keys());
}

std::optional<std::string> OwedHandBack::stored() const {
    return platform::settings().text(key());
}

bool OwedHandBack::present() const {
    return platform::settings().contains(key());
}

void OwedHandBack::keep(const std::string& text) const {
    const std::string d = device();
    platform::Settings& s = platform::settings();
    std::lock_guard claim(claimLock());
    const std::string k = keyOf(d);
    if (k == base_ && !d.empty()) {
        s.set(ownerKey(base_), d);
    } else if (k == base_) {
        // Kept by a keyboard that names itself nowhere: nobody's in
        // particular, as before.
        s.remove(ownerKey(base_));
    }
    s.set(k, text);
}

void OwedHandBack::clear() const {
    const std::string d = device();
    platform::Settings& s = platform::settings();
    std::lock_guard claim(claimLock());
    const std::string k = keyOf(d);
    s.remove(k);
    if (k == base_) s.remove(ownerKey(base_));
}

std::string OwedHandBack::turnName() const {
    const std::string d = device();
    return d.empty() ? base_ : base_ + "#" + d;
}

ExchangeTurns::Turn OwedHandBack::turn() const {
    // One turn for the board key: the launch and a take-over never write
    // the debts of one key at once, whichever keyboards they are on.
    ExchangeTurns::Turn t = turns().tryTake(base_);
    if (t) {
        TakenOver& k = takenOver();
        std::lock_guard lock(k.mu);
        k.now().insert(turnName());
    }
    return t;
}

ExchangeTurns::Turn OwedHandBack::launchTurn() const {
    ExchangeTurns::Turn t = turns().tryTake(base_);
    if (!t) return t;
    TakenOver& k = takenOver();
    std::lock_guard lock(k.mu);
    const std::set<std::string>& taken = k.now();
    // A take-over of this keyboard, or of one that named no keyboard, may
    // have stored this run's own debt here.
    if (taken.count(turnName()) || taken.count(base_)) return {};
    if (device().empty()) {
        // Unbound, the launch cannot tell which keyboard a take-over of the
        // key had: any leaves it to the links.
        const std::string bound = base_ + "#";
        for (const std::string& n : taken) {
            if (n.compare(0, bound.size(), bound) == 0) return {};
        }
    }
    return t;
}

void OwedHandBack::atLaunch(const std::string& key, std::function<void()> finish) {
    Finishers& f = finishers();
    std::lock_guard lock(f.mu);
    f.byKey.emplace(key, std::move(finish));
}

void OwedHandBack::finishAtLaunch() {
    std::vector<std::function<void()>> due;
    const std::vector<std::string> keys = platform::settings().keys();
    {
        Finishers& f = finishers();
        std::lock_guard lock(f.mu);
        if (f.started) return;
        f.started = true;
        for (const auto& [key, finish] : f.byKey) {
            if (!OwedHandBack::owing(key, keys).empty()) due.push_back(finish);
        }
    }
    if (due.empty()) return;
    platform::sharedQueue("ovik.owed").async([due = std::move(due)] {
        for (const auto& finish : due) finish();
    });
}

}  // namespace ovik
