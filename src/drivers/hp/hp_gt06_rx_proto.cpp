/*
 * Builds and reads the receiver's two kinds of 64-byte report. Reads travel as 0x66 sub-frames:
 * frames() splits a wired report, parse() and ack() handle what comes back, and keyOf() pairs a
 * frame with its ack. Colours travel as 0x08 reports that encode() produces through realtime(),
 * choosing among three payload types. The one state kept between calls is the caller's: the sync
 * counter and the quantiser memory.
 */
#include "drivers/hp/hp_gt06_rx_proto.h"

#include <algorithm>

namespace ovik {

namespace HpGt06RxCodec {

namespace {

Bytes report(const Bytes& body) {
    Bytes r(64, 0);
    r[0] = HpGt06Codec::rid;
    std::copy_n(body.begin(), std::min<size_t>(body.size(), 63), r.begin() + 1);
    return r;
}

Bytes body(const Bytes& r) {
    if (r.size() == 64 && r[0] == HpGt06Codec::rid) return Bytes(r.begin() + 1, r.end());
    return r;
}

uint8_t sum8(const Bytes& b, size_t from, size_t to) {
    unsigned s = 0;
    for (size_t i = from; i < to; ++i) s += b[i];
    return uint8_t(s);
}

}  // namespace

// Lets just the listed reads through; a rejected report leaves `sync` untouched.
std::optional<std::vector<Bytes>> frames(const Bytes& wired, int& sync) {
    if (wired.size() != 64 || wired[0] != HpGt06Codec::rid) return std::nullopt;
    const uint8_t cmd = wired[1], param = wired[2];
    const bool read =
        (cmd == 0xA1 && param == 0) ||
        (cmd == 0x82 && (param == 0x01 || param == 0x02 || param == 0x0E || param == 0x0F));
    if (!read) return std::nullopt;
    const int total = (64 + frameData - 1) / frameData;
    std::vector<Bytes> out;
    for (int i = 1; i <= total; ++i) {
        const size_t from = size_t((i - 1) * frameData);
        const size_t n = std::min<size_t>(frameData, 64 - from);
        // Each sub-frame takes the next number modulo 8, its three bits spread over the top bits
        // of bytes 1 to 3. For s = 5 (101) bytes 1 and 3 get the bit; s = 8 goes out as 0.
        const int s = sync + 1;
        sync = s % 8;
        Bytes b = {0x66, uint8_t(((s >> 2) & 1) << 7 | total), uint8_t(((s >> 1) & 1) << 7 | i),
                   uint8_t((s & 1) << 7 | int(n))};
        b.insert(b.end(), wired.begin() + long(from), wired.begin() + long(from + n));
        b.push_back(sum8(b, 0, b.size()));
        out.push_back(report(b));
    }
    return out;
}

std::optional<RxFrame> parse(const Bytes& r) {
    const Bytes b = body(r);
    if (b.size() <= 4 || b[0] != 0x66) return std::nullopt;
    const size_t n = b[3] & 0x7F;
    if (n > size_t(frameData) || b.size() <= 4 + n) return std::nullopt;
    if (b[4 + n] != sum8(b, 0, 4 + n)) return std::nullopt;
    RxFrame f;
    f.total = b[1] & 0x7F;
    f.current = b[2] & 0x7F;
    f.sync = (b[1] >> 7) * 4 + (b[2] >> 7) * 2 + (b[3] >> 7);
    // A zero length marks an ack, whose total and index are not range-checked.
    if (n == 0) {
        f.isAck = true;
        return f;
    }
    if (f.total < 1 || f.current < 1 || f.current > f.total) return std::nullopt;
    f.data.assign(b.begin() + 4, b.begin() + 4 + long(n));
    return f;
}

std::optional<Bytes> ack(const Bytes& r) {
    const Bytes b = body(r);
    if (b.size() <= 3 || b[0] != 0x66) return std::nullopt;
    // Keeping just the top bit of byte 3 sets the length to zero while the key stays equal. 66 81
    // 01 8A is answered by 66 81 01 80 and the checksum 68.
    Bytes a = {0x66, b[1], b[2], uint8_t(b[3] & 0x80)};
    a.push_back(sum8(a, 0, 4));
    return report(a);
}

int key(int total, int current, int sync) {
    return current + 256 * total + 65536 * sync;
}

std::optional<int> keyOf(const Bytes& r) {
    const Bytes b = body(r);
    if (b.size() <= 3 || b[0] != 0x66) return std::nullopt;
    return key(b[1] & 0x7F, b[2] & 0x7F, (b[1] >> 7) * 4 + (b[2] >> 7) * 2 + (b[3] >> 7));
}

// Checks that the data fits its type, then cuts it into reports numbered from 0. Payload starts at
// byte 5 and the checksum sits at byte 19, so rtData must not exceed 14.
std::optional<std::vector<Bytes>> realtime(int type, const Bytes& data, int beadCount) {
    if (type == 3) {
        if (beadCount < 104 || data.size() != size_t(2 * beadCount)) return std::nullopt;
    } else if (type == 2) {
        if (data.size() != 3) return std::nullopt;
    } else if (type == 1) {
        if (!HpGt06Codec::packets(0x08, 0x01, data)) return std::nullopt;
    } else {
        return std::nullopt;
    }
    if (data.size() > size_t(rtData * maxRtPackets)) return std::nullopt;
    const size_t count = std::max<size_t>(1, (data.size() + rtData - 1) / rtData);
    std::vector<Bytes> out;
    for (size_t k = 0; k < count; ++k) {
        Bytes r(64, 0);
        r[0] = HpGt06Codec::rid;
        r[1] = 0x08;
        r[2] = uint8_t(count);
        r[3] = uint8_t(k);
        const size_t from = k * rtData;
        const size_t n = std::min<size_t>(rtData, data.size() - std::min(data.size(), from));
        // Type in the high half, length in the low: type 3 with 12 bytes gives 0x3C.
        r[4] = uint8_t(type << 4 | int(n));
        std::copy_n(data.begin() + long(from), n, r.begin() + 5);
        // Makes bytes 0 to 19, report id included, add up to 0xFF modulo 256.
        r[19] = uint8_t(0xFF - sum8(r, 0, 19));
        out.push_back(std::move(r));
    }
    return out;
}

// Slot 106 ends at byte 320, hence the size check; slot 0 is not read.
std::optional<Bytes> beadColors(const Bytes& frame, const HpGt06Codec::BeadTable& beads) {
    if (frame.size() <= 320 || !HpGt06Codec::beadTableOK(beads)) return std::nullopt;
    std::vector<std::pair<uint8_t, uint16_t>> pairs;
    for (int s = 1; s <= 106; ++s) {
        const uint16_t v = HpGt06Codec::rgb565(&frame[size_t(3 * s)]);
        for (uint8_t led : beads[size_t(s)]) pairs.emplace_back(led, v);
    }
    // The output has no LED numbers, so position alone tells which LED a colour is for. The order
    // is by the low three bits, then the rest: LEDs 1, 8, 9 come out as 8, 1, 9.
    std::stable_sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) {
        if ((a.first & 7) != (b.first & 7)) return (a.first & 7) < (b.first & 7);
        return (a.first >> 3) < (b.first >> 3);
    });
    Bytes out;
    for (const auto& [led, v] : pairs) {
        out.push_back(uint8_t(v >> 8));
        out.push_back(uint8_t(v));
    }
    return out;
}

