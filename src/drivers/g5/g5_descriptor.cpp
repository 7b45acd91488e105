/*
 * Walks a HID report descriptor item by item and picks the report id of the lighting feature
 * report. The walk tracks global state, the first usage and the collection depth, and adds up
 * feature bits per report id while noting which ids occur in a vendor collection. The choice is
 * made only after the walk, because one report may be spread over several feature items.
 */
#include "drivers/g5/g5_descriptor.h"

#include <algorithm>
#include <map>
#include <vector>

#include "drivers/g5/g5_proto.h"

namespace ovik {

namespace {

// Global items stay in force until replaced, and Push and Pop save and restore them as a set, so
// they are kept together here. Usages are local items and live outside.
struct Globals {
    uint32_t usagePage = 0;
    uint32_t reportId = 0;
    uint32_t reportSize = 0;
    uint32_t reportCount = 0;
};

}  // namespace

std::optional<uint8_t> g5Rid(std::span<const uint8_t> d, const std::set<size_t>& dataLengths,
                             std::optional<uint8_t> onlyRID) {
    Globals g;
    std::vector<Globals> stack;
    uint32_t usage = 0;
    bool noUsageYet = true;
    int depth = 0;
    uint32_t topPage = 0, topUsage = 0;
    bool topHasUsage = false;
    std::map<uint32_t, uint64_t> featureBits;
    std::set<uint32_t> vendorIds;

    const size_t n = d.size();
    size_t i = 0;
    while (i < n) {
        const uint8_t b = d[i];
        if (b == 0xFE) {
            // A long item: its second byte is the size of its data.
            if (i + 2 >= n) break;
            // Three bytes of prefix, size and long tag precede the data, so a size byte of 5 moves
            // on by 8.
            i += size_t(d[i + 1]) + 3;
            continue;
        }
        static constexpr size_t kSizes[4] = {0, 1, 2, 4};
        // The low two bits encode the data size, and code 3 means four bytes, not three. An item
        // cut off by the end of the descriptor stops the walk, and what was gathered so far still
        // counts.
        const size_t size = kSizes[b & 3];
        if (i + 1 + size > n) break;
        uint32_t value = 0;
        for (size_t k = 0; k < size; ++k) value |= uint32_t(d[i + 1 + k]) << (8 * k);
        const uint8_t tag = b & 0xFC;
        i += 1 + size;

        bool mainItem = false;
        switch (tag) {
            case 0x04:
                g.usagePage = value;
                break;
            case 0x74:
                g.reportSize = value;
                break;
            case 0x84:
                g.reportId = value;
                break;
            case 0x94:
                g.reportCount = value;
                break;
            case 0xA4:
                stack.push_back(g);
                break;
            case 0xB4:
                if (!stack.empty()) {
                    g = stack.back();
                    stack.pop_back();
                }
                break;
            case 0x08:
                if (noUsageYet) {
                    // A four-byte usage carries its own page in the upper half; a shorter one
                    // takes the current page. Page 0xFF00 with usage 1 becomes 0xFF000001.
                    usage = size == 4 ? value : (g.usagePage << 16) | (value & 0xFFFF);
                    noUsageYet = false;
                }
                break;
            case 0xA0:
                // Nested collections leave the top-level usage alone, so a feature deep inside
                // still counts as belonging to the vendor collection.
                if (depth == 0) {
                    topHasUsage = !noUsageYet;
                    topPage = topHasUsage ? usage >> 16 : 0;
                    topUsage = topHasUsage ? usage & 0xFFFF : 0;
                }
                ++depth;
                mainItem = true;
                break;
            case 0xC0:
                // A surplus End Collection must not push the depth below zero, or the next
                // top-level collection would be missed.
                depth = std::max(0, depth - 1);
                mainItem = true;
                break;
            case 0xB0: {
                // Size 8 and count 519 add 4152 bits, which is 519 bytes. Items under the same id
                // add up in whichever collection they stand.
                featureBits[g.reportId] += uint64_t(g.reportSize) * g.reportCount;
                const uint32_t top = (topPage << 16) | topUsage;
                const auto& vendor = G5Table::vendorCollections;
                if (topHasUsage && std::find(vendor.begin(), vendor.end(), top) != vendor.end()) {
                    vendorIds.insert(g.reportId);
                }
                mainItem = true;
                break;
            }
            case 0x80:
            case 0x90:
                mainItem = true;
                break;
            default:
                break;
        }
        if (mainItem) {
            // Local items apply to the next main item only, so each main item clears the usage.
            usage = 0;
            noUsageYet = true;
        }
    }

    // featureBits is ordered by id, so the first hit is the smallest.
    for (const auto& [rid, bits] : featureBits) {
        if (rid < 1 || rid > 255 || !vendorIds.count(rid)) continue;
        if (bits % 8 != 0 || !dataLengths.count(size_t(bits / 8))) continue;
        if (onlyRID && rid != *onlyRID) continue;
        return static_cast<uint8_t>(rid);
    }
    return std::nullopt;
}

}  // namespace ovik
