#pragma once

#include <cstdint>
#include <set>
#include <span>
#include <vector>

#include "platform/hid/hid_descriptor.h"

namespace ovik {

// The input elements of one HID interface and their current values, read
// from raw input reports with the interface's parsed report descriptor. Each
// report yields the elements whose value changed, the way a per-element value
// callback sees them: a variable field is one element per report slot; an
// array field is one on/off element per usage it can report, on while that
// usage appears in any slot of the array.
//
// Not thread-safe: one reader per interface, fed on one thread.
class HidElementReader {
  public:
    struct Change {
        uint32_t page = 0;
        uint32_t usage = 0;
        int64_t value = 0;
        bool operator==(const Change&) const = default;
    };

    explicit HidElementReader(const platform::HidDescriptorInfo& descriptor);

    // The changes one input report makes, releases (value 0 of array usages)
    // first, then everything else in descriptor order. `report` is laid out as
    // it arrives: with its id byte first when the device numbers its reports.
    // The result is reused by the next call.
    const std::vector<Change>& read(uint8_t reportId, std::span<const uint8_t> report);

  private:
    struct Field {
        platform::HidReportField item;
        std::vector<int64_t> values;  // variable fields: one per slot
        std::set<uint32_t> present;   // array fields: usages shown now
    };

    // The usage of slot `i` of a variable field; 0 when it has none.
    static uint32_t variableUsage(const platform::HidReportField& f, uint32_t i);
    // The usage an array slot's value stands for; 0 for none.
    static uint32_t arrayUsage(const platform::HidReportField& f, int64_t value);

    bool numbered_ = false;
    std::vector<Field> fields_;
    std::vector<Change> changes_;
    std::set<uint32_t> scratch_;
};

}  // namespace ovik
