#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "drivers/common/key_tables.h"
#include "platform/hid/hid_service.h"

namespace ovik {

// Small HID helpers that several driver families share: interface lookup by
// vendor, product and usage and device properties (the tables and padding
// that need no device are in key_tables.h). No state: every call stands
// alone, and callers keep what they need (opened devices).
namespace HidHelpers {

// A failed HID request, as device links hand it back: the result of the
// failed write, notOpen when no device was open, or notPermitted when the
// link held the report back.
struct HidFail {
    platform::HidResult rc = platform::HidResult::error;

    static HidFail of(platform::HidResult r) { return HidFail{r}; }
    // How log lines print it: the errno it stands for, "EBADF(没有打开)".
    std::string text() const;
    bool operator==(const HidFail&) const = default;
};

// Interfaces of vendor `vid` (and product `pid` when given) whose primary
// usage is (page, usage); when there is none, those that list (page, usage)
// among their usage pairs. Opens nothing.
std::vector<platform::HidDeviceRef> ifaces(int vid, std::optional<int> pid, uint32_t page,
                                           uint32_t usage);

// Device properties; "" or 0 when the device lacks them.
std::string product(const platform::HidDeviceRef& device);
int vid(const platform::HidDeviceRef& device);
int pid(const platform::HidDeviceRef& device);

}  // namespace HidHelpers

}  // namespace ovik
