#include "drivers/feature/feature_iface.h"

#include "boards/hid_find.h"
#include "drivers/feature/by_gate.h"
#include "drivers/feature/feature_table.h"

namespace ovik {

platform::HidDeviceRef featureInterface(int vid, int pid) {
    if (auto held = BYGate::live(vid, pid)) return held;
    platform::HidMatch m;
    m.vendorId = static_cast<uint32_t>(vid);
    m.productId = static_cast<uint32_t>(pid);
    m.primaryUsagePage = FeatureTable::usagePage;
    for (const auto& d : HIDFind::devices(m)) {
        const auto size = d->info().number("MaxFeatureReportSize");
        if (size && *size >= static_cast<int64_t>(FeatureTable::minFeatureSize)) return d;
    }
    return nullptr;
}

}  // namespace ovik
