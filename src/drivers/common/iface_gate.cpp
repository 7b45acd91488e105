/*
 * Keeps one process-wide table that maps a physical interface to the device object and board tag
 * claiming it. Links write it through claim and release, while owner, freeFor and held only read
 * it. freeFor is advisory: the lock is dropped before it answers, and claim does not refuse a
 * taken interface but replaces the entry and logs the overlap. The exchange turns are a separate
 * object that this table's lock does not cover.
 */
#include "drivers/common/iface_gate.h"

#include <cstdio>
#include <map>
#include <utility>

#include "log/lights_log.h"

namespace ovik::ByGate {

namespace {

struct Claim {
    platform::HidDeviceRef dev;
    std::string tag;
};

struct Table {
    std::mutex lock;  // guards live
    std::map<std::string, Claim> live;
};

Table& table() {
    static Table t;
    return t;
}

std::string keyOf(uint32_t vid, uint32_t pid) {
    // Two 32-bit values need at most 8 + 1 + 8 characters and the terminator, 18 in all. Ids
    // 0x046A and 0x00C4 give "046A:00C4".
    char buf[24];
    std::snprintf(buf, sizeof buf, "%04X:%04X", vid, pid);
    return buf;
}

uint32_t idOf(const platform::HidDeviceInfo& info, platform::HidProperty p, uint32_t value) {
    // A missing property counts as 0 whatever the info field holds, so key and held agree on such
    // devices.
    return info.has(p) ? value : 0;
}

// Which physical interface: its path, or, for a device without one, its
// registry id (never a path, which always names a node or a simulation).
std::string placeOf(const platform::HidDeviceRef& dev) {
    if (!dev) return {};
    const auto& info = dev->info();
    if (!info.path.empty()) return info.path;
    return "#" + std::to_string(info.registryId);
}

}  // namespace

std::string key(const platform::HidDeviceRef& dev) {
    if (!dev) return keyOf(0, 0);
    const auto& info = dev->info();
    return keyOf(idOf(info, platform::HidProperty::vendorId, info.vendorId),
                 idOf(info, platform::HidProperty::productId, info.productId));
}

platform::HidDeviceRef held(const std::string& tag, int vid, int pid) {
    Table& t = table();
    std::lock_guard g(t.lock);
    // The table is ordered by place, not by ids, so this scans it; if one tag holds several
    // matching interfaces, the first in place order is returned.
    for (const auto& [place, c] : t.live) {
        if (c.tag != tag) continue;
        const auto& info = c.dev->info();
        if (idOf(info, platform::HidProperty::vendorId, info.vendorId) ==
                static_cast<uint32_t>(vid) &&
            idOf(info, platform::HidProperty::productId, info.productId) ==
                static_cast<uint32_t>(pid)) {
            return c.dev;
        }
    }
    return nullptr;
}

std::optional<std::string> owner(const platform::HidDeviceRef& dev) {
    if (!dev) return std::nullopt;
    const std::string place = placeOf(dev);
    Table& t = table();
    std::lock_guard g(t.lock);
    auto it = t.live.find(place);
    if (it == t.live.end()) return std::nullopt;
    return it->second.tag;
}

bool freeFor(const platform::HidDeviceRef& dev, const std::string& tag) {
    const auto o = owner(dev);
    return !o || *o == tag;
}

void claim(const platform::HidDeviceRef& dev, const std::string& tag) {
    if (!dev) return;
    const std::string place = placeOf(dev);
    // Copied out under the lock so that the log line below is written after it is released. It is
    // also set when the earlier claim has the same tag.
    std::optional<std::string> previous;
    {
        Table& t = table();
        std::lock_guard g(t.lock);
        auto it = t.live.find(place);
        if (it != t.live.end()) previous = it->second.tag;
        t.live[place] = Claim{dev, tag};
    }
    if (previous) {
        LightsLog::write("[" + key(dev) + " 接口占用] " + tag + " 连上时 " + *previous +
                         " 还占着(两个发送通道同时开着,读写已串行)");
    }
}

void release(const platform::HidDeviceRef& dev) {
    if (!dev) return;
    const std::string place = placeOf(dev);
    Table& t = table();
    std::lock_guard g(t.lock);
    auto it = t.live.find(place);
    // If another link has since claimed this place with its own device object, a late release by
    // the first finds a different device here and leaves the entry.
    if (it != t.live.end() && it->second.dev == dev) t.live.erase(it);
}

ExchangeTurns& exchanges() {
    static ExchangeTurns t;
    return t;
}

void clearForTesting() {
    Table& t = table();
    std::lock_guard g(t.lock);
    t.live.clear();
}

}  // namespace ovik::ByGate
