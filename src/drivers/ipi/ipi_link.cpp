/*
 * Loads the key maps and finds the vendor interfaces of the five keyboards. The iface functions go
 * through the find template, which lists the devices with the right vendor, product and usage
 * values and returns the first that passes a size test and a name test; isPresent only asks
 * whether there is one. The boards differ in the name rule, and the K98 Pro also in the size rule.
 */
#include "drivers/ipi/ipi_link.h"

#include <algorithm>
#include <cctype>
#include <set>

#include "boards/hid_find.h"
#include "boards/unit_key_map.h"

namespace ovik {

using platform::HidDeviceRef;
using platform::HidProperty;

namespace {

constexpr uint32_t kUsagePage = 0xFF60;
constexpr uint32_t kUsage = 0x61;
constexpr size_t kReportSize = 64;

// Upper case, blanks removed; an absent name is the empty one.
std::string squeeze(const std::optional<std::string>& product) {
    std::string out;
    for (char c : product.value_or("")) {
        if (c == ' ') continue;
        // The cast matters: toupper is undefined for a negative char, which a non-ASCII name can
        // hold.
        out.push_back(char(std::toupper(static_cast<unsigned char>(c))));
    }
    return out;
}

bool contains(const std::string& text, const char* needle) {
    return text.find(needle) != std::string::npos;
}

// The first vendor interface of `pid` whose output report size passes `size`
// and whose Product name passes `name`.
template <typename Size, typename Name>
HidDeviceRef find(int pid, Size size, Name name) {
    for (const HidDeviceRef& d : HidFind::devices({.vendorId = uint32_t(K98Pro::vid),
                                 .productId = uint32_t(pid),
                                 .primaryUsagePage = kUsagePage,
                                 .primaryUsage = kUsage})) {
        const platform::HidDeviceInfo& info = d->info();
        // An interface that does not report its size is passed over, since there is no number to
        // test.
        if (!info.has(HidProperty::maxOutputReportSize)) continue;
        if (!size(info.maxOutputReportSize)) continue;
        const std::optional<std::string> product = info.has(HidProperty::product)
                                                       ? std::optional<std::string>(info.product)
                                                       : std::nullopt;
        if (name(product)) return d;
    }
    return nullptr;
}

HidDeviceRef findNamed(int pid, bool (*nameOk)(const std::optional<std::string>&)) {
    return find(
        pid, [](size_t s) { return s == kReportSize; }, nameOk);
}

}  // namespace

namespace K98Pro {

// The map is loaded on the first call and kept until the program ends, so callers may hold the
// reference.
const KeySlots& keys() {
    static const KeySlots k = UnitKeyMap::load("k98pro_map").keys;
    return k;
}

HidDeviceRef iface() {
    return find(
        pid, [](size_t s) { return s >= kReportSize; },
        [](const std::optional<std::string>&) { return true; });
}

bool isPresent() {
    return iface() != nullptr;
}

}  // namespace K98Pro

namespace Aurora65 {

const KeySlots& keys() {
    static const KeySlots k = UnitKeyMap::load("aurora65_map").keys;
    return k;
}

// An absent or blank name passes, because the link still compares the model id before it sends
// colours. A name that is given must contain AURORA65 once squeezed, as "Aurora 65" does.
bool nameOk(const std::optional<std::string>& product) {
    const std::string s = squeeze(product);
    return s.empty() || contains(s, "AURORA65");
}

HidDeviceRef iface() {
    return findNamed(pid, nameOk);
}

bool isPresent() {
    return iface() != nullptr;
}

// Id 0 is ignored and repeats collapse: {0, 5, 5} gives 5, while {1, 2} and an empty list give
// none.
std::optional<uint8_t> rid(const platform::HidDeviceInfo& device) {
    std::set<uint8_t> ids;
    for (uint8_t id : device.outputReportIds) {
        if (id >= 1) ids.insert(id);
    }
    if (ids.size() != 1) return std::nullopt;
    return *ids.begin();
}

}  // namespace Aurora65

namespace Hero68 {

const KeySlots& keys() {
    static const KeySlots k = UnitKeyMap::load("hero68he_map").keys;
    return k;
}

// An absent name is refused, unlike on the Aurora 65. The HERO 84 HE has the same product id, so
// the name is what separates the two.
bool nameOk(const std::optional<std::string>& product) {
    return contains(squeeze(product), "HERO68");
}

HidDeviceRef iface() {
    return findNamed(pid, nameOk);
}

bool isPresent() {
    return iface() != nullptr;
}

}  // namespace Hero68

namespace Hero84 {

const KeySlots& keys() {
    static const KeySlots k = UnitKeyMap::load("hero84he_map").keys;
    return k;
}

bool nameOk(const std::optional<std::string>& product) {
    return contains(squeeze(product), "HERO84");
}

HidDeviceRef iface() {
    return findNamed(pid, nameOk);
}

bool isPresent() {
    return iface() != nullptr;
}

}  // namespace Hero84

namespace Aurora75pp {

const KeySlots& keys() {
    static const KeySlots k = UnitKeyMap::load("aurora75pp_map").keys;
    return k;
}

// Looks for AURORA75 alone, so a PRO+ suffix is neither needed nor checked.
bool nameOk(const std::optional<std::string>& product) {
    return contains(squeeze(product), "AURORA75");
}

HidDeviceRef iface() {
    return findNamed(pid, nameOk);
}

bool isPresent() {
    return iface() != nullptr;
}

}  // namespace Aurora75pp

}  // namespace ovik
