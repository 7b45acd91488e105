/*
 * Builds the AA 35 colour packets for two receivers and judges the reports going out and coming
 * back. Both frame() functions feed their own LED order into one shared pack(), so the receivers
 * differ only in order and compensation. The whitelists pick a rule by the command byte, and the
 * reply readers check length and head before they read a value. Nothing is kept between calls.
 */
#include "drivers/aula/aa35_proto.h"

#include <algorithm>

namespace ovik {

namespace {

// A colour packet as both receivers take it: AA 35, index 0..7, byte 3 zero.
bool colourPacketShape(std::span<const uint8_t> p) {
    return p.size() == AA35::len && p[0] == AA35::head && p[1] == AA35::colourCmd &&
           p[2] < AA35::packets && p[3] == 0x00;
}

// The size test comes first because the three-iterator std::equal reads row.size() bytes from p
// without checking its end.
bool sameAs(std::span<const uint8_t> p, const AA35::Packet& row) {
    return p.size() == row.size() && std::equal(row.begin(), row.end(), p.begin());
}

}  // namespace

namespace AA35 {

Packets pack(std::span<const uint8_t> frame, std::span<const uint8_t> order, bool compensated) {
    Packets out{};
    for (size_t p = 0; p < packets; ++p) {
        out[p][0] = head;
        out[p][1] = colourCmd;
        out[p][2] = uint8_t(p);
        out[p][3] = 0x00;
    }
    // Position 13 of the AL98 order shows slot 106, so it reads frame bytes 318 to 320 and fills
    // bytes 30 and 31 of packet 0; position 14 starts packet 1 at byte 4.
    const size_t n = std::min(order.size(), positions);
    for (size_t i = 0; i < n; ++i) {
        const size_t s = order[i];
        if (frame.size() < 3 * s + 3) continue;  // slot beyond the frame: black
        uint8_t r = frame[3 * s], g = frame[3 * s + 1], b = frame[3 * s + 2];
        // Compensation works on the 8-bit channels, before RGB565 drops their low bits: 255
        // becomes 127 and 1 becomes 0.
        if (compensated) {
            r = compensate(r);
            g = compensate(g);
            b = compensate(b);
        }
        const auto [hi, lo] = rgb565(r, g, b);
        Packet& pk = out[i / perPacket];
        const size_t at = colourAt + 2 * (i % perPacket);
        pk[at] = hi;
        pk[at + 1] = lo;
    }
    return out;
}

}  // namespace AA35

namespace AL98Rx {

AA35::Packets frame(std::span<const uint8_t> f) {
    return AA35::pack(f, order, false);
}

bool allowed(std::span<const uint8_t> p) {
    if (p.size() != len || p[0] != AA35::head) return false;
    switch (p[1]) {
        case AA35::colourCmd:
            return colourPacketShape(p);
        case AA35::infoCmd:
            return sameAs(p, info);
        case AA35::batteryCmd:
            return sameAs(p, battery);
        default:
            return false;
    }
}

std::optional<int> pct(std::span<const uint8_t> r) {
    // The length test guards both the three-byte comparison and the level at index 3. 55 37 00 64
    // gives 100, while 55 37 00 65 gives nothing.
    if (r.size() < 4 || !std::equal(batteryReply.begin(), batteryReply.end(), r.begin())) {
        return std::nullopt;
    }
    if (r[batteryLevelAt] > 100) return std::nullopt;
    return r[batteryLevelAt];
}

}  // namespace AL98Rx

namespace Nova98Rx {

AA35::Packets frame(std::span<const uint8_t> f, bool compensate) {
    return AA35::pack(f, order, compensate);
}

bool allowed(std::span<const uint8_t> p) {
    if (p.size() != len || p[0] != AA35::head) return false;
    switch (p[1]) {
        case AA35::colourCmd: {
            if (!colourPacketShape(p)) return false;
            // Only packet 7 has the extra rule: its first colour is position 98, the last in the
            // order, so bytes 6 to 31 must be zero.
            if (p[2] != packets - 1) return true;
            const auto rest = p.subspan(lastPacketFreeUpTo);
            return std::all_of(rest.begin(), rest.end(), [](uint8_t b) { return b == 0; });
        }
        case AA35::infoCmd:
            return sameAs(p, info);
        default:
            return false;
    }
}

bool matchesInfo(std::span<const uint8_t> r) {
    if (r.size() < len) return false;
    if (!std::equal(infoReplyHead.begin(), infoReplyHead.end(), r.begin())) return false;
    // Low byte first: 11 00 reads as 17 and 1F 00 as 31.
    const auto le16 = [&](size_t at) { return uint16_t(r[at] | (r[at + 1] << 8)); };
    return le16(manufacturerAt) == manufacturer && le16(productAt) == productId;
}

}  // namespace Nova98Rx

}  // namespace ovik
