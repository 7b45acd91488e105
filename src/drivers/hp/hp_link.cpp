/*
 * Finds the keyboard's lighting interface by matching ids and usage, then product name, report
 * sizes and descriptor. The cable and the receiver share this search and differ in the ids they
 * pass; the first interface to pass wins.
 */
#include "drivers/hp/hp_link.h"

#include "boards/hid_find.h"
#include "drivers/common/hid_helpers.h"
#include "drivers/hp/hp_gt06_proto.h"

namespace ovik {

const KeySlots& HpGt06::keys() {
    static const KeySlots k = HidHelpers::map("hp_gt06_map").keys;
    return k;
}

platform::HidDeviceRef HpGt06::lookup(int vid, int pid) {
    platform::HidMatch m;
    m.vendorId = uint32_t(vid);
    m.productId = uint32_t(pid);
    m.primaryUsagePage = 0xFF60;
    m.primaryUsage = 0x61;
    for (const auto& d : HidFind::devices(m)) {
        const auto& info = d->info();
        // 63 is the data alone, 64 counts the report id too.
        const auto sized = [](size_t n) { return n == 63 || n == 64; };
        if (!HpGt06Codec::nameOK(info.product)) continue;
        if (!sized(info.maxInputReportSize) || !sized(info.maxOutputReportSize)) continue;
        if (!HpGt06Codec::descriptorOK(info.reportDescriptor)) continue;
        return d;
    }
    return nullptr;
}

platform::HidDeviceRef HpGt06::iface() {
    return lookup(HpGt06Codec::vid, HpGt06Codec::pid);
}

}  // namespace ovik
