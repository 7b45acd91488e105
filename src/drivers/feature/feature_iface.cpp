#include "drivers/feature/feature_iface.h"

#include "boards/hid_find.h"
#include "drivers/feature/by_gate.h"
#include "drivers/feature/feature_table.h"

namespace ovik {

platform::HidDeviceRef featureInterface(int vid, int pid, const std::string& tag,
                                        const IfaceAccept& accept) {
    if (auto held = BYGate::held(tag, vid, pid)) return held;
    platform::HidMatch m;
    m.vendorId = static_cast<uint32_t>(vid);
    m.productId = static_cast<uint32_t>(pid);
    m.primaryUsagePage = FeatureTable::usagePage;
    for (const auto& d : HIDFind::devices(m)) {
        const auto size = d->info().number("MaxFeatureReportSize");
        if (!size || *size < static_cast<int64_t>(FeatureTable::minFeatureSize)) continue;
        // Another board's keyboard of the same ids: its model must not even
        // be asked while that link streams to it.
        if (!BYGate::freeFor(d, tag)) continue;
        if (!accept || accept(d)) return d;
    }
    return nullptr;
}

}  // namespace ovik
