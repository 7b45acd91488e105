/*
 * Builds the short mouse commands and turns them into output reports. frame() zero-fills a command
 * to the report length, has guardPacket() judge the result for that connection, and only then puts
 * the report id in front. On the way back payload() has to strip the id first, because
 * aliveReply() expects the command echo at byte 0. models() supplies the report id and kind of
 * each connection that these steps depend on.
 */
#include "drivers/mouse/mouse_proto.h"

#include <algorithm>

namespace ovik::MouseProto {

const std::vector<Model>& models() {
    static const std::vector<Model> m = {
        {"asus-keris-ap",
         0x0B05,
         0xFF01,
         1,
         {{0x1A66, "usb", 0, false, "有线"},
          {0x1ACE, "omni", 3, true, "2.4G 接收器"},
          {0x1A68, "rx24", 0, true, "2.4G 接收器"}}},
    };
    return m;
}

Bytes ver() {
    return {0x12};
}
Bytes bat() {
    return {0x12, 0x07};
}
Bytes alive() {
    return {0x12, 0x00, 0x02};
}
Bytes model() {
    return {0x12, 0x12, 0x01};
}
Bytes direct(uint8_t r, uint8_t g, uint8_t b) {
    return {0x51, 0x29, 0x01, 0x00, 0x00, r, g, b};
}

std::optional<std::string> guardPacket(std::span<const uint8_t> p, const std::string& kind) {
    if (p.size() < 8) return std::nullopt;
    // Every allowed packet starts with one of these two bytes; deciding the
    // rest of them at once keeps a sweep over all heads quick.
    if (p[0] != 0x12 && p[0] != 0x51) return std::nullopt;
    const auto zeroFrom = [&](size_t from) {
        return std::all_of(p.begin() + std::ptrdiff_t(from), p.end(),
                           [](uint8_t b) { return b == 0; });
    };
    const auto starts = [&](std::initializer_list<uint8_t> head) {
        return std::equal(head.begin(), head.end(), p.begin());
    };
    if (starts({0x51, 0x29, 0x01, 0x00, 0x00}) && zeroFrom(8)) return "direct";
    if (starts({0x12, 0x00, 0x02}) && zeroFrom(3)) {
        if (kind == "omni") return "alive";
        return std::nullopt;
    }
    if (starts({0x12, 0x12, 0x01}) && zeroFrom(3)) {
        if (kind == "omni") return "model";
        return std::nullopt;
    }
    if (starts({0x12, 0x07}) && zeroFrom(2)) return "bat";
    // The second byte must be zero here too, so 12 07 with a non-zero tail matches neither "bat"
    // nor "ver" and is refused.
    if (p[0] == 0x12 && zeroFrom(1)) return "ver";
    return std::nullopt;
}

std::optional<Bytes> frame(std::span<const uint8_t> command, const Conn& conn) {
    const size_t room = conn.rid == 0 ? 64 : 63;
    if (command.size() > room) return std::nullopt;
    Bytes filled(room, 0);
    std::copy(command.begin(), command.end(), filled.begin());
    // Judged after padding and before the id goes in: the two bytes of bat() alone would fail the
    // eight-byte minimum, and an id in front would shift the head.
    if (!guardPacket(filled, conn.kind)) return std::nullopt;
    if (conn.rid == 0) return filled;
    filled.insert(filled.begin(), conn.rid);
    return filled;
}

std::optional<bool> aliveReply(std::span<const uint8_t> r) {
    // 12 00 02 00 01 gives true and 12 00 02 00 00 false; a reply to another command gives none,
    // so it does not read as offline.
    if (r.size() < 5 || r[0] != 0x12 || r[1] != 0x00 || r[2] != 0x02) return std::nullopt;
    return r[4] == 0x01;
}

Bytes payload(std::span<const uint8_t> r, uint8_t rid) {
    if (rid != 0 && r.size() > 1 && r[0] == rid) return Bytes(r.begin() + 1, r.end());
    return Bytes(r.begin(), r.end());
}

}  // namespace ovik::MouseProto
