/*
 * Holds the byte-level side of the G5 protocol, with no device access. A descriptor walk finds the
 * report id, request() builds the query for that id, and parse() takes the identifying record out
 * of the answer, from which modelOf() reads the model number. Short input ends the walk or reads
 * as zeros instead of being read past its end.
 */
#include "drivers/g5/g5_proto.h"

#include <algorithm>
#include <map>

#include "drivers/common/template_map.h"

namespace ovik {

namespace G5Table {

// Byte 0 is left out of the comparison because the report id differs between devices. The size
// test comes first, so a report under 8 bytes is refused before std::equal reads it.
bool whitelisted(std::span<const uint8_t> report) {
    return report.size() >= 1 + query.size() &&
           std::equal(query.begin(), query.end(), report.begin() + 1);
}

}  // namespace G5Table

namespace {

// The descriptor's global items: they stay in force across main items until changed, and push and
// pop save and restore them as one set.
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
    // Each turn reads one item: a prefix byte, then its data. An item cut off by the end of the
    // descriptor stops the walk, and what was gathered so far still counts.
    while (i < n) {
        const uint8_t b = d[i];
        if (b == 0xFE) {
            // A long item: its second byte is the size of its data.
            if (i + 2 >= n) break;
            i += size_t(d[i + 1]) + 3;
            continue;
        }
        // The low two bits of the prefix code the data size, and code 3 means 4 bytes, not 3. The
        // prefix 0x96, for example, is a report count with 2 data bytes, and 07 02 after it gives
        // 0x0207 = 519.
        static constexpr size_t kSizes[4] = {0, 1, 2, 4};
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
                // A pop without a matching push is ignored and leaves the globals as they are.
                if (!stack.empty()) {
                    g = stack.back();
                    stack.pop_back();
                }
                break;
            case 0x08:
                // Only the first usage since the last main item is kept. A 4-byte usage carries
                // its own page in the high half; a shorter one takes the current page, so page
                // 0xFF02 with usage 2 becomes 0xFF020002.
                if (noUsageYet) {
                    usage = size == 4 ? value : (g.usagePage << 16) | (value & 0xFFFF);
                    noUsageYet = false;
                }
                break;
            case 0xA0:
                // Only the outermost collection sets the top page and usage; nested ones just
                // raise the depth.
                if (depth == 0) {
                    topHasUsage = !noUsageYet;
                    topPage = topHasUsage ? usage >> 16 : 0;
                    topUsage = topHasUsage ? usage & 0xFFFF : 0;
                }
                ++depth;
                mainItem = true;
                break;
            case 0xC0:
                depth = std::max(0, depth - 1);
                mainItem = true;
                break;
            case 0xB0: {
                // One id may be spread over several feature items, so the bits add up: size 8 with
                // count 519 gives 4152 bits, or 519 bytes. The product is taken in 64 bits so that
                // large values do not wrap at 32.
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
        // Local items such as the usage apply to one main item only, so they are forgotten after
        // it.
        if (mainItem) {
            usage = 0;
            noUsageYet = true;
        }
    }

    // featureBits is ordered by id, so the first hit is the smallest.
    for (const auto& [rid, bits] : featureBits) {
        // Id 0 stands for items declared without a report id and is passed over here.
        if (rid < 1 || rid > 255 || !vendorIds.count(rid)) continue;
        if (bits % 8 != 0 || !dataLengths.count(size_t(bits / 8))) continue;
        if (onlyRID && rid != *onlyRID) continue;
        return static_cast<uint8_t>(rid);
    }
    return std::nullopt;
}

namespace G5Model {

std::vector<uint8_t> request(uint8_t rid, size_t reportLength) {
    // At least 8 bytes whatever length is asked for, so the id and the seven query bytes fit. The
    // rest stays zero.
    std::vector<uint8_t> out(std::max(reportLength, 1 + G5Table::query.size()), 0);
    out[0] = rid;
    std::copy(G5Table::query.begin(), G5Table::query.end(), out.begin() + 1);
    return out;
}

// With report id 9, an answer starting 09 82 has its body at 1, and one starting 82 01 has it at
// 0.
size_t bodyAt(std::span<const uint8_t> answer, uint8_t rid) {
    return !answer.empty() && answer[0] == rid ? 1 : 0;
}

std::optional<Psd> parse(std::span<const uint8_t> answer, uint8_t rid) {
    const size_t body = bodyAt(answer, rid);
    if (answer.size() <= body || answer[body] != G5Table::answer) return std::nullopt;
    Psd psd{};
    for (size_t k = 0; k < psd.size(); ++k) {
        // With the id repeated the record sits at answer bytes 8 to 13, otherwise at 7 to 12.
        const size_t at = body + G5Table::psdAt + k;
        psd[k] = at < answer.size() ? answer[at] : 0;
    }
    return psd;
}

int modelOf(const Psd& psd) {
    // For example, 00 71 gives 0 * 256 + 0x71 = 113.
    return psd[G5Table::modelHigh] * 256 + psd[G5Table::modelLow];
}

}  // namespace G5Model

namespace B75 {

std::string modelName(int model) {
    static const std::map<int, std::string> names = {
        {1, "(迈从 Z75)"},      {3, "(迈从 G98 Pro)"},        {4, "(RK R87 Pro RF)"},
        {9, "(迈从 Z75S)"},     {16, "(ilovbee B98,还没开)"}, {18, "(ilovbee B75)"},
        {21, "(RK T75)"},       {44, "(VGN V98Pro V3)"},      {66, "(凌豹 K98 Pro)"},
        {113, "(RK G98 彩光)"},
    };
    auto it = names.find(model);
    return it == names.end() ? "(不认得,不接)" : it->second;
}

}  // namespace B75

namespace RkG98 {

const KeySlots& keys() {
    // Loaded on the first call and kept, so the returned reference stays valid for later callers.
    static const KeySlots k = KeyTemplate::load("rk98_map").keys;
    return k;
}

}  // namespace RkG98

}  // namespace ovik
