#include "boards/hid_find.h"

#include "platform/ovik_run.h"

namespace ovik::HIDFind {

std::vector<platform::HidDeviceRef> devices(const platform::HidMatch& matching) {
    // Developer snapshots must never look at a keyboard.
    if (platform::OvikRun::snapshot()) return {};
    // Listing interfaces needs no rights here (udev reads sysfs); without
    // access to the hidraw nodes the list is the same and the opens that
    // follow fail one by one, which every caller already handles. So the
    // access check does not decide anything at this step.
    return platform::hidDevices({matching});
}

}  // namespace ovik::HIDFind
