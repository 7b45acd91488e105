/*
 * Finds the two keyboards among the HID interfaces and loads their key maps. aurora80Lookup lists
 * the vendor's interfaces and returns the first one that the given test accepts; isAurora and
 * isP75 are those tests, judging by report size, product id and name. Maps, the blend table and
 * the found product ids are function-local statics, so each is worked out once, at first use.
 */
#include "drivers/aurora80/aurora80.h"

#include <cctype>

#include "boards/hid_find.h"

namespace ovik {

namespace {

std::string upper(const std::string& s, bool dropBlanks) {
    std::string out;
    for (char c : s) {
        if (dropBlanks && c == ' ') continue;
        // The cast is needed because toupper is undefined for negative char values, which
        // non-ASCII names can contain.
        out += char(std::toupper(static_cast<unsigned char>(c)));
    }
    return out;
}

// Reports of 64 bytes fit: a missing size counts as too small.
bool wideEnough(const platform::HidDeviceInfo& d) {
    return d.has(platform::HidProperty::maxOutputReportSize) && d.maxOutputReportSize >= 64;
}

std::string productOf(const platform::HidDeviceInfo& d) {
    return d.has(platform::HidProperty::product) ? d.product : std::string();
}

int pidOf(const platform::HidDeviceRef& d, int fallback) {
    // No device gives the fallback, while a device that reports no product id gives 0.
    if (!d) return fallback;
    return d->info().has(platform::HidProperty::productId) ? int(d->info().productId) : 0;
}

}  // namespace

platform::HidDeviceRef aurora80Lookup(bool (*test)(const platform::HidDeviceInfo&)) {
    platform::HidMatch primary;
    primary.vendorId = uint32_t(Aurora80::vid);
    primary.primaryUsagePage = 0xFF60;
    primary.primaryUsage = 0x61;
    auto list = HIDFind::devices(primary);
    // The wider search runs only if the first list is empty, not when `test` turns down everything
    // in it.
    if (list.empty()) {
        platform::HidMatch any;
        any.vendorId = uint32_t(Aurora80::vid);
        any.deviceUsagePage = 0xFF60;
        any.deviceUsage = 0x61;
        list = HIDFind::devices(any);
    }
    for (const auto& d : list) {
        if (test(d->info())) return d;
    }
    return nullptr;
}

const HidHelpers::KeyMapWithLeds& Aurora80::map() {
    static const HidHelpers::KeyMapWithLeds m = HidHelpers::map("aurora80_map");
    return m;
}

const HidHelpers::Blend& Aurora80::blend() {
    static const HidHelpers::Blend b = HidHelpers::blend("aurora80_strip");
    return b;
}

bool Aurora80::isAurora(const platform::HidDeviceInfo& d) {
    if (!wideEnough(d)) return false;
    const bool byPid = d.has(platform::HidProperty::productId) && d.productId == uint32_t(pid);
    return byPid || upper(productOf(d), false).find("AURORA") != std::string::npos;
}

platform::HidDeviceRef Aurora80::iface() {
    return aurora80Lookup(isAurora);
}

int Aurora80::foundPid() {
    static const int p = pidOf(iface(), pid);
    return p;
}

const HidHelpers::KeyMapWithLeds& PmoP75::map() {
    static const HidHelpers::KeyMapWithLeds m = HidHelpers::map("pmo_p75_map");
    return m;
}

bool PmoP75::isP75(const platform::HidDeviceInfo& d) {
    if (!wideEnough(d)) return false;
    // A missing product id becomes 0, which matches neither number below and leaves the decision
    // to the name.
    const uint32_t p = d.has(platform::HidProperty::productId) ? d.productId : 0;
    // Blanks are dropped so that "PMO P 75" becomes "PMOP75" and still matches.
    const std::string name = upper(productOf(d), true);
    // 0x3002 is another keyboard of the vendor whose name may say P75 too.
    const bool candidate =
        p == uint32_t(pid) || (p != 0x3002 && name.find("P75") != std::string::npos);
    // A name with AURORA rules the device out even when its product id is 0x302B.
    return candidate && name.find("AURORA") == std::string::npos;
}

platform::HidDeviceRef PmoP75::iface() {
    return aurora80Lookup(isP75);
}

int PmoP75::foundPid() {
    // If no P75 is found at the first call, 0x302B stays the answer until the process ends.
    static const int p = pidOf(iface(), pid);
    return p;
}

}  // namespace ovik
