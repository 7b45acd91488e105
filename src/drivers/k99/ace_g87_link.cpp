/*
 * Finds the HID interfaces of the ACE, G87 and GK102 keyboards and loads their key maps. Two
 * helpers do the searching: anyAttached looks at the ids alone, while featureIfaceAtLeast also
 * wants a large enough feature report and the gate's consent. The per-model functions call one of
 * them with their own constants, and maps are loaded on first use and kept.
 */
#include "drivers/k99/ace_g87_link.h"

#include <atomic>

#include "boards/hid_find.h"
#include "log/lights_log.h"
#include "drivers/common/iface_gate.h"
#include "drivers/common/template_map.h"

namespace ovik {

namespace {

platform::HidMatch ids(int vid, int pid) {
    platform::HidMatch m;
    m.vendorId = static_cast<uint32_t>(vid);
    m.productId = static_cast<uint32_t>(pid);
    return m;
}

}  // namespace

// An interface the gate already holds for this tag wins over a new search. Otherwise the first one
// with a big enough feature report that is free for the tag is returned, or null. With a minimum
// of 64, interfaces reporting 8 or no size are passed over.
platform::HidDeviceRef featureIfaceAtLeast(int vid, int pid, size_t minFeature,
                                           const std::string& tag) {
    if (auto held = ByGate::held(tag, vid, pid)) return held;
    for (const auto& d : HidFind::devices(ids(vid, pid))) {
        const auto size = d->info().number("MaxFeatureReportSize");
        if (size && *size >= static_cast<int64_t>(minFeature) && ByGate::freeFor(d, tag)) {
            return d;
        }
    }
    return nullptr;
}

// Ignores report sizes and the gate, so it can be true while featureIfaceAtLeast finds nothing to
// use.
bool anyAttached(int vid, int pid) {
    return !HidFind::devices(ids(vid, pid)).empty();
}

namespace ACE75 {
// keys() and extra() both draw on this one loaded map, so the file is read once for the two.
const UnitKeyMap::Loaded& map() {
    static const UnitKeyMap::Loaded m = UnitKeyMap::load("ace75_map");
    return m;
}
const KeySlots& keys() {
    return map().keys;
}
const ExtraLink::Pairs& extra() {
    static const ExtraLink::Pairs e(map().extra.begin(), map().extra.end());
    return e;
}
bool isPresent(int pid) {
    return anyAttached(vid, pid);
}
}  // namespace ACE75

namespace ACE68 {
const std::vector<Model>& models() {
    // Each row is id, title, vendor id, product id and map name. Titles and maps may repeat, as
    // with the four rows on ace68_map, but ids may not, because the catalogue builds a board from
    // each.
    static const std::vector<Model> m = {
        {"ace68", "ACE 68", 0x41E4, 0x2114, "ace68_map"},
        {"ace68pro", "ACE 68 Pro", 0x41E4, 0x2116, "ace68_map"},
        {"ace68iii", "ACE 68", 0x3837, 0x3003, "ace68iii_map"},
        {"ace68v2", "ACE 68 V2", 0x3837, 0x3024, "ace68v2_map"},
        {"ace68turbo", "ACE 68 Turbo", 0x3837, 0x3028, "ace68turbo_map"},
        {"ace68turbo16k", "ACE 68 Turbo", 0x3837, 0x3026, "ace68turbo16k_map"},
        {"ace68gt", "ACE 68 GT", 0x3837, 0x3007, "ace68turbo16k_map"},
        {"ace68airii", "ACE 68 Air II", 0x41E4, 0x2120, "ace68_map"},
        {"ace68airiii", "ACE 68 Air III", 0x41E4, 0x2132, "ace68_map"},
        {"ace68air2", "ACE 68 Air 2", 0x3837, 0x300A, "ace68air2_map"},
    };
    return m;
}
bool isPresent(const Model& m) {
    return anyAttached(m.vid, m.pid);
}
}  // namespace ACE68

namespace G87V1 {
const KeySlots& keys() {
    static const KeySlots k = KeyTemplate::load("g87v1_map").keys;
    return k;
}
platform::HidDeviceRef iface() {
    return featureIfaceAtLeast(vid, pid, kMinFeature, tag);
}
// Needs a usable interface, so matching ids alone do not count as present.
bool isPresent() {
    return iface() != nullptr;
}
}  // namespace G87V1

namespace G87V2 {
namespace {
std::atomic<bool> rx1kLogged{false};
}
const ExtraLink::Pairs& spaceExtra() {
    static const ExtraLink::Pairs e = {{45, 53}, {61, 53}};
    return e;
}
const KeySlots& keys() {
    static const KeySlots k = KeyTemplate::load("g87v2_map").keys;
    return k;
}
const KeySlots& keys1k() {
    static const KeySlots k = KeyTemplate::load("g87v2_1k_map").keys;
    return k;
}
bool isWiredPresent() {
    // The search runs under ACE75::vid and takes only the product id from here, so both namespaces
    // must have the same vendor id.
    return ACE75::isPresent(pid8k);
}
platform::HidDeviceRef iface1k() {
    return featureIfaceAtLeast(vid, pid1k, kMinFeature, tag1k);
}
// True when the 1K receiver is attached and no usable cable interface exists. The exchange lets
// just the first such call write the log line, even with several threads; later calls still return
// true.
bool isRx1kOnly() {
    if (!anyAttached(vid, rx1k)) return false;
    if (iface1k()) return false;
    if (!rx1kLogged.exchange(true)) {
        LightsLog::write(
            "[g87v2k1] 只插了 1K 版的 2.4G 接收器(3837:201B):无线做不了实时灯效,请插 USB 线");
    }
    return true;
}
void resetForTesting() {
    rx1kLogged = false;
}
}  // namespace G87V2

namespace GK102 {
const KeySlots& keys() {
    static const KeySlots k = KeyTemplate::load("gk102_map").keys;
    return k;
}
platform::HidDeviceRef iface() {
    return featureIfaceAtLeast(vid, pid, kMinFeature, tag);
}
bool isPresent() {
    return iface() != nullptr;
}
}  // namespace GK102

}  // namespace ovik
