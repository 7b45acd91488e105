/*
 * Builds the request packets, decides which may be sent and checks the answers. The builders put
 * the session number first and zero-fill to 64 bytes, and allowed() tests those same layouts, so a
 * change to a builder needs the matching change there. isReply pairs an answer with its request
 * before syncOk or maskOk looks at the contents.
 */
#include "drivers/win60se/win60se_proto.h"

#include <algorithm>

namespace ovik {

namespace AulaWin60SeProto {

// 0x02 marks a cell with an LED. The five zeros leave 70 - 5 = 65, the value of leds.
const std::array<std::array<uint8_t, 14>, 5>& masks() {
    static const auto m = [] {
        std::array<std::array<uint8_t, 14>, 5> t{};
        for (auto& row : t) row.fill(0x02);
        t[2][12] = 0;
        t[3][1] = t[3][12] = 0;
        t[4][3] = t[4][9] = 0;
        return t;
    }();
    return m;
}

int count(int page) {
    // Page 4 gets 65 - 57 = 8; page 5 would come to -11 and is clamped to 0.
    return std::clamp(leds - (page - 1) * perPage, 0, perPage);
}

Packet pad(std::span<const uint8_t> bytes) {
    Packet p(len, 0);
    std::copy_n(bytes.begin(), std::min(bytes.size(), len), p.begin());
    return p;
}

Packet ident(uint8_t sid, uint8_t n) {
    const uint8_t b[] = {sid, 0x00, n};
    return pad(b);
}

Packet sync(uint8_t sid) {
    const uint8_t b[] = {sid, 0x01, 0x01};
    return pad(b);
}

Packet ledRow(uint8_t sid, uint8_t row) {
    const uint8_t b[] = {sid, 0x05, 0x02, 0x00, row};
    return pad(b);
}

std::vector<Packet> frame(uint8_t sid, std::span<const uint8_t> rgb) {
    std::vector<Packet> out;
    for (int page = 1; page <= pages; ++page) {
        Packet p(len, 0);
        const uint8_t head[] = {sid, 0x06, 0x06, 0x00, 0x01, 0x04, uint8_t(page)};
        std::copy(std::begin(head), std::end(head), p.begin());
        for (int j = 0; j < count(page); ++j) {
            const size_t L = size_t((page - 1) * perPage + j);
            for (size_t c = 0; c < 3; ++c)
                if (3 * L + c < rgb.size()) p[7 + 3 * size_t(j) + c] = rgb[3 * L + c];
        }
        out.push_back(std::move(p));
    }
    return out;
}

bool allowed(std::span<const uint8_t> p, int sid) {
    if (p.size() != len || sid < 1 || sid > 254 || p[0] != sid) return false;
    const auto zeroFrom = [&](size_t from) {
        return std::all_of(p.begin() + std::ptrdiff_t(from), p.end(),
                           [](uint8_t b) { return b == 0; });
    };
    switch (p[1]) {
        case 0x00:
            return p[2] >= 1 && p[2] <= 3 && zeroFrom(3);
        case 0x01:
            return p[2] == 1 && zeroFrom(3);
        case 0x05:
            return p[2] == 2 && p[3] == 0 && p[4] <= 4 && zeroFrom(5);
        case 0x06:
            return p[2] == 6 && p[3] == 0 && p[4] == 1 && p[5] == 4 && p[6] >= 1 && p[6] <= 4 &&
                   (p[6] != 4 || zeroFrom(31));
        default:
            return false;
    }
}

bool isReply(std::span<const uint8_t> r, std::span<const uint8_t> q) {
    if (r.size() < 5 || q.size() < 5) return false;
    if (r[0] != q[0] || r[1] != q[1] || r[2] != q[2]) return false;
    // Mask answers must also name the requested row. Frame answers are not told apart by page.
    return q[1] != 0x05 || r[4] == q[4];
}

bool syncOk(std::span<const uint8_t> r) {
    return r.size() >= 51 && r[49] == rows && r[50] == cols;
}

bool maskOk(std::span<const uint8_t> r, int row) {
    // Five bytes in front plus 14 cells make the 19 needed.
    if (r.size() < 19 || row < 0 || row >= rows) return false;
    return std::equal(masks()[size_t(row)].begin(), masks()[size_t(row)].end(), r.begin() + 5);
}

}  // namespace AulaWin60SeProto

namespace AulaWin60Se {

const UnitKeyMap::Loaded& map() {
    static const UnitKeyMap::Loaded m = UnitKeyMap::load("aula_win60se_map");
    return m;
}

}  // namespace AulaWin60Se

}  // namespace ovik
