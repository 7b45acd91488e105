/*
 * Finds HID interfaces by ids and usage, and reads device properties with a fallback for absent
 * ones. Both lookup passes of ifaces go through the local find, which differs between them only in
 * the usage fields it fills.
 */
#include "drivers/common/hid_helpers.h"

#include "boards/hid_find.h"
#include "platform/files/errno_text.h"

namespace ovik::HidHelpers {

namespace {

std::vector<platform::HidDeviceRef> find(int vid, std::optional<int> pid, uint32_t page,
                                         uint32_t usage, bool primary) {
    platform::HidMatch m;
    m.vendorId = uint32_t(vid);
    if (pid) m.productId = uint32_t(*pid);
    // Just one pair of usage fields is set; filling both would demand that a device match both
    // ways.
    if (primary) {
        m.primaryUsagePage = page;
        m.primaryUsage = usage;
    } else {
        m.deviceUsagePage = page;
        m.deviceUsage = usage;
    }
    return HidFind::devices(m);
}

}  // namespace

std::string HidFail::text() const {
    return platform::errnoText(platform::errnoOf(rc));
}

std::vector<platform::HidDeviceRef> ifaces(int vid, std::optional<int> pid, uint32_t page,
                                           uint32_t usage) {
    // The wider search runs only when this one is empty, so a single primary match hides devices
    // that merely list the usage.
    auto found = find(vid, pid, page, usage, true);
    if (!found.empty()) return found;
    return find(vid, pid, page, usage, false);
}

std::string product(const platform::HidDeviceRef& device) {
    if (!device) return {};
    return device->info().text("Product").value_or("");
}

int vid(const platform::HidDeviceRef& device) {
    if (!device) return 0;
    return int(device->info().number("VendorID").value_or(0));
}

int pid(const platform::HidDeviceRef& device) {
    if (!device) return 0;
    return int(device->info().number("ProductID").value_or(0));
}

}  // namespace ovik::HidHelpers
