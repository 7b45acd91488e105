/*
 * Finds the three boards among the connected HID devices and loads what is needed to light them.
 * Each iface() searches anew through centauriLookup() with the board's own matches() as the test.
 * model() and foundPid() instead compute their result on the first call and keep it for the rest
 * of the run.
 */
#include "drivers/centauri/centauri80_proto.h"

#include <algorithm>
#include <cctype>
#include <optional>

#include "boards/hid_find.h"
#include "hivestrip/hive_strip.h"

namespace ovik {

namespace {

// Drops spaces as well as case, so "Made68 V2" is found as MADE68V2. The cast matters: toupper is
// undefined for the negative values a plain char can hold.
std::string squeezed(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c != ' ') out += char(std::toupper(static_cast<unsigned char>(c)));
    }
    return out;
}

std::string upper(const std::string& s) {
    std::string out = s;
    for (char& c : out) c = char(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

// Without a strip table only the LEDs of the key map are sent, minLeds goes unused, and blend and
// zones stay empty.
CentauriModel load(int vid, const char* map, const char* strips, int64_t minLeds) {
    CentauriModel m;
    m.vid = vid;
    m.map = HidHelpers::map(map);
    if (auto obj = KeyMap::loadObject(map)) m.extra = KeyMap::extraOf(*obj);
    if (strips != nullptr) {
        const HiveStrip::Loaded loaded = HiveStrip::load(strips);
        m.sendLeds = HiveStrip::sendLeds(minLeds, loaded);
        m.blend = HidHelpers::blend(strips);
        m.zones = loaded.zones;
    } else {
        m.sendLeds = m.map.leds;
    }
    return m;
}

int pidOf(const platform::HidDeviceRef& d, int fallback) {
    return d ? int(d->info().productId) : fallback;
}

}  // namespace

platform::HidDeviceRef centauriLookup(int vid, bool (*test)(const platform::HidDeviceInfo&),
                                      const std::vector<int>& pids) {
    // With product ids given, each is asked for on its own: the same devices
    // as the vendor-wide question and the test, but the lookup names exactly
    // the products it may open.
    const auto ask = [&](bool primary) {
        std::vector<platform::HidDeviceRef> out;
        // An empty id list becomes a single nullopt, so the loop still runs once and asks by
        // vendor alone.
        const std::vector<std::optional<int>> products =
            pids.empty() ? std::vector<std::optional<int>>{std::nullopt}
                         : std::vector<std::optional<int>>(pids.begin(), pids.end());
        for (const auto& p : products) {
            platform::HidMatch m;
            m.vendorId = uint32_t(vid);
            if (p) m.productId = uint32_t(*p);
            if (primary) {
                m.primaryUsagePage = 0xFF60;
                m.primaryUsage = 0x61;
            } else {
                m.deviceUsagePage = 0xFF60;
                m.deviceUsage = 0x61;
            }
            for (auto& d : HIDFind::devices(m)) out.push_back(std::move(d));
        }
        return out;
    };
    auto list = ask(true);
    // The second question is asked only when the first finds no device at all; devices that merely
    // fail the test do not lead to it.
    if (list.empty()) list = ask(false);
    for (const auto& d : list) {
        if (test(d->info())) return d;
    }
    return nullptr;
}

const CentauriModel& Centauri80::model() {
    static const CentauriModel m = load(vid, "centauri80_map", "centauri80_extra", 136);
    return m;
}
bool Centauri80::matches(const platform::HidDeviceInfo& d) {
    // Only case is levelled here, so a space inside the name would prevent a match. The product id
    // plays no part.
    return upper(d.product).find("CENTAURI80") != std::string::npos;
}
platform::HidDeviceRef Centauri80::iface() {
    return centauriLookup(vid, matches);
}
int Centauri80::foundPid() {
    // The first answer stays, including the fallback when no board was connected at that moment.
    static const int p = pidOf(iface(), 0);
    return p;
}

const CentauriModel& Made68V2::model() {
    static const CentauriModel m = load(vid, "made68v2_map", "made68v2_extra", 285);
    return m;
}
bool Made68V2::matches(const platform::HidDeviceInfo& d) {
    // The product id alone is enough; any other id needs the name.
    return d.productId == uint32_t(pid) ||
           squeezed(d.product).find("MADE68V2") != std::string::npos;
}
platform::HidDeviceRef Made68V2::iface() {
    return centauriLookup(vid, matches);
}
int Made68V2::foundPid() {
    static const int p = pidOf(iface(), pid);
    return p;
}

const CentauriModel& Made68Ultra::model() {
    static const CentauriModel m = load(vid, "made68ultraplus_map", nullptr, 0);
    return m;
}
bool Made68Ultra::matches(const platform::HidDeviceInfo& d) {
    // Here both the id range and the name must fit.
    return d.productId >= uint32_t(pidLow) && d.productId <= uint32_t(pidHigh) &&
           squeezed(d.product).find("MADE68ULTRA") != std::string::npos;
}
platform::HidDeviceRef Made68Ultra::iface() {
    // These are the ids from pidLow to pidHigh written out. A wider range in matches() has no
    // effect unless the new ids are added here too.
    static const std::vector<int> pids = {0x0110, 0x0111, 0x0112, 0x0113, 0x0114};
    return centauriLookup(vid, matches, pids);
}
int Made68Ultra::foundPid() {
    static const int p = pidOf(iface(), pidLow);
    return p;
}

}  // namespace ovik
