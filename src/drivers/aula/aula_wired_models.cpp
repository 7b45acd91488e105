/*
 * Finds the lighting interface of each wired model and loads its key map. Each iface() passes ids
 * and an acceptance rule to AulaChip::first, which walks the matching HID interfaces and returns
 * the first one accepted. isPresent() repeats that search on each call, so the answer follows
 * plugging and unplugging, whereas a key map stays in a function static once loaded. Where models
 * share ids, the acceptance rule is what keeps one from being taken for another.
 */
#include "drivers/aula/aula_wired_models.h"

#include <algorithm>
#include <regex>

#include "boards/hid_find.h"
#include "boards/unit_key_map.h"
#include "drivers/aula/aa32_table.h"
#include "drivers/aula/aula_text.h"

namespace ovik {

namespace {

// With a missing name turned into "", the name rules below simply fail to match and need no
// separate check.
std::string productOf(const platform::HidDeviceInfo& info) {
    return info.text("Product").value_or("");
}

// Each model's keys() keeps what this reads in a static: once, on first use.
KeySlots mapKeys(const char* name) {
    return UnitKeyMap::load(name).keys;
}

}  // namespace

namespace AulaChip {

// The usage pair matters as much as the ids: a keyboard can expose several HID interfaces under
// one vid:pid, and only the lighting one may receive these packets.
platform::HidMatch lightingMatch(uint32_t vid, uint32_t pid) {
    return platform::HidMatch{.vendorId = vid,
                              .productId = pid,
                              .primaryUsagePage = AA32::usagePage,
                              .primaryUsage = AA32::usage};
}

platform::HidDeviceRef first(uint32_t vid, uint32_t pid, const Accept& accept) {
    // With two accepted interfaces connected, the earlier one in the lookup's order wins.
    for (const auto& d : HIDFind::devices(lightingMatch(vid, pid))) {
        if (accept(d->info())) return d;
    }
    return nullptr;
}

// Only the product name is upper-cased here, so `text` must already be in capitals: "f87s" would
// never match, not even a product named "f87s".
bool contains(const platform::HidDeviceInfo& info, const std::string& text) {
    return aula::upper(productOf(info)).find(text) != std::string::npos;
}

// Both sides are upper-cased, so a mixed-case constant such as "NE0108 Gaming Keyboard" works
// here, unlike in contains().
bool exactName(const platform::HidDeviceInfo& info, const std::string& name) {
    return aula::upper(aula::trimmed(productOf(info))) == aula::upper(name);
}

// Both sizes must be present and equal to 64; an interface with 64-byte output but 32-byte input
// is refused.
bool reports64(const platform::HidDeviceInfo& info) {
    const auto out = info.number("MaxOutputReportSize");
    const auto in = info.number("MaxInputReportSize");
    return out && in && *out == 64 && *in == 64;
}

bool exactName64(const platform::HidDeviceInfo& info, const std::string& name) {
    return exactName(info, name) && reports64(info);
}

// Case is kept on both sides, so "X75 PRO" does not pass for "X75 Pro".
bool caseSensitiveName(const platform::HidDeviceInfo& info, const std::string& name) {
    return aula::trimmedBlanks(productOf(info)) == name;
}

}  // namespace AulaChip

namespace AulaF87S {
const KeySlots& keys() {
    // This map name is also used by LangtuT87 and F87V2, so a change to that map reaches all three
    // models. Each keeps its own copy, loaded separately.
    static const KeySlots k = mapKeys(mapName);
    return k;
}
platform::HidDeviceRef iface() {
    return AulaChip::first(vid, pid, [](const auto& i) { return AulaChip::contains(i, "F87S"); });
}
bool isPresent() {
    return iface() != nullptr;
}
}  // namespace AulaF87S

namespace NUT87 {
const KeySlots& keys() {
    static const KeySlots k = mapKeys(mapName);
    return k;
}
platform::HidDeviceRef iface() {
    // NUT75 has the same vendor and product id; the text "NUT87" is what keeps that keyboard out.
    return AulaChip::first(vid, pid, [](const auto& i) { return AulaChip::contains(i, "NUT87"); });
}
bool isPresent() {
    return iface() != nullptr;
}
}  // namespace NUT87

namespace DK108 {
const KeySlots& keys() {
    static const KeySlots k = mapKeys(mapName);
    return k;
}
platform::HidDeviceRef iface() {
    // The whole name must match: "dk108" with outer blanks passes, "DK108 Pro" does not.
    return AulaChip::first(vid, pid,
                           [](const auto& i) { return AulaChip::exactName64(i, product); });
}
bool isPresent() {
    return iface() != nullptr;
}
}  // namespace DK108

namespace Vega108 {
const KeySlots& keys() {
    static const KeySlots k = mapKeys(mapName);
    return k;
}
platform::HidDeviceRef iface() {
    return AulaChip::first(vid, pid,
                           [](const auto& i) { return AulaChip::exactName64(i, product); });
}
bool isPresent() {
    return iface() != nullptr;
}
}  // namespace Vega108

namespace GanssGs3108 {
const KeySlots& keys() {
    static const KeySlots k = mapKeys(mapName);
    return k;
}
platform::HidDeviceRef iface() {
    return AulaChip::first(vid, pid,
                           [](const auto& i) { return AulaChip::exactName64(i, product); });
}
bool isPresent() {
    return iface() != nullptr;
}
// Looser than iface(): part of the name is enough and report sizes are not tested, so an interface
// that iface() refuses for its sizes is still recognised here.
bool isName(const platform::HidDeviceInfo& info) {
    return AulaChip::contains(info, "GS3108T");
}
}  // namespace GanssGs3108

namespace NUT75 {
const KeySlots& keys() {
    static const KeySlots k = mapKeys(mapName);
    return k;
}
platform::HidDeviceRef iface() {
    return AulaChip::first(vid, pid, [](const auto& i) {
        // Only the reported name is upper-cased, so `product` has to stay in capitals.
        return aula::upper(aula::trimmedBlanks(productOf(i))) == product;
    });
}
bool isPresent() {
    return iface() != nullptr;
}
}  // namespace NUT75

namespace Sunny75 {
const KeySlots& keys() {
    static const KeySlots k = mapKeys(mapName);
    return k;
}
platform::HidDeviceRef iface() {
    return AulaChip::first(vid, pid, [](const auto& i) {
        std::string p = aula::upper(productOf(i));
        // Blanks inside the name go too, so "Sunny 75 Pro" becomes "SUNNY75PRO" and contains
        // "SUNNY75". Only the space character is removed, not tabs.
        std::erase(p, ' ');
        return p.find(product) != std::string::npos;
    });
}
bool isPresent() {
    return iface() != nullptr;
}
}  // namespace Sunny75

namespace X87 {
const KeySlots& keys() {
    static const KeySlots k = mapKeys(mapName);
    return k;
}
platform::HidDeviceRef iface() {
    // X75Pro, LangtuT87 and Neo108 can also appear as 0C45:8006, so the name has to be compared
    // whole.
    return AulaChip::first(vid, pid,
                           [](const auto& i) { return AulaChip::caseSensitiveName(i, product); });
}
bool isPresent() {
    return iface() != nullptr;
}
}  // namespace X87

namespace X75Pro {
const KeySlots& keys() {
    static const KeySlots k = mapKeys(mapName);
    return k;
}
platform::HidDeviceRef iface() {
    return AulaChip::first(vid, pid,
                           [](const auto& i) { return AulaChip::caseSensitiveName(i, product); });
}
bool isPresent() {
    return iface() != nullptr;
}
}  // namespace X75Pro

namespace LangtuT87 {
const KeySlots& keys() {
    static const KeySlots k = mapKeys(mapName);
    return k;
}
bool isName(const std::string& product) {
    // Compiled once and reused by later calls. The pattern is anchored at both ends, so
    // regex_search accepts only a whole name: "langtu t87-usb" passes, "Langtu T87" without "-USB"
    // does not. Trimming comes first because an outer blank would defeat the anchors.
    static const std::regex re(pattern, std::regex::ECMAScript | std::regex::icase);
    return std::regex_search(aula::trimmed(product), re);
}
// Searches one product id per call; a caller that wants any of `pids` has to try them itself.
platform::HidDeviceRef iface(uint32_t pid) {
    return AulaChip::first(
        vid, pid, [](const auto& i) { return isName(productOf(i)) && AulaChip::reports64(i); });
}
bool isPresent(uint32_t pid) {
    return iface(pid) != nullptr;
}
}  // namespace LangtuT87

namespace Neo108 {
const KeySlots& keys() {
    static const KeySlots k = mapKeys(mapName);
    return k;
}
// iface() does not tell the two layouts apart, so the choice between this map and keys() lies with
// the caller.
const KeySlots& isoKeys() {
    static const KeySlots k = mapKeys(isoMapName);
    return k;
}
platform::HidDeviceRef iface(uint32_t pid) {
    // Only 0x80C2 expects "NEO108-V2"; any other id, 0x8006 for instance, expects the "NE0108"
    // spelling. The lambda refers to this local string, which works because first() finishes with
    // the rule before it returns.
    const std::string expected = pid == v2Pid ? v2Product : product;
    return AulaChip::first(vid, pid,
                           [&](const auto& i) { return AulaChip::exactName64(i, expected); });
}
bool isPresent(uint32_t pid) {
    return iface(pid) != nullptr;
}
}  // namespace Neo108

namespace AulaMini60 {
const KeySlots& keys() {
    static const KeySlots k = mapKeys(mapName);
    return k;
}
platform::HidDeviceRef iface() {
    // The order of `pids` is a priority: a match under 0x80B2 hides one under 0x80A2.
    for (uint32_t pid : pids) {
        auto d =
            AulaChip::first(vid, pid, [](const auto& i) { return AulaChip::contains(i, "MINI"); });
        if (d) return d;
    }
    return nullptr;
}
bool isPresent() {
    return iface() != nullptr;
}
uint32_t foundPid() {
    // Searches afresh. The default comes back both when no interface is found and when the one
    // found has no ProductID, so 0x80A2 is no proof of presence; isPresent() answers that.
    const auto d = iface();
    if (!d) return defaultPid;
    const auto p = d->info().number("ProductID");
    return p ? uint32_t(*p) : defaultPid;
}
}  // namespace AulaMini60

namespace AL98Pro {
const KeySlots& keys() {
    static const KeySlots k = mapKeys(mapName);
    return k;
}
platform::HidDeviceRef iface() {
    return AulaChip::first(vid, pid, [](const auto& i) { return AulaChip::contains(i, "AL98"); });
}
bool isPresent() {
    return iface() != nullptr;
}
}  // namespace AL98Pro

namespace F87V2 {
const KeySlots& keys() {
    static const KeySlots k = mapKeys(mapName);
    return k;
}
platform::HidDeviceRef iface(uint32_t pid) {
    // No name test: ids and lighting usage alone decide, and `pid` is not checked against `pids`.
    return AulaChip::first(vid, pid, [](const auto&) { return true; });
}
bool isPresent(uint32_t pid) {
    return iface(pid) != nullptr;
}
}  // namespace F87V2

}  // namespace ovik
