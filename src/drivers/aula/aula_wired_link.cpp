/*
 * Finds the lighting interface of a cabled keyboard by ids and product name. A finder passes its
 * ids and a name test to AulaChip::first(), which walks the matching interfaces and returns the
 * first one accepted, or null. The isPresent() functions repeat that lookup on every call, so they
 * follow plugging and unplugging; only key maps and the compiled name pattern are kept in statics.
 */
#include "drivers/aula/aula_wired_link.h"

#include <algorithm>
#include <regex>

#include "boards/hid_find.h"
#include "boards/unit_key_map.h"
#include "drivers/aula/aa32_table.h"
#include "drivers/common/text_trim.h"

namespace ovik {

namespace {

std::string productOf(const platform::HidDeviceInfo& info) {
    return info.text("Product").value_or("");
}

}  // namespace

namespace AulaChip {

platform::HidMatch lightingMatch(uint32_t vid, uint32_t pid) {
    return platform::HidMatch{.vendorId = vid,
                              .productId = pid,
                              .primaryUsagePage = AA32::usagePage,
                              .primaryUsage = AA32::usage};
}

// `accept` must hold a callable, as an empty std::function throws when called. It runs only during
// this call, so it may capture the caller's locals by reference.
platform::HidDeviceRef first(uint32_t vid, uint32_t pid, const Accept& accept) {
    for (const auto& d : HidFind::devices(lightingMatch(vid, pid))) {
        if (accept(d->info())) return d;
    }
    return nullptr;
}

// Only the product is upper-cased, so `text` must be given in upper case: "Mini" would never
// match.
bool contains(const platform::HidDeviceInfo& info, const std::string& text) {
    return upper(productOf(info)).find(text) != std::string::npos;
}

bool exactName(const platform::HidDeviceInfo& info, const std::string& name) {
    return upper(trimmed(productOf(info))) == upper(name);
}

bool reports64(const platform::HidDeviceInfo& info) {
    const auto out = info.number("MaxOutputReportSize");
    const auto in = info.number("MaxInputReportSize");
    return out && in && *out == 64 && *in == 64;
}

bool exactName64(const platform::HidDeviceInfo& info, const std::string& name) {
    return exactName(info, name) && reports64(info);
}

bool caseSensitiveName(const platform::HidDeviceInfo& info, const std::string& name) {
    return trimmedBlanks(productOf(info)) == name;
}

bool NameTest::operator()(const platform::HidDeviceInfo& info) const {
    switch (rule) {
        case NameRule::contains:
            return contains(info, text);
        case NameRule::exactName64:
            return exactName64(info, text);
        case NameRule::caseSensitiveName:
            return caseSensitiveName(info, text);
        // Here too `text` is compared as it stands and must be upper case.
        case NameRule::upperBlanksTrimmed:
            return upper(trimmedBlanks(productOf(info))) == text;
        case NameRule::upperNoSpaces: {
            std::string p = upper(productOf(info));
            // Drops inner spaces as well, so "Sunny 75 RGB" becomes "SUNNY75RGB" and holds
            // "SUNNY75". Tabs stay.
            std::erase(p, ' ');
            return p.find(text) != std::string::npos;
        }
    }
    // Reached only by a rule value outside the enumerators; it accepts nothing.
    return false;
}

// Each model's keys() keeps what this reads in a static: once, on first use.
KeySlots mapKeys(const char* name) {
    return UnitKeyMap::load(name).keys;
}

}  // namespace AulaChip

// Looser than this model's nameTest, which wants the full name and 64-byte reports.
bool GanssGs3108::isName(const platform::HidDeviceInfo& info) {
    return AulaChip::contains(info, "GS3108T");
}

bool LangtuT87::isName(const std::string& product) {
    static const std::regex re(pattern, std::regex::ECMAScript | std::regex::icase);
    // The pattern is anchored at both ends, so the search must cover the whole trimmed name: "
    // langtu t87-usb " passes, "Langtu T87-USB 2" does not.
    return std::regex_search(trimmed(product), re);
}
platform::HidDeviceRef LangtuT87::iface(uint32_t pid) {
    return AulaChip::first(
        vid, pid, [](const auto& i) { return isName(productOf(i)) && AulaChip::reports64(i); });
}
bool LangtuT87::isPresent(uint32_t pid) {
    return iface(pid) != nullptr;
}

const KeySlots& Neo108::isoKeys() {
    static const KeySlots k = AulaChip::mapKeys(isoMapName);
    return k;
}
platform::HidDeviceRef Neo108::iface(uint32_t pid) {
    // v2Pid is not in `pids`, yet it is valid here and selects the other name; any different id is
    // tested against `product`.
    const std::string expected = pid == v2Pid ? v2Product : product;
    return AulaChip::first(vid, pid,
                           [&](const auto& i) { return AulaChip::exactName64(i, expected); });
}
bool Neo108::isPresent(uint32_t pid) {
    return iface(pid) != nullptr;
}

platform::HidDeviceRef AulaMini60::iface() {
    // The order of `pids` decides which keyboard wins when several are attached. The name test is
    // needed because LangtuT87 lists 0x80A1 too.
    for (uint32_t pid : pids) {
        auto d =
            AulaChip::first(vid, pid, [](const auto& i) { return AulaChip::contains(i, "MINI"); });
        if (d) return d;
    }
    return nullptr;
}
bool AulaMini60::isPresent() {
    return iface() != nullptr;
}
uint32_t AulaMini60::foundPid() {
    const auto d = iface();
    // The default also stands for an interface that gives no product id, so getting it back does
    // not prove that a keyboard is attached.
    if (!d) return defaultPid;
    const auto p = d->info().number("ProductID");
    return p ? uint32_t(*p) : defaultPid;
}

platform::HidDeviceRef F87V2::iface(uint32_t pid) {
    // No name test: the vendor and product id with the lighting usage are enough for this model.
    return AulaChip::first(vid, pid, [](const auto&) { return true; });
}
bool F87V2::isPresent(uint32_t pid) {
    return iface(pid) != nullptr;
}

}  // namespace ovik
