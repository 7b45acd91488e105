/*
 * Holds the Fly75 models and the pure conversions between bytes and meaning. Replies pass through
 * answer(), then info() or rowMasks(); the masks of all rows become the LED order through
 * ledOrder(). For a frame, colours() fills the matrix slots and page() picks 19 LEDs at a time
 * from them in that order. Order and colours must come from the same row count, or the slot
 * numbers would not fit.
 */
#include "drivers/fly75/fly75_proto.h"

#include <algorithm>

namespace ovik {

namespace Fly75 {

const std::vector<Model>& models() {
    static const std::vector<Model> list = {
        {0x39C6, 0x51DA, "fly75tm", "FLY75 TM", "fly75a_map"},
        {0x39C6, 0x51DE, "fly75", "FLY75", "fly75a_map"},
        {0x39C6, 0x51D7, "bk75", "BK75", "fly75a_map"},
        {0x5590, 0x1677, "fly75b", "FLY75", "fly75b_map"},
        {0x457B, 0x1645, "fly75v2", "FLY75 V2", "fly75b_map"},
        {0x457B, 0x166A, "bk75c", "BK75C", "fly75b_map"},
        {0x457B, 0x1762, "fly75v2b", "FLY75 V2", "fly75c_map"},
    };
    return list;
}

int64_t ledCount(const std::string& map) {
    const auto obj = KeyMap::loadObject(map);
    // 102 stands in when the map cannot be loaded or has no whole number under "leds".
    if (!obj) return 102;
    const auto n = KeyMap::integral(obj->value(QStringLiteral("leds")));
    return n ? *n : 102;
}

namespace {

std::string text(const Bytes& r, size_t from, size_t to) {
    // The caller must make sure that from lies within r; info() does so with its length check.
    // Only trailing zeros are removed.
    std::string s(r.begin() + long(from), r.begin() + long(std::min(to, r.size())));
    while (!s.empty() && s.back() == '\0') s.pop_back();
    return s;
}

}  // namespace

Bytes request(uint8_t seq, const Bytes& body) {
    Bytes b(64, 0);
    b[0] = seq;
    std::copy_n(body.begin(), std::min<size_t>(body.size(), 63), b.begin() + 1);
    return b;
}

std::optional<Bytes> answer(Bytes r, uint8_t seq, const Bytes& body) {
    if (r.size() == 65) r.erase(r.begin());
    // Sequence number and command byte must both match. The layout requests for different rows
    // share command 0x30, so there the sequence number alone tells the replies apart.
    if (r.size() >= 2 && r[0] == seq && !body.empty() && r[1] == body[0]) {
        if (r.size() > 64) r.resize(64);
        return r;
    }
    return std::nullopt;
}

std::optional<Info> info(const Bytes& r, int rows, int usedCols) {
    // Byte 57, the column count, is the last one read.
    if (r.size() < 58) return std::nullopt;
    Info in;
    in.protocol = text(r, 50, 55);
    in.rows = r[56] != 0 ? r[56] : rows;
    in.usedCols = r[57] != 0 ? r[57] : usedCols;
    // Compares as text, which works because the field is five characters wide: "V0.02" and "V1.00"
    // pass, while a shorter text such as "V0.1" does not.
    in.v2 = in.protocol.size() >= 5 && in.protocol != "V0.01" && in.protocol > "V0.01";
    in.firmware = text(r, 43, 50);
    return in;
}

bool layoutWhole(const Bytes& layout, int usedCols) {
    // The masks start at byte 5, so 17 columns need 22 bytes.
    return layout.size() >= size_t(usedCols + 5);
}

Bytes rowMasks(const Bytes& layout, int usedCols) {
    Bytes masks(size_t(cols), 0);
    const int used = std::min(usedCols, cols);
    for (int c = 0; c < used; ++c) {
        masks[size_t(c)] = layoutWhole(layout, usedCols) ? layout[size_t(5 + c)] : 0x02;
    }
    return masks;
}

std::vector<int> ledOrder(const Bytes& masks, int rows, int usedCols) {
    std::vector<int> order;
    const int used = std::min(usedCols, cols);
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < used; ++c) {
            const uint8_t mask = masks[size_t(r * cols + c)];
            for (int bit = 0; bit < 8; ++bit) {
                // A slot appears once per LED: mask 0x06 at row 1, column 2 adds slot 19 twice,
                // and both LEDs get that slot's colour.
                if (mask & (1 << bit)) order.push_back(r * cols + c);
            }
        }
    }
    return order;
}

Bytes colours(const Frame& frame, int rows, const ExtraLeds& extra) {
    Bytes leds(size_t(rows * cols * 3), 0);
    // A short frame leaves the remaining slots black, and a long one is cut.
    std::copy_n(frame.begin(), std::min(frame.size(), leds.size()), leds.begin());
    for (const auto& [led, owner] : extra) {
        if (led < 0 || owner < 0 || size_t(3 * led + 3) > leds.size() ||
            size_t(3 * owner + 3) > leds.size()) {
            continue;
        }
        const size_t at = size_t(3 * led);
        // One nonzero channel is enough to count as lit, and such an LED keeps the frame's colour.
        if (leds[at] || leds[at + 1] || leds[at + 2]) continue;
        std::copy_n(leds.begin() + 3 * owner, 3, leds.begin() + long(at));
    }
    return leds;
}

Bytes page(uint8_t seq, int pages, int page, const Bytes& leds, const std::vector<int>& order) {
    Bytes p(64, 0);
    p[0] = seq;
    p[1] = 0x31;
    p[3] = 0x01;
    p[4] = 0x06;
    p[5] = uint8_t(pages);
    p[6] = uint8_t(page);
    // Pages count from 1: page 2 starts at LED 19. Nineteen LEDs take 57 bytes, which with the 7
    // before them fill the 64 exactly. With 102 LEDs, page 6 starts at 95 and carries the last 7.
    for (size_t k = size_t((page - 1) * 19), i = 0; k < order.size() && i < 19; ++k, ++i) {
        std::copy_n(leds.begin() + 3 * order[k], 3, p.begin() + long(7 + 3 * i));
    }
    return p;
}

}  // namespace Fly75

}  // namespace ovik
