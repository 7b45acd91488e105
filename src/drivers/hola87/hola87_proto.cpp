/*
 * Builds the keyboard's 64-byte reports and checks them: frameReports() cuts a frame into parts
 * and wraps each with report(), while allowed() judges a finished report by its size, head,
 * command and zero tail.
 */
#include "drivers/hola87/hola87_proto.h"

#include <algorithm>

namespace ovik {

namespace Hola87 {

bool allowed(std::span<const uint8_t> r) {
    if (r.size() != 64 || !std::equal(head.begin(), head.end(), r.begin())) return false;
    const auto zeros = [&](size_t from, size_t to) {
        return std::all_of(r.begin() + std::ptrdiff_t(from), r.begin() + std::ptrdiff_t(to),
                           [](uint8_t b) { return b == 0; });
    };
    if (r[4] == 0x09) return zeros(5, 64);
    // Five header bytes and 54 colour bytes end at 59, so the last five bytes must be zero.
    if (r[4] >= 0xF0 && r[4] <= 0xF5) return zeros(59, 64);
    return false;
}

std::vector<uint8_t> report(uint8_t cmd, std::span<const uint8_t> data) {
    std::vector<uint8_t> r(64, 0);
    std::copy(head.begin(), head.end(), r.begin());
    r[4] = cmd;
    std::copy_n(data.begin(), std::min<size_t>(data.size(), 59), r.begin() + 5);
    return r;
}

std::vector<std::vector<uint8_t>> frameReports(std::span<const uint8_t> frame) {
    std::vector<std::vector<uint8_t>> out;
    for (size_t i = 0; i < 6; ++i) {
        // A 100-byte frame gives parts of 54, 46 and then 0 bytes; clamping `from` keeps subspan()
        // in range.
        const size_t from = std::min(frame.size(), 54 * i);
        out.push_back(report(uint8_t(0xF0 + i),
                             frame.subspan(from, std::min<size_t>(54, frame.size() - from))));
    }
    return out;
}

}  // namespace Hola87

}  // namespace ovik
