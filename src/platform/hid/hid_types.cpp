#include "platform/hid/hid_types.h"

#include <algorithm>
#include <array>

namespace ovik::platform {

namespace {

constexpr std::array<std::string_view, static_cast<size_t>(HidProperty::count_)> kNames = {
    "VendorID",
    "ProductID",
    "VersionNumber",
    "LocationID",
    "PrimaryUsagePage",
    "PrimaryUsage",
    "MaxInputReportSize",
    "MaxOutputReportSize",
    "MaxFeatureReportSize",
    "Product",
    "Manufacturer",
    "SerialNumber",
    "Transport",
    "ReportDescriptor",
};

}  // namespace

std::string_view hidPropertyName(HidProperty p) {
    const auto i = static_cast<size_t>(p);
    return i < kNames.size() ? kNames[i] : std::string_view{};
}

std::optional<HidProperty> hidPropertyByName(std::string_view name) {
    for (size_t i = 0; i < kNames.size(); ++i) {
        if (kNames[i] == name) return static_cast<HidProperty>(i);
    }
    return std::nullopt;
}

std::optional<int64_t> HidDeviceInfo::number(std::string_view name) const {
    const auto p = hidPropertyByName(name);
    if (!p || !has(*p)) return std::nullopt;
    switch (*p) {
        case HidProperty::vendorId:
            return vendorId;
        case HidProperty::productId:
            return productId;
        case HidProperty::versionNumber:
            return versionNumber;
        case HidProperty::locationId:
            return locationId;
        case HidProperty::primaryUsagePage:
            return primaryUsagePage;
        case HidProperty::primaryUsage:
            return primaryUsage;
        case HidProperty::maxInputReportSize:
            return static_cast<int64_t>(maxInputReportSize);
        case HidProperty::maxOutputReportSize:
            return static_cast<int64_t>(maxOutputReportSize);
        case HidProperty::maxFeatureReportSize:
            return static_cast<int64_t>(maxFeatureReportSize);
        default:
            return std::nullopt;
    }
}

std::optional<std::string> HidDeviceInfo::text(std::string_view name) const {
    const auto p = hidPropertyByName(name);
    if (!p || !has(*p)) return std::nullopt;
    switch (*p) {
        case HidProperty::product:
            return product;
        case HidProperty::manufacturer:
            return manufacturer;
        case HidProperty::serialNumber:
            return serialNumber;
        case HidProperty::transport:
            return transport;
        default:
            return std::nullopt;
    }
}

std::vector<uint8_t> HidDeviceInfo::reportIds() const {
    std::vector<uint8_t> all;
    for (const auto* ids : {&inputReportIds, &outputReportIds, &featureReportIds}) {
        for (uint8_t id : *ids) {
            if (id != 0) all.push_back(id);
        }
    }
    std::sort(all.begin(), all.end());
    all.erase(std::unique(all.begin(), all.end()), all.end());
    return all;
}

bool HidMatch::matches(const HidDeviceInfo& d) const {
    // A wanted property the device lacks never matches.
    auto num = [&d](const std::optional<uint32_t>& want, HidProperty p, uint32_t have) {
        return !want || (d.has(p) && *want == have);
    };
    if (!num(vendorId, HidProperty::vendorId, d.vendorId)) return false;
    if (!num(productId, HidProperty::productId, d.productId)) return false;
    if (!num(primaryUsagePage, HidProperty::primaryUsagePage, d.primaryUsagePage)) return false;
    if (!num(primaryUsage, HidProperty::primaryUsage, d.primaryUsage)) return false;
    if (product && (!d.has(HidProperty::product) || *product != d.product)) return false;
    if (deviceUsagePage || deviceUsage) {
        const bool any = std::any_of(d.usagePairs.begin(), d.usagePairs.end(), [&](const auto& p) {
            return (!deviceUsagePage || p.page == *deviceUsagePage) &&
                   (!deviceUsage || p.usage == *deviceUsage);
        });
        if (!any) return false;
    }
    return true;
}

bool matchesAny(const std::vector<HidMatch>& any, const HidDeviceInfo& d) {
    if (any.empty()) return true;
    return std::any_of(any.begin(), any.end(), [&d](const HidMatch& m) { return m.matches(d); });
}

}  // namespace ovik::platform
