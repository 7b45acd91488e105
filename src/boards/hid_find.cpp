#include "boards/hid_find.h"

#include "platform/session/ovik_run.h"

namespace ovik::HIDFind {

namespace {
thread_local OneListing* t_listing = nullptr;
}

OneListing::OneListing() : outer_(t_listing) {
    if (!platform::OvikRun::snapshot()) all_ = platform::hidDevices({});
    t_listing = this;
}

OneListing::~OneListing() {
    t_listing = outer_;
}

std::vector<platform::HidDeviceRef> devices(const platform::HidMatch& matching) {
    // Developer snapshots must never look at a keyboard.
    if (platform::OvikRun::snapshot()) return {};
    if (t_listing != nullptr) {
        std::vector<platform::HidDeviceRef> out;
        for (const auto& d : t_listing->all_) {
            if (d && matching.matches(d->info())) out.push_back(d);
        }
        return out;
    }
    // Listing interfaces needs no rights here (udev reads sysfs); without
    // access to the hidraw nodes the list is the same and the opens that
    // follow fail one by one, which every caller already handles. So the
    // access check does not decide anything at this step.
    return platform::hidDevices({matching});
}

}  // namespace ovik::HIDFind
