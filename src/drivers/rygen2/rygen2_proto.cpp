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

}  // namespace ovik::Air108
