#include "drivers/rk/rk98.h"

#include "boards/hid_find.h"
#include "drivers/common/template_map.h"
#include "drivers/rk/rk98_proto.h"

namespace ovik::RK98 {

const KeySlots& keys() {
    static const KeySlots k = KeyTemplate::load("rk98_map").keys;
    return k;
}

platform::HidDeviceRef iface(int pid) {
    platform::HidMatch m;
    m.vendorId = uint32_t(vid);
    m.productId = uint32_t(pid);
    for (const auto& d : HIDFind::devices(m)) {
        const auto& info = d->info();
        if (info.has(platform::HidProperty::reportDescriptor)) {
            if (RK98Proto::featureBytes(info.reportDescriptor, kFrameReportId) >= kMinFeatureBytes)
                return d;
            continue;
        }
        if (!info.has(platform::HidProperty::maxFeatureReportSize)) continue;
        const size_t n = info.maxFeatureReportSize;
        if (n >= kMinMaxFeature && n <= kMaxMaxFeature) return d;
    }
    return nullptr;
}

bool isPresent(int pid) {
    return iface(pid) != nullptr;
}

}  // namespace ovik::RK98
