/*
 * Holds the model records of the G5 family and the lookup and link setup of the RK G98. Records
 * share a vendor id and some share a product id too, so the psd or model number a keyboard answers
 * with decides which record fits. For the RK G98, the report descriptor yields the report length,
 * that length is used for the psd query, and a matching answer selects the interface that the link
 * will use.
 */
#include "drivers/g5/b75.h"

#include <map>

#include "boards/hid_find.h"
#include "drivers/common/template_map.h"
#include "drivers/feature/by_gate.h"
#include "drivers/feature/f87pro_link.h"
#include "drivers/g5/g5_descriptor.h"

namespace ovik {

namespace {

// A null device or one without a report descriptor gives none, the same result as a descriptor
// that lacks the report. With `only` empty, any report id will do.
std::optional<uint8_t> descriptorRid(const platform::HidDeviceRef& dev, size_t dataLength,
                                     std::optional<uint8_t> only) {
    if (!dev) return std::nullopt;
    const auto& info = dev->info();
    if (!info.has(platform::HidProperty::reportDescriptor)) return std::nullopt;
    return g5Rid(info.reportDescriptor, {dataLength}, only);
}

G5Profile record(int pid, const char* tag, KeySlots keys, std::optional<G5Model::Psd> psd,
                 int model, double minGap, std::array<int, 3> order) {
    // Vendor id and keep-alive are the same for every record here; an empty psd means the keyboard
    // is recognised by its model number instead.
    return G5Profile{.vid = B75::vid,
                     .pid = pid,
                     .tag = tag,
                     .keys = std::move(keys),
                     .psd = psd,
                     .model = model,
                     .minGap = minGap,
                     .keepAlive = 1.0,
                     .order = order};
}

KeySlots mapKeys(const char* name) {
    return KeyTemplate::load(name).keys;
}

constexpr std::array<int, 3> kRgb = {0, 1, 2};
// Swaps the first two colour channels and leaves the third in place.
constexpr std::array<int, 3> kGrb = {1, 0, 2};

}  // namespace

namespace B75 {

std::optional<uint8_t> rid(const platform::HidDeviceRef& dev) {
    return descriptorRid(dev, G5Table::dataLength, std::nullopt);
}

std::string modelName(int model) {
    static const std::map<int, std::string> names = {
        {1, "(迈从 Z75)"},      {3, "(迈从 G98 Pro)"},        {4, "(RK R87 Pro RF)"},
        {9, "(迈从 Z75S)"},     {16, "(ilovbee B98,还没开)"}, {18, "(ilovbee B75)"},
        {21, "(RK T75)"},       {44, "(VGN V98Pro V3)"},      {66, "(凌豹 K98 Pro)"},
        {113, "(RK G98 彩光)"},
    };
    auto it = names.find(model);
    return it == names.end() ? "(不认得,不接)" : it->second;
}

const G5Profile& def() {
    // Built on first call and kept until the program ends. Boards and links made from a record
    // capture its address, so it must not become a temporary or a local copy.
    static const G5Profile s =
        record(pid, tag, mapKeys("b75_map"), std::nullopt, model, 0.04, kGrb);
    return s;
}

const G5Profile& lingbaoK98Pro() {
    static const G5Profile s =
        record(0x019D, "lingbao-k98pro", mapKeys("lingbao_k98pro_map"),
               G5Model::Psd{0x06, 0x00, 0x00, 0x00, 0x00, 0x42}, 66, 0.05, kRgb);
    return s;
}

const G5Profile& mchoseZ75() {
    static const G5Profile s =
        record(0x01B9, "mchose-z75", mapKeys("z75_map"),
               G5Model::Psd{0x0A, 0x00, 0x00, 0x00, 0x00, 0x01}, 1, 0.04, kRgb);
    return s;
}

const G5Profile& mchoseZ75S() {
    // Shares product id 0x01B9 with the Z75 and the G98 Pro; only the last psd byte differs (0x09
    // here, 0x01 and 0x03 there). The key map is copied from the Z75 record, which this call
    // builds first if needed.
    static const G5Profile s =
        record(0x01B9, "mchose-z75s", mchoseZ75().keys,
               G5Model::Psd{0x0A, 0x00, 0x00, 0x00, 0x00, 0x09}, 9, 0.04, kRgb);
    return s;
}

const G5Profile& rkT75() {
    static const G5Profile s =
        record(0x01F4, "rk-t75", mapKeys("rk_t75_map"),
               G5Model::Psd{0x0A, 0x00, 0x00, 0x00, 0x00, 0x15}, 21, 0.04, kGrb);
    return s;
}

const G5Profile& mchoseG98Pro() {
    static const G5Profile s =
        record(0x01B9, "mchose-g98pro", mapKeys("g98pro_map"),
               G5Model::Psd{0x0A, 0x00, 0x00, 0x00, 0x00, 0x03}, 3, 0.04, kRgb);
    return s;
}

const G5Profile& rkR87ProRF() {
    static const G5Profile s =
        record(0x01CB, "rk-r87pro-rf", mapKeys("rk_r87pro_rf_map"),
               G5Model::Psd{0x0A, 0x00, 0x00, 0x00, 0x00, 0x04}, 4, 0.04, kGrb);
    return s;
}

const G5Profile& vgnV98v3() {
    static const G5Profile s =
        record(0x024E, "vgn-v98pro-v3", mapKeys("vgn98v3_map"),
               G5Model::Psd{0x0A, 0x00, 0x00, 0x00, 0x00, 0x2C}, 44, 0.04, kRgb);
    return s;
}

const G5Profile& vgnV98v3b() {
    // Same keys, psd and model as vgnV98v3; the product id and the tag set it apart.
    static const G5Profile s =
        record(0x027E, "vgn-v98pro-v3b", vgnV98v3().keys,
               G5Model::Psd{0x0A, 0x00, 0x00, 0x00, 0x00, 0x2C}, 44, 0.04, kRgb);
    return s;
}

}  // namespace B75

namespace RkG98 {

const KeySlots& keys() {
    static const KeySlots k = mapKeys("rk98_map");
    return k;
}

std::optional<size_t> reportLength(const platform::HidDeviceRef& dev) {
    // The length counts the report id byte, so 519 data bytes make a 520-byte report. Asking for
    // id 6 alone matters: without it g5Rid would return the smallest fitting id, which could hide
    // this one.
    if (descriptorRid(dev, G5Table::dataLength, reportId) == reportId) return 520;
    if (descriptorRid(dev, G5Table::dataLength + 1, reportId) == reportId) return 521;
    return std::nullopt;
}

std::optional<uint8_t> rid(const platform::HidDeviceRef& dev) {
    if (reportLength(dev)) return reportId;
    return std::nullopt;
}

platform::HidDeviceRef iface() {
    // The held interface comes first because a psd query is refused while a link owns the device,
    // so the scan below could miss it.
    if (auto held = BYGate::held(tag, vid, pid); held && reportLength(held)) return held;
    platform::HidMatch m;
    m.vendorId = static_cast<uint32_t>(vid);
    m.productId = static_cast<uint32_t>(pid);
    for (const auto& d : HIDFind::devices(m)) {
        const auto length = reportLength(d);
        if (!length || !BYGate::freeFor(d, tag)) continue;
        // The id is fixed at 6 because B75::rid looks for 519 data bytes only and would not find
        // the 521-byte variant. An unanswered query compares unequal to psd, and the scan goes on.
        const auto answer = G5Model::psd(
            d, [](const platform::HidDeviceRef&) { return std::optional<uint8_t>(reportId); },
            *length);
        if (answer == psd) return d;
    }
    return nullptr;
}

std::shared_ptr<F87ProLink> link() {
    F87ProLink::Params p;
    p.iface = iface;
    p.keys = keys();
    p.tag = tag;
    p.head.assign(FeatureTable::head.begin(), FeatureTable::head.end());
    p.length = std::nullopt;
    // With no fixed length set, the link gets this function to find 520 or 521 for the device at
    // hand.
    p.lengthOf = reportLength;
    p.minGap = 0.04;
    p.keepAlive = 1.0;
    p.ridOf = rid;
    p.order.assign(kGrb.begin(), kGrb.end());
    p.startPaced = true;
    return std::make_shared<F87ProLink>(std::move(p));
}

}  // namespace RkG98

}  // namespace ovik
