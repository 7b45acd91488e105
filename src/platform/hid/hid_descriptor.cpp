/*
 * Decodes a HID report descriptor in one forward pass, turning its bytes into items and folding
 * each item into running state. Global items change values that last until replaced, local items
 * gather usages for the next main item, and main items combine both into fields, collections and
 * report lengths. Truncation ends the pass, while other faults are noted and the walk goes on, so
 * the closing step that derives the primary usage and the largest report sizes runs in either
 * case. A separate step then copies the result and the raw bytes into a device's properties.
 */
#include "platform/hid/hid_descriptor.h"

#include <algorithm>
#include <limits>
#include <optional>

namespace ovik::platform {

namespace {

// Item types and tags of the short item prefix byte (tag << 4 | type << 2 | size).
enum : uint8_t { kMain = 0, kGlobal = 1, kLocal = 2, kReserved = 3 };

// A tag means something only together with its type: 0x8 is Input among main items but Report ID
// among global ones. Switch on these values only inside the matching type branch.
enum : uint8_t {
    kInput = 0x8,
    kOutput = 0x9,
    kCollection = 0xA,
    kFeature = 0xB,
    kEndCollection = 0xC,
};
enum : uint8_t {
    kUsagePage = 0x0,
    kLogicalMin = 0x1,
    kLogicalMax = 0x2,
    kReportSize = 0x7,
    kReportId = 0x8,
    kReportCount = 0x9,
    kPush = 0xA,
    kPop = 0xB,
};
enum : uint8_t { kUsage = 0x0, kUsageMin = 0x1, kUsageMax = 0x2 };

// Read as a short prefix this byte would be tag 0xF, reserved type, two data bytes, so it has to
// be tested before the short decoding.
constexpr uint8_t kLongItem = 0xFE;
// Deeper Push nesting than this is not something a real device sends.
constexpr size_t kMaxPushDepth = 16;
// Field limits beyond which a descriptor is treated as broken: wider than
// any value HID defines, or more fields than a report could carry.
constexpr uint32_t kMaxReportSize = 256;
constexpr uint32_t kMaxReportCount = 65535;

// State that outlives main items. Push saves the whole struct and Pop replaces it, so whatever is
// added here is saved and restored as well; collection depth and report lengths stay outside and
// are not rewound.
struct Globals {
    uint32_t usagePage = 0;
    int64_t logicalMin = 0;
    // Kept undecoded with its byte count, because whether it is signed depends on the logical
    // minimum, which may be declared later.
    uint32_t logicalMaxRaw = 0;
    uint8_t logicalMaxBytes = 0;
    uint32_t reportSize = 0;
    uint32_t reportCount = 0;
    uint8_t reportId = 0;
};

// A usage as written. A short one (1 or 2 bytes) takes the usage page in
// force when it is declared, as the kernel's own parser reads it; see
// `concatenateLastPage` for the one exception.
struct LocalUsage {
    uint32_t value = 0;
    // Set for four-byte usages, whose upper 16 bits already hold the page; page corrections leave
    // these alone.
    bool extended = false;
    bool given = false;  // the item was present (a plain flag: GCC misreads optionals here)
    uint32_t page = 0;   // the usage page in force at the declaration
};

struct Locals {
    std::vector<LocalUsage> usages;
    LocalUsage min;
    LocalUsage max;
    bool rangeLast = false;  // Usage Maximum came after every plain Usage
    void clear() {
        usages.clear();
        min = {};
        max = {};
        rangeLast = false;
    }
};

// Gives page << 16 | usage: page 0x07 with short usage 0xE0 becomes 0x000700E0.
uint32_t resolve(const LocalUsage& u) {
    return u.extended ? u.value : ((u.page & 0xFFFF) << 16) | (u.value & 0xFFFF);
}

// At a main item, short usages declared last and a Usage Page declared after
// them belong together (firmware that writes the usage before its page):
// walking back from the last usage, every short usage whose page differs
// from the one now in force takes it, until one already has it.
void concatenateLastPage(Locals& local, uint32_t page) {
    if (local.rangeLast && local.max.given && !local.max.extended) {
        // The closing range already has the current page, so usages declared before it keep theirs
        // too.
        if (local.max.page == page) return;
        local.min.page = page;
        local.max.page = page;
    }
    for (auto it = local.usages.rbegin(); it != local.usages.rend(); ++it) {
        // Skipped without ending the walk: short usages further back may still need the page.
        if (it->extended) continue;
        // Example: usage A under page 1, then page 7 and usage B. At the main item B already has
        // page 7, so the walk stops and A stays on page 1.
        if (it->page == page) break;
        it->page = page;
    }
}

// The width decides the sign: FF in one byte is -1, but FF 00 in two bytes is 255. An item without
// data bytes counts as 0.
int64_t signExtend(uint32_t v, uint8_t bytes) {
    switch (bytes) {
        case 1:
            return static_cast<int8_t>(v);
        case 2:
            return static_cast<int16_t>(v);
        case 4:
            return static_cast<int32_t>(v);
        default:
            return 0;
    }
}

// Needed for four-byte unsigned maxima: 0xFFFFFFFF becomes 2147483647 instead of wrapping to -1.
int32_t clampToInt32(int64_t v) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

// Running length of one report, keyed by type and id together, so an input and a feature report
// with the same id grow separately.
struct ReportBits {
    HidReportType type;
    uint8_t id;
    uint64_t bits;
};

// The binary search relies on the list being sorted, and inserting at the found place keeps it
// ascending and free of duplicates.
void addId(std::vector<uint8_t>& ids, uint8_t id) {
    auto it = std::lower_bound(ids.begin(), ids.end(), id);
    if (it == ids.end() || *it != id) ids.insert(it, id);
}

}  // namespace

HidDescriptorInfo parseHidDescriptor(std::span<const uint8_t> bytes) {
    HidDescriptorInfo out;
    // Keeps the first fault only. It does not stop the parse; callers that must stop break out
    // themselves.
    auto fault = [&out](HidDescriptorInfo::Status s) {
        if (out.status == HidDescriptorInfo::Status::ok) out.status = s;
    };

    Globals g;
    std::vector<Globals> stack;
    Locals local;
    std::vector<ReportBits> reports;
    size_t depth = 0;

    size_t pos = 0;
    while (pos < bytes.size()) {
        const uint8_t prefix = bytes[pos];
        if (prefix == kLongItem) {
            // Long items carry no meaning we use; skip them whole.
            if (pos + 3 > bytes.size()) {
                fault(HidDescriptorInfo::Status::truncated);
                break;
            }
            // The length byte counts only the data after the three-byte header: FE 02 10 AA BB is
            // five bytes long.
            const size_t len = bytes[pos + 1];
            if (pos + 3 + len > bytes.size()) {
                fault(HidDescriptorInfo::Status::truncated);
                break;
            }
            pos += 3 + len;
            continue;
        }
        // Example: 26 FF 00 has size code 2, type 1 (global) and tag 2 (Logical Maximum), with the
        // little-endian value 255.
        const uint8_t sizeCode = prefix & 0x3;
        const uint8_t dataBytes = sizeCode == 3 ? 4 : sizeCode;
        const uint8_t type = (prefix >> 2) & 0x3;
        const uint8_t tag = prefix >> 4;
        if (pos + 1 + dataBytes > bytes.size()) {
            fault(HidDescriptorInfo::Status::truncated);
            break;
        }
        uint32_t value = 0;
        for (uint8_t i = 0; i < dataBytes; ++i) {
            value |= static_cast<uint32_t>(bytes[pos + 1 + i]) << (8 * i);
        }
        // Advanced before the item is handled, so a rejected item is still stepped over and the
        // loop makes progress.
        pos += 1 + dataBytes;

        if (type == kMain) {
            // Has to run before the usages are read below, while the page in force at this main
            // item is known.
            concatenateLastPage(local, g.usagePage);
            switch (tag) {
                case kInput:
                case kOutput:
                case kFeature: {
                    const HidReportType rt = tag == kInput    ? HidReportType::input
                                             : tag == kOutput ? HidReportType::output
                                                              : HidReportType::feature;
                    // Checked before the report's entry is looked up or created, so a rejected
                    // item adds no field, id or length. Accepted items add at most 256 * 65535
                    // bits each.
                    if (g.reportSize > kMaxReportSize || g.reportCount > kMaxReportCount) {
                        fault(HidDescriptorInfo::Status::badItem);
                        break;
                    }
                    auto it = std::find_if(
                        reports.begin(), reports.end(),
                        [&](const ReportBits& r) { return r.type == rt && r.id == g.reportId; });
                    if (it == reports.end()) {
                        reports.push_back({rt, g.reportId, 0});
                        // push_back may move the vector's storage, so the iterator is taken again.
                        it = reports.end() - 1;
                    }
                    HidReportField f;
                    f.type = rt;
                    f.reportId = g.reportId;
                    // Taken before this item's own bits are added below. In the boot keyboard the
                    // modifiers start at bit 0, the reserved byte at 8 and the key codes at 16.
                    f.bitOffset = static_cast<uint32_t>(
                        std::min<uint64_t>(it->bits, std::numeric_limits<uint32_t>::max()));
                    f.size = g.reportSize;
                    f.count = g.reportCount;
                    f.flags = value;
                    for (const auto& u : local.usages) f.usages.push_back(resolve(u));
                    // A range with only one end declared is dropped, leaving both ends 0.
                    if (local.min.given && local.max.given) {
                        f.usageMin = resolve(local.min);
                        f.usageMax = resolve(local.max);
                    }
                    f.logicalMin = clampToInt32(g.logicalMin);
                    // A non-negative minimum means the maximum is unsigned too,
                    // as devices commonly write 0..255 as 00 / FF.
                    const int64_t max = g.logicalMin >= 0
                                            ? static_cast<int64_t>(g.logicalMaxRaw)
                                            : signExtend(g.logicalMaxRaw, g.logicalMaxBytes);
                    // With minimum 0 a one-byte FF gives 255; with minimum -127 the same byte
                    // gives -1.
                    f.logicalMax = clampToInt32(max);
                    // Constant padding counts as well: five LED bits plus three padding bits make
                    // one full byte.
                    it->bits += static_cast<uint64_t>(g.reportSize) * g.reportCount;
                    addId(rt == HidReportType::input    ? out.inputReportIds
                          : rt == HidReportType::output ? out.outputReportIds
                                                        : out.featureReportIds,
                          g.reportId);
                    out.fields.push_back(std::move(f));
                    break;
                }
                case kCollection:
                    if (depth == 0) {
                        // Fallback for a collection declared without a usage: the current page
                        // with usage 0.
                        HidUsagePair pair{g.usagePage & 0xFFFF, 0};
                        LocalUsage first;
                        // The first plain usage wins over a range minimum, whichever was written
                        // first.
                        if (!local.usages.empty()) {
                            first = local.usages.front();
                        } else if (local.min.given) {
                            first = local.min;
                        }
                        if (first.given) {
                            const uint32_t ext = resolve(first);
                            pair = {ext >> 16, ext & 0xFFFF};
                        }
                        out.collections.push_back(pair);
                    }
                    ++depth;
                    break;
                case kEndCollection:
                    // The depth is unsigned, so a stray End Collection must not decrement it; at 0
                    // the next collection still counts as top-level.
                    if (depth == 0) {
                        fault(HidDescriptorInfo::Status::unbalanced);
                    } else {
                        --depth;
                    }
                    break;
                default:
                    fault(HidDescriptorInfo::Status::badItem);
                    break;
            }
            // Every main item ends the local state.
            local.clear();
        } else if (type == kGlobal) {
            switch (tag) {
                case kUsagePage:
                    g.usagePage = value;
                    break;
                case kLogicalMin:
                    // Extended at once, since the data width is not kept for the minimum.
                    g.logicalMin = signExtend(value, dataBytes);
                    break;
                case kLogicalMax:
                    g.logicalMaxRaw = value;
                    g.logicalMaxBytes = dataBytes;
                    break;
                case kReportSize:
                    g.reportSize = value;
                    break;
                case kReportCount:
                    g.reportCount = value;
                    break;
                case kReportId:
                    // Id 0 is refused because it stands for unnumbered reports here. After a bad
                    // id the previous one stays in force.
                    if (value == 0 || value > 255) {
                        fault(HidDescriptorInfo::Status::badItem);
                    } else {
                        g.reportId = static_cast<uint8_t>(value);
                        out.usesReportIds = true;
                    }
                    break;
                case kPush:
                    if (stack.size() >= kMaxPushDepth) {
                        fault(HidDescriptorInfo::Status::badStack);
                    } else {
                        stack.push_back(g);
                    }
                    break;
                case kPop:
                    if (stack.empty()) {
                        fault(HidDescriptorInfo::Status::badStack);
                    } else {
                        g = stack.back();
                        stack.pop_back();
                    }
                    break;
                default:
                    // Physical extent, unit and exponent: not needed here.
                    break;
            }
        } else if (type == kLocal) {
            // Four data bytes mark the usage as extended even when its upper half is zero.
            const LocalUsage u{value, dataBytes == 4, true, g.usagePage};
            switch (tag) {
                case kUsage:
                    local.usages.push_back(u);
                    // A plain usage after a range means a late Usage Page no longer applies to
                    // that range.
                    local.rangeLast = false;
                    break;
                case kUsageMin:
                    local.min = u;
                    break;
                case kUsageMax:
                    // A range takes the page in force when it is closed.
                    local.max = u;
                    local.min.page = u.page;
                    local.rangeLast = true;
                    break;
                default:
                    // Designators, strings and delimiters: not needed here.
                    break;
            }
        } else {
            fault(HidDescriptorInfo::Status::badItem);
        }
    }
    // After a truncation this changes nothing, as the earlier fault is kept.
    if (depth != 0) fault(HidDescriptorInfo::Status::unbalanced);

    if (!out.collections.empty()) {
        out.hasPrimary = true;
        out.primary = out.collections.front();
    }
    // Decided only after the whole pass, because a Report ID may appear after some fields; the
    // extra byte then applies to all the reports.
    const size_t idByte = out.usesReportIds ? 1 : 0;
    for (const auto& r : reports) {
        // Rounds up to whole bytes: 9 bits take 2, or 3 with the id byte.
        const size_t len = static_cast<size_t>((r.bits + 7) / 8) + idByte;
        size_t& max = r.type == HidReportType::input    ? out.maxInputReportSize
                      : r.type == HidReportType::output ? out.maxOutputReportSize
                                                        : out.maxFeatureReportSize;
        max = std::max(max, len);
    }
    return out;
}

// Does not look at the parse status, so a partly understood descriptor is applied as far as it was
// read. The caller has to pass the same bytes that were parsed; they are copied, so the span need
// not outlive the call.
void applyDescriptor(const HidDescriptorInfo& parsed, std::span<const uint8_t> raw,
                     HidDeviceInfo& info) {
    info.usagePairs = parsed.collections;
    info.primaryUsagePage = parsed.primary.page;
    info.primaryUsage = parsed.primary.usage;
    // Set in both directions, so a flag left from earlier is cleared once a top-level collection
    // is found.
    info.setMissing(HidProperty::primaryUsagePage, !parsed.hasPrimary);
    info.setMissing(HidProperty::primaryUsage, !parsed.hasPrimary);
    info.maxInputReportSize = parsed.maxInputReportSize;
    info.maxOutputReportSize = parsed.maxOutputReportSize;
    info.maxFeatureReportSize = parsed.maxFeatureReportSize;
    info.inputReportIds = parsed.inputReportIds;
    info.outputReportIds = parsed.outputReportIds;
    info.featureReportIds = parsed.featureReportIds;
    info.usesReportIds = parsed.usesReportIds;
    info.reportDescriptor.assign(raw.begin(), raw.end());
    info.setMissing(HidProperty::reportDescriptor, false);
}

}  // namespace ovik::platform
