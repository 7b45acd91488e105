/*
 * Does the address arithmetic of the keymap, builds its 64-byte requests and matches replies to
 * them. packet is the gate: it puts a request together only after command, offset and length or
 * data have passed, and returns nothing otherwise. matches then holds a reply against the same
 * command and offset.
 */
#include "drivers/k99/mchose_keymap_proto.h"

#include <algorithm>

namespace ovik {

namespace MchoseKeymap {

bool allowed(uint8_t cmd) {
    return cmd == cmdReadDefault || cmd == cmdReadUser || cmd == cmdWriteKey;
}

bool forbidden(uint8_t cmd) {
    return cmd == 0xEE;
}

int layerOffset(int profile, int layer) {
    return (profile * maxLayer + layer) * areaSize;
}

int keyOffset(int profile, int layer, int index) {
    // Profile 1, layer 2, key 5 gives 2048 + 1024 + 15 = 3087.
    return profile * maxLayer * areaSize + layer * areaSize + index * 3;
}

std::optional<std::vector<uint8_t>> packet(uint8_t cmd, int offset,
                                           const std::optional<std::vector<uint8_t>>& data,
                                           int readLen) {
    if (!allowed(cmd) || forbidden(cmd) || offset < 0 || offset >= 0x10000) return std::nullopt;
    const auto lo = static_cast<uint8_t>(offset & 0xFF);
    const auto hi = static_cast<uint8_t>((offset >> 8) & 0xFF);
    std::vector<uint8_t> body;
    if (cmd == cmdWriteKey) {
        if (!data || data->size() != 3) return std::nullopt;
        body = {3, lo, hi, 0};
        body.insert(body.end(), data->begin(), data->end());
    } else {
        if (data || readLen < 1 || readLen > 56) return std::nullopt;
        body = {static_cast<uint8_t>(readLen), lo, hi, 0};
    }
    std::vector<uint8_t> out(64, 0);
    out[0] = 0x55;
    out[1] = cmd;
    unsigned sum = 0;
    // Covers what lands from byte 4 on: a read of 56 bytes at 568 (0x0238) gives 56 + 56 + 2 =
    // 114.
    for (const uint8_t b : body) sum += b;
    out[3] = static_cast<uint8_t>(sum & 0xFF);
    std::copy(body.begin(), body.end(), out.begin() + 4);
    return out;
}

bool matches(const std::vector<uint8_t>& reply, uint8_t cmd, int offset, int len) {
    // The size test comes first, as bytes up to 6 are read. A reply may carry fewer bytes than
    // asked, not more.
    return reply.size() >= 8 && reply[0] == 0xAA && reply[1] == cmd && reply[4] <= len &&
           reply[5] == (offset & 0xFF) && reply[6] == ((offset >> 8) & 0xFF);
}

}  // namespace MchoseKeymap

}  // namespace ovik
