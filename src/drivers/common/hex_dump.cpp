#include "drivers/common/hex_dump.h"

#include <algorithm>

namespace ovik {

std::string HexDump::hex(std::span<const uint8_t> bytes, size_t n) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    const size_t count = std::min(n, bytes.size());
    std::string out;
    if (count == 0) return out;
    // Three bytes take 8 characters: two digits each and two blanks. The early return for zero
    // keeps this subtraction from wrapping around.
    out.reserve(count * 3 - 1);
    for (size_t i = 0; i < count; ++i) {
        if (i > 0) out.push_back(' ');
        out.push_back(kDigits[bytes[i] >> 4]);
        out.push_back(kDigits[bytes[i] & 0x0F]);
    }
    return out;
}

}  // namespace ovik
