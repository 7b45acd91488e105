/*
 * Builds the 64-byte query, frame page and restore reports, setting the check byte only after the
 * bytes it sums, and recognises the latter two in allowed().
 */
#include "drivers/rygen2/rygen2_proto.h"

namespace ovik::Air108 {

uint8_t ck(std::span<const uint8_t> bytes, size_t n) {
    unsigned sum = 0;
    for (size_t i = 0; i < n && i < bytes.size(); ++i) sum += bytes[i];
    return uint8_t(~sum & 0xFF);
}

int didOf(std::span<const uint8_t> reply) {
    return reply.size() < 3 ? 0 : reply[1] + 256 * reply[2];
}

std::optional<std::vector<uint8_t>> request(uint8_t cmd) {
    if (cmd != 0x87 && cmd != 0x8F) return std::nullopt;
    std::vector<uint8_t> r(64, 0);
    r[0] = cmd;
    r[7] = ck(r, 7);
    return r;
}

Bytes page(const Bytes& buffer, int p) {
    Bytes out(64, 0);
    out[0] = 0x0F;
    out[1] = 0x01;
    out[2] = uint8_t(p);
    out[3] = 0x38;
    out[4] = p == int(pages) - 1 ? 1 : 0;
    out[7] = ck(out, 7);
    const size_t from = size_t(p) * pageData;
    for (size_t i = 0; i < pageData && from + i < buffer.size(); ++i) out[8 + i] = buffer[from + i];
    return out;
}

Bytes restorePacket(const Bytes& orig) {
    Bytes out(64, 0);
    out[0] = 0x07;
    for (size_t i = 1; i < 8 && i < orig.size(); ++i) out[i] = orig[i];
    // The seven settings bytes fill 1 to 7, so the check byte sits at 8 here, not at 7 as in
    // queries and pages.
    out[8] = ck(out, 8);
    return out;
}

bool allowed(const Bytes& k, const std::optional<Bytes>& restore) {
    // 0x48 is the sum of the fixed bytes 0x0F, 0x01 and 0x38. Page 6 sums to 0x4F, so byte 7 must
    // be 0xB0. Colour bytes are not checked.
    if (k.size() == 64 && k[0] == 0x0F && k[1] == 0x01 && k[2] <= 6 && k[3] == 0x38 &&
        k[4] == (k[2] == 6 ? 1 : 0) && k[5] == 0 && k[6] == 0 &&
        uint8_t((k[2] + k[4] + 0x48) ^ k[7]) == 0xFF)
        return true;
    return restore && k == *restore;
}

}  // namespace ovik::Air108
