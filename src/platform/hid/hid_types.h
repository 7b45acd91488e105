#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ovik::platform {

// One (usage page, usage) pair, e.g. (1, 6) for a keyboard collection.
struct HidUsagePair {
    uint32_t page = 0;
    uint32_t usage = 0;
    bool operator==(const HidUsagePair&) const = default;
};

enum class HidReportType { input, output, feature };

// The outcome of a report transfer. A write that did not finish in time is
// told apart from one the device refused, and both from a device that is
// closed or gone, because links react differently to each. Links keep and
// hand back these values as they are; only log lines turn them into errno
// names (errnoOf).
enum class HidResult {
    ok,
    timeout,       // the device did not take (or answer) the report in time
    notOpen,       // the handle was closed
    removed,       // the device was unplugged
    error,         // any other failure (refused, stalled, bad arguments)
    notPermitted,  // the link itself held the report back, so it never reached
                   // the device: its write whitelist does not allow it, or the
                   // quit began. No handle answers this; only links do.
};

// The errno a result stands for on this system: what log lines name.
constexpr int errnoOf(HidResult r) {
    switch (r) {
        case HidResult::ok:
            return 0;
        case HidResult::timeout:
            return ETIMEDOUT;
        case HidResult::notOpen:
            return EBADF;
        case HidResult::removed:
            return ENODEV;
        case HidResult::notPermitted:
            return EPERM;
        case HidResult::error:
            return EIO;
    }
    return EIO;
}

// The device properties a matching dictionary or a link may read, by the
// names the drivers use for them.
enum class HidProperty : uint32_t {
    vendorId,              // "VendorID"
    productId,             // "ProductID"
    versionNumber,         // "VersionNumber"
    locationId,            // "LocationID"
    primaryUsagePage,      // "PrimaryUsagePage"
    primaryUsage,          // "PrimaryUsage"
    maxInputReportSize,    // "MaxInputReportSize"
    maxOutputReportSize,   // "MaxOutputReportSize"
    maxFeatureReportSize,  // "MaxFeatureReportSize"
    product,               // "Product"
    manufacturer,          // "Manufacturer"
    serialNumber,          // "SerialNumber"
    transport,             // "Transport"
    reportDescriptor,      // "ReportDescriptor"
    count_
};

// The property name ("VendorID", ...) and back.
std::string_view hidPropertyName(HidProperty p);
std::optional<HidProperty> hidPropertyByName(std::string_view name);

// Everything known about one HID interface. The numbers and texts are plain
// fields; a property the device does not have is listed in `missing` (and its
// field holds 0 or ""), so code that must tell "absent" from "0" can, and the
// rest can ignore it.
struct HidDeviceInfo {
    uint32_t vendorId = 0;
    uint32_t productId = 0;
    uint32_t versionNumber = 0;
    uint32_t locationId = 0;
    std::string product;
    std::string manufacturer;
    std::string serialNumber;
    std::string transport;     // "USB", "Bluetooth", "I2C", "Virtual" ...
    int interfaceNumber = -1;  // -1 when the interface is not a USB interface
    uint32_t primaryUsagePage = 0;
    uint32_t primaryUsage = 0;
    // Every top-level collection's pair, in descriptor order ("DeviceUsagePairs").
    std::vector<HidUsagePair> usagePairs;
    // Largest report of each type in bytes, the report id byte included when
    // the device numbers its reports.
    size_t maxInputReportSize = 0;
    size_t maxOutputReportSize = 0;
    size_t maxFeatureReportSize = 0;
    // Report ids each type uses, ascending; 0 stands for unnumbered reports.
    std::vector<uint8_t> inputReportIds;
    std::vector<uint8_t> outputReportIds;
    std::vector<uint8_t> featureReportIds;
    // True when the descriptor declares report ids: such reports carry the
    // id as their first byte.
    bool usesReportIds = false;
    std::vector<uint8_t> reportDescriptor;
    // A number that tells interfaces apart while they are plugged in and
    // changes when a device is plugged in again (the kernel's HID instance).
    uint64_t registryId = 0;
    // Where the interface lives: the hidraw node, or a simulated device's name.
    std::string path;

    // Bit (1 << property) set: the device lacks that property.
    uint32_t missing = 0;

    bool has(HidProperty p) const { return (missing & bit(p)) == 0; }
    void setMissing(HidProperty p, bool isMissing = true) {
        missing = isMissing ? (missing | bit(p)) : (missing & ~bit(p));
    }
    // A numeric property by name; none when unknown, missing or not a number.
    std::optional<int64_t> number(std::string_view name) const;
    // A text property by name; none when unknown, missing or not a text.
    std::optional<std::string> text(std::string_view name) const;
    // Every report id of any type, ascending, without 0.
    std::vector<uint8_t> reportIds() const;

    static constexpr uint32_t bit(HidProperty p) { return 1u << static_cast<uint32_t>(p); }
};

// Matching criteria as the device lookups give them: a field left empty
// matches every device. `deviceUsagePage`/`deviceUsage` match when any one
// top-level pair satisfies both (a device whose primary usage is something
// else still matches when it lists the wanted pair). `product` is the exact
// product name.
struct HidMatch {
    std::optional<uint32_t> vendorId{};          // "VendorID"
    std::optional<uint32_t> productId{};         // "ProductID"
    std::optional<uint32_t> primaryUsagePage{};  // "PrimaryUsagePage"
    std::optional<uint32_t> primaryUsage{};      // "PrimaryUsage"
    std::optional<uint32_t> deviceUsagePage{};   // "DeviceUsagePage"
    std::optional<uint32_t> deviceUsage{};       // "DeviceUsage"
    std::optional<std::string> product{};        // "Product"

    bool matches(const HidDeviceInfo& d) const;
};

// True when the device matches any of the criteria; an empty list matches
// every device.
bool matchesAny(const std::vector<HidMatch>& any, const HidDeviceInfo& d);

}  // namespace ovik::platform
