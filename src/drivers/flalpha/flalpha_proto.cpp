#include "drivers/flalpha/flalpha_proto.h"

#include <QString>
#include <algorithm>

#include "boards/hid_find.h"

namespace ovik {

using platform::HidDeviceRef;
using platform::HidProperty;

namespace {

// The lighting interfaces of a product: the keyboard collection 1:0.
std::vector<HidDeviceRef> candidates(int vendor, int product) {
    return HIDFind::devices({.vendorId = uint32_t(vendor),
                             .productId = uint32_t(product),
                             .primaryUsagePage = 1,
                             .primaryUsage = 0});
}

// The output report size, when the device states one.
std::optional<size_t> outSize(const HidDeviceRef& d) {
    const auto& info = d->info();
    if (!info.has(HidProperty::maxOutputReportSize)) return std::nullopt;
    return info.maxOutputReportSize;
}

QString productName(const HidDeviceRef& d) {
    const auto& info = d->info();
    return info.has(HidProperty::product) ? QString::fromStdString(info.product) : QString();
}

}  // namespace

namespace FlAlpha {

bool allowed(uint8_t cmd) {
    return cmd == cmdInfo || cmd == cmdKeyTable || cmd == cmdFrame;
}

std::optional<Packet> pkt(uint8_t cmd, int len, int off,
                          std::optional<std::span<const uint8_t>> data, int ddMax) {
    if (!allowed(cmd)) return std::nullopt;
    Packet p{};
    p[0] = 0x55;
    p[1] = cmd;
    if (cmd == cmdInfo) {
        p[4] = 0x20;
    } else {
        if (len < 1 || len > chunk || off < 0) return std::nullopt;
        const int end = off + len;
        if (cmd == cmdFrame) {
            if (end > std::min(ddMax, bytes)) return std::nullopt;
            if (!data || data->size() != size_t(len)) return std::nullopt;
        } else {
            if (end > bytes || data) return std::nullopt;
        }
        p[4] = uint8_t(len);
        p[5] = uint8_t(off & 0xFF);
        p[6] = uint8_t(off >> 8);
        if (data) std::copy(data->begin(), data->end(), p.begin() + 8);
    }
    unsigned sum = 0;
    for (size_t i = 4; i < packetSize; ++i) sum += p[i];
    p[3] = uint8_t(sum & 0xFF);
    return p;
}

std::optional<int> code(uint8_t type, uint8_t bits, uint8_t usage) {
    if (bits == 0x00) {
        if (usage != 0) return usage;
        return std::nullopt;
    }
    if (type == 0xF0 && bits == 0xFF) return 0xFF;
    if (type == 0x10 && usage == 0x00) {
        if (bits == 0xFF) return 0xFF;
        if ((bits & (bits - 1)) == 0) {
            int b = 0;
            while ((bits >> b) != 1) ++b;
            return 0xE0 + b;
        }
    }
    return std::nullopt;
}

std::optional<LedTable> ledTable(std::span<const uint8_t> table, const KeySlots& keys) {
    if (table.size() < size_t(bytes)) return std::nullopt;
    LedTable out;
    for (int n = 0; n < 128; ++n) {
        const auto c = code(table[3 * n], table[3 * n + 1], table[3 * n + 2]);
        if (c) out[*c].push_back(n);
    }
    // Modifier-type entries lead their list; the order is otherwise kept.
    for (auto& [usage, leds] : out) {
        std::stable_partition(leds.begin(), leds.end(),
                              [&](int n) { return table[3 * n] == 0x10; });
    }
    if (out.empty() || !out.count(0x29)) return std::nullopt;
    const size_t known = size_t(std::count_if(
        keys.begin(), keys.end(), [&](const KeySlot& k) { return out.count(int(k.code)) != 0; }));
    if (known < keys.size() / 2) return std::nullopt;
    return out;
}

HidDeviceRef iface(int vendor, int product) {
    const auto found = candidates(vendor, product);
    for (const auto& d : found) {
        const auto size = outSize(d);
        if (size && *size >= 64) return d;
    }
    return found.empty() ? nullptr : found.front();
}

bool isPresent(int product) {
    return iface(vid, product) != nullptr;
}

const UnitKeyMap::Loaded& map() {
    static const UnitKeyMap::Loaded m = UnitKeyMap::load("alpha75he_map");
    return m;
}

}  // namespace FlAlpha

namespace RkK99 {
const UnitKeyMap::Loaded& map() {
    static const UnitKeyMap::Loaded m = UnitKeyMap::load("rk_k99_map");
    return m;
}
bool isPresent(int product) {
    return FlAlpha::iface(vid, product) != nullptr;
}
}  // namespace RkK99

namespace RkR87ProV2 {
const UnitKeyMap::Loaded& map() {
    static const UnitKeyMap::Loaded m = UnitKeyMap::load("rk_r87prov2_map");
    return m;
}
bool isPresent() {
    return FlAlpha::iface(vid, pid) != nullptr;
}
}  // namespace RkR87ProV2

namespace Hacker75M {
const UnitKeyMap::Loaded& map() {
    static const UnitKeyMap::Loaded m = UnitKeyMap::load("hacker75m_map");
    return m;
}
bool isPresent() {
    return FlAlpha::iface(vid, pid) != nullptr;
}
}  // namespace Hacker75M

namespace VgnFlash68 {
const UnitKeyMap::Loaded& map() {
    static const UnitKeyMap::Loaded m = UnitKeyMap::load("vgn_flash68_map");
    return m;
}
HidDeviceRef iface(int product) {
    for (const auto& d : candidates(vid, product)) {
        const auto size = outSize(d);
        if (size && *size >= 64) return d;
    }
    return nullptr;
}
bool isPresent(int product) {
    return iface(product) != nullptr;
}
}  // namespace VgnFlash68

namespace ReadsonHw108 {
const UnitKeyMap::Loaded& map() {
    static const UnitKeyMap::Loaded m = UnitKeyMap::load("hw108_map");
    return m;
}
HidDeviceRef iface() {
    for (const auto& d : candidates(vid, pid)) {
        const auto size = outSize(d);
        if (size && *size >= 64 && productName(d).toUpper().contains(QLatin1String("ZXW")))
            return d;
    }
    return nullptr;
}
bool isPresent() {
    return iface() != nullptr;
}
}  // namespace ReadsonHw108

namespace Agx60 {
const UnitKeyMap::Loaded& map() {
    static const UnitKeyMap::Loaded m = UnitKeyMap::load("agx60_map");
    return m;
}
HidDeviceRef iface() {
    for (const auto& d : candidates(vid, pid)) {
        const auto size = outSize(d);
        const QString name = productName(d).toUpper().remove(QLatin1Char(' '));
        if (size && *size == 64 && name.contains(QLatin1String("AGX60"))) return d;
    }
    return nullptr;
}
}  // namespace Agx60

}  // namespace ovik
