/*
 * Turns one colour frame into the data block and cuts that block into numbered reports, and
 * separately measures a feature report from a HID descriptor. buildBlock() comes first and
 * buildReport() then reads slices of its result; allowed() checks a finished report's form.
 * Nothing is kept between calls, and both builders zero their output first, so a reused buffer
 * carries nothing over.
 */
#include "drivers/rk/rk98_proto.h"

#include <algorithm>
#include <tuple>

namespace ovik::RK98Proto {

void buildBlock(std::span<const uint8_t> frame, std::span<const int> lights, Block& out) {
    out.fill(0);
    const size_t n = std::min(lights.size(), kLeds);
    for (size_t i = 0; i < n; ++i) {
        const int s = lights[i];
        if (s < 0) continue;
        const size_t from = size_t(s) * 3;
        // A slot past the frame leaves its LED black. With lights[2] = 10, frame bytes 30..32 land
        // in block bytes 7..9.
        if (from + 3 > frame.size()) continue;
        std::copy_n(frame.begin() + std::ptrdiff_t(from), 3, out.begin() + std::ptrdiff_t(kLedsAt + 3 * i));
    }
}

void buildReport(int n, const Block& block, Report& out) {
    out.fill(0);
    out[0] = kReportId;
    out[1] = kCommand;
    out[2] = static_cast<uint8_t>(n);
    if (n == 1) {
        out[3] = kFirstTail;
        std::copy_n(block.begin(), kFirstData, out.begin() + kFirstHeadLen);
        return;
    }
    // Report 2 starts at block byte 61 and report 7 at 371, ending exactly at 432. LED 40 (bytes
    // 121..123) is split between reports 2 and 3, so the cuts ignore LED borders. n must be 1..7;
    // nothing here checks it.
    const size_t from = kFirstData + size_t(n - 2) * kNextData;
    std::copy_n(block.begin() + std::ptrdiff_t(from), kNextData, out.begin() + kNextHeadLen);
}

bool allowed(std::span<const uint8_t> report) {
    if (report.size() != kReportLen || report[0] != kReportId || report[1] != kCommand) return false;
    const int n = report[2];
    if (n < 1 || n > kReports) return false;
    return n != 1 || report[3] == kFirstTail;
}

size_t featureBytes(std::span<const uint8_t> d, int id) {
    uint64_t reportId = 0, size = 0, count = 0, bits = 0;
    std::vector<std::tuple<uint64_t, uint64_t, uint64_t>> stack;
    size_t p = 0;
    const size_t len = d.size();
    while (p < len) {
        const uint8_t prefix = d[p];
        if (prefix == 0xFE) {
            // A long item: its data size follows the prefix.
            if (len < 2 || p >= len - 2) break;
            p += 3 + size_t(d[p + 1]);
            continue;
        }
        const size_t code = prefix & 0x03;
        // Size code 3 means four data bytes, not three.
        const size_t dataLen = code == 3 ? 4 : code;
        if (p + 1 + dataLen > len) break;
        uint64_t data = 0;
        for (size_t i = 0; i < dataLen; ++i) data |= uint64_t(d[p + 1 + i]) << (8 * i);
        switch (prefix & 0xFC) {
            case 0x84:
                reportId = data;
                break;
            case 0x74:
                size = data;
                break;
            case 0x94:
                count = data;
                break;
            case 0xA4:
                stack.emplace_back(reportId, size, count);
                break;
            case 0xB4:
                if (!stack.empty()) {
                    std::tie(reportId, size, count) = stack.back();
                    stack.pop_back();
                }
                break;
            case 0xB0:
                // One report may be declared by several feature items, so their bits add up: 64
                // fields of 8 bits give 512 bits, 64 bytes.
                if (id >= 0 && reportId == uint64_t(id)) bits += count * size;
                break;
            default:
                break;
        }
        p += 1 + dataLen;
    }
    return size_t(bits / 8);
}

}  // namespace ovik::RK98Proto
