#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/hid/hid_types.h"

namespace ovik::platform {

// One Input, Output or Feature main item: `count` fields of `size` bits each.
struct HidReportField {
    HidReportType type = HidReportType::input;
    uint8_t reportId = 0;
    // Bit position of the first field inside the report, not counting the
    // report id byte.
    uint32_t bitOffset = 0;
    uint32_t size = 0;
    uint32_t count = 0;
    // The main item's data bits: 0x01 constant, 0x02 variable, 0x04 relative ...
    uint32_t flags = 0;
    // Extended (page << 16 | usage) usages given one by one, in order.
    std::vector<uint32_t> usages;
    // An extended usage range (Usage Minimum/Maximum); both 0 when none.
    uint32_t usageMin = 0;
    uint32_t usageMax = 0;
    int32_t logicalMin = 0;
    int32_t logicalMax = 0;

    bool isConstant() const { return (flags & 0x01) != 0; }
    bool isVariable() const { return (flags & 0x02) != 0; }
};

// What a report descriptor says about the device, in the terms the device
// properties use.
struct HidDescriptorInfo {
    // The (page, usage) of every top-level collection, in order.
    std::vector<HidUsagePair> collections;
    // The first top-level collection's pair; false when there is none.
    bool hasPrimary = false;
    HidUsagePair primary;
    // Report ids per type, ascending; 0 stands for unnumbered reports.
    std::vector<uint8_t> inputReportIds;
    std::vector<uint8_t> outputReportIds;
    std::vector<uint8_t> featureReportIds;
    bool usesReportIds = false;
    // Largest report per type in bytes, including the id byte when the
    // device numbers its reports.
    size_t maxInputReportSize = 0;
    size_t maxOutputReportSize = 0;
    size_t maxFeatureReportSize = 0;
    std::vector<HidReportField> fields;

    enum class Status {
        ok,
        truncated,   // an item runs past the end; everything before it is kept
        unbalanced,  // End Collection without Collection, or collections left open
        badStack,    // Pop without Push, or pushes nested too deep
        badItem,     // an item with a value no valid descriptor uses
    };
    // The first problem met; the fields above hold what was understood.
    Status status = Status::ok;
    bool ok() const { return status == Status::ok; }
};

// Parses a HID report descriptor. Never fails outright: malformed or
// truncated input gives what was understood up to the fault and a status
// naming it.
HidDescriptorInfo parseHidDescriptor(std::span<const uint8_t> bytes);

// Copies the descriptor-derived properties (usages, report ids and sizes,
// the raw bytes) into a device's properties.
void applyDescriptor(const HidDescriptorInfo& parsed, std::span<const uint8_t> raw,
                     HidDeviceInfo& info);

}  // namespace ovik::platform