// A bead table takes precedence, and its failure gives nullopt with no fallback to another type.
// Without one, a single colour goes as type 2 if fullBoard allows, otherwise as type 1 groups;
// `memory` is touched by the last alone.
std::optional<std::vector<Bytes>> encode(const Bytes& frame, bool fullBoard,
                                         const std::optional<HpGt06Codec::BeadTable>& beads,
                                         HpGt06Codec::Memory& memory) {
    if (frame.size() <= 320) return std::nullopt;
    if (beads) {
        size_t n = 0;
        for (const auto& e : *beads) n += e.size();
        const auto data = beadColors(frame, *beads);
        if (!data) return std::nullopt;
        return realtime(3, *data, int(n));
    }
    // Slots 2 to 104 are compared with slot 1, whose colour is then sent; slots 105 and 106 have
    // no say.
    bool uniform = true;
    for (int s = 2; s <= 104 && uniform; ++s) {
        uniform = std::equal(frame.begin() + 3 * s, frame.begin() + 3 * s + 3, frame.begin() + 3);
    }
    if (fullBoard && uniform) return realtime(2, Bytes(frame.begin() + 3, frame.begin() + 6));
    const auto data = HpGt06Codec::frameData(frame, memory);
    if (!data) return std::nullopt;
    return realtime(1, *data);
}

}  // namespace HpGt06RxCodec

}  // namespace ovik
