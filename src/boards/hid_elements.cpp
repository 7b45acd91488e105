/*
 * Turns raw input reports into element changes by comparing each report with the state left by the
 * one before. The constructor keeps the descriptor's non-constant input fields, with variable
 * slots at 0 and arrays empty. For each report, read() walks the fields with a matching report id,
 * cuts out the slots' bits, applies the sign and maps slot or value to a usage. The stored state
 * is updated on the way, so reports must be fed in arrival order.
 */
#include "boards/hid_elements.h"

#include <algorithm>
#include <optional>

namespace ovik {

namespace {

// `size` bits (at most 32) from bit `bit` on, least significant bit first;
// none when the report is too short to hold them.
std::optional<uint32_t> bitsAt(std::span<const uint8_t> data, uint64_t bit, uint32_t size) {
    if (size == 0 || size > 32 || bit + size > uint64_t(data.size()) * 8) return std::nullopt;
    uint32_t v = 0;
    for (uint32_t i = 0; i < size; ++i) {
        const uint64_t b = bit + i;
        if ((data[b / 8] >> (b % 8)) & 1) v |= 1u << i;
    }
    return v;
}

// Sign-extends only when the field's logical minimum is negative: 8 bits of 0xFF give 255 - 256 =
// -1 with a minimum of -127, but 255 with a minimum of 0.
int64_t valueOf(uint32_t raw, uint32_t size, int32_t logicalMin) {
    if (logicalMin >= 0 || size == 0 || size >= 32) {
        return size >= 32 && logicalMin < 0 ? int64_t(int32_t(raw)) : int64_t(raw);
    }
    const uint32_t sign = 1u << (size - 1);
    return (raw & sign) ? int64_t(raw) - (int64_t(1) << size) : int64_t(raw);
}

}  // namespace

HidElementReader::HidElementReader(const platform::HidDescriptorInfo& descriptor)
    : numbered_(descriptor.usesReportIds) {
    for (const auto& f : descriptor.fields) {
        if (f.type != platform::HidReportType::input || f.isConstant()) continue;
        Field field;
        field.item = f;
        if (f.isVariable()) field.values.assign(f.count, 0);
        fields_.push_back(std::move(field));
    }
}

uint32_t HidElementReader::variableUsage(const platform::HidReportField& f, uint32_t i) {
    // A list shorter than the field's count lends its last usage to the remaining slots: with two
    // usages, slots 2 and up share the second.
    if (!f.usages.empty()) return f.usages[std::min<size_t>(i, f.usages.size() - 1)];
    if (f.usageMin == 0 && f.usageMax == 0) return 0;
    const uint64_t u = uint64_t(f.usageMin) + i;
    return u > f.usageMax ? f.usageMax : uint32_t(u);
}

uint32_t HidElementReader::arrayUsage(const platform::HidReportField& f, int64_t value) {
    if (value < f.logicalMin || value > f.logicalMax) return 0;
    // The index counts from the logical minimum: with a minimum of 1, value 3 picks entry 2 of the
    // list, or usageMin + 2.
    const uint64_t index = uint64_t(value - f.logicalMin);
    if (!f.usages.empty()) return index < f.usages.size() ? f.usages[index] : 0;
    if (f.usageMin == 0 && f.usageMax == 0) return 0;
    const uint64_t u = uint64_t(f.usageMin) + index;
    if (u > f.usageMax) return 0;
    // Usage 0 of a page means "no event" in an array slot.
    return (u & 0xFFFF) == 0 ? 0 : uint32_t(u);
}

const std::vector<HidElementReader::Change>& HidElementReader::read(
    uint8_t reportId, std::span<const uint8_t> report) {
    changes_.clear();
    if (numbered_) {
        if (report.empty() || report[0] != reportId) return changes_;
        // Bit offsets are counted from the first byte after the id.
        report = report.subspan(1);
    }
    size_t releases = 0;  // changes_[0, releases) are array releases
    for (Field& field : fields_) {
        const auto& f = field.item;
        if (f.reportId != (numbered_ ? reportId : 0)) continue;
        if (f.isVariable()) {
            for (uint32_t i = 0; i < f.count; ++i) {
                const auto raw =
                    bitsAt(report, uint64_t(f.bitOffset) + uint64_t(i) * f.size, f.size);
                if (!raw) break;  // a short report leaves the rest as it was
                const int64_t v = valueOf(*raw, f.size, f.logicalMin);
                // Slots start at 0, so a first report yields only its nonzero elements.
                if (v == field.values[i]) continue;
                field.values[i] = v;
                const uint32_t u = variableUsage(f, i);
                if (u != 0) changes_.push_back({u >> 16, u & 0xFFFF, v});
            }
            continue;
        }
        scratch_.clear();
        bool complete = true;
        for (uint32_t i = 0; i < f.count; ++i) {
            const auto raw = bitsAt(report, uint64_t(f.bitOffset) + uint64_t(i) * f.size, f.size);
            if (!raw) {
                complete = false;
                break;
            }
            const uint32_t u = arrayUsage(f, valueOf(*raw, f.size, f.logicalMin));
            if (u != 0) scratch_.insert(u);
        }
        // Keeping the old set avoids false releases for usages in the slots that were cut off.
        if (!complete) continue;  // an array cut short says nothing reliable
        for (uint32_t u : field.present) {
            if (!scratch_.count(u)) {
                // Inserting behind earlier releases moves presses and variable changes of earlier
                // fields back, so releases lead across all fields.
                changes_.insert(changes_.begin() + ptrdiff_t(releases),
                                Change{u >> 16, u & 0xFFFF, 0});
                ++releases;
            }
        }
        for (uint32_t u : scratch_) {
            if (!field.present.count(u)) changes_.push_back({u >> 16, u & 0xFFFF, 1});
        }
        // The usages just read become the state the next report is compared with.
        field.present.swap(scratch_);
    }
    return changes_;
}

}  // namespace ovik
