/*
 * Remembers which opened interface is held under which tag, one entry per vendor and product id
 * pair for the whole process. A link's claim adds the entry and its release takes it out, while
 * live and owner look it up. The table's lock covers just the map access; report traffic is
 * serialised by the separate mutex that io hands out.
 */
#include "drivers/feature/by_gate.h"

#include <cstdio>
#include <map>
#include <utility>

#include "boards/lights_log.h"

namespace ovik::BYGate {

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

// Four digits is the least width, not the most: 0x258A and 0x10C give "258A:010C", and two full
// 32-bit values need 18 bytes with the terminator, which buf holds.
std::string keyOf(uint32_t vid, uint32_t pid) {
    char buf[24];
    std::snprintf(buf, sizeof buf, "%04X:%04X", vid, pid);
    return buf;
}

}  // namespace

std::string key(const platform::HidDeviceRef& dev) {
    if (!dev) return keyOf(0, 0);
    const auto& info = dev->info();
    const uint32_t vid = info.has(platform::HidProperty::vendorId) ? info.vendorId : 0;
    const uint32_t pid = info.has(platform::HidProperty::productId) ? info.productId : 0;
    return keyOf(vid, pid);
}

platform::HidDeviceRef live(int vid, int pid) {
    const std::string k = keyOf(static_cast<uint32_t>(vid), static_cast<uint32_t>(pid));
    Table& t = table();
    std::lock_guard g(t.lock);
    auto it = t.live.find(k);
    return it == t.live.end() ? nullptr : it->second.dev;
}

std::optional<std::string> owner(const platform::HidDeviceRef& dev) {
    const std::string k = key(dev);
    Table& t = table();
    std::lock_guard g(t.lock);
    auto it = t.live.find(k);
    if (it == t.live.end()) return std::nullopt;
    return it->second.tag;
}

void claim(const platform::HidDeviceRef& dev, const std::string& tag) {
    const std::string k = key(dev);
    std::optional<std::string> previous;
    {
        Table& t = table();
        std::lock_guard g(t.lock);
        auto it = t.live.find(k);
        if (it != t.live.end()) previous = it->second.tag;
        t.live[k] = Claim{dev, tag};
    }
    // Written after the table lock is let go, so slow logging does not hold up a lookup. Claiming
    // again under the same tag logs too.
    if (previous) {
        LightsLog::write("[" + k + " 接口占用] " + tag + " 连上时 " + *previous +
                         " 还占着(两个发送通道同时开着,读写已串行)");
    }
}

void release(const platform::HidDeviceRef& dev) {
    const std::string k = key(dev);
    Table& t = table();
    std::lock_guard g(t.lock);
    auto it = t.live.find(k);
    // If A claimed these ids and B then replaced it, A's late release finds B's device here and
    // must leave the entry.
    if (it != t.live.end() && it->second.dev == dev) t.live.erase(it);
}

std::recursive_mutex& io() {
    static std::recursive_mutex m;  // guards report traffic on every gated interface
    return m;
}

void clearForTesting() {
    Table& t = table();
    std::lock_guard g(t.lock);
    t.live.clear();
}

}  // namespace ovik::BYGate
