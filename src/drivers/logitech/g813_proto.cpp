/*
 * Turns one key table into the forms the lighting code uses: the key layout, the list of zone ids
 * and the key rectangles on a frame map. The table is the single source; layout() reads it once
 * and shifts it so that x starts at 0, zones() copies the ids out of layout(), and keys() passes
 * layout() through keysIn() to scale it onto the K99 map. Table order carries through each step,
 * so index i means the same key in the layout, the zones and the slots.
 */
#include "drivers/logitech/g813_proto.h"

#include <algorithm>
#include <limits>

#include "boards/key_map.h"

namespace ovik::G813 {

namespace {

// As declared: Esc at x = 0, the G-key column and the logo at x = -1.25. A
// zone of 0 means "by the usage": code - 3 up to 0xDF, code - 120 for the
// modifiers. Keys without a usage carry their zone here.
struct Declared {
    const char* name;
    int code;
    // A row needs a usage or a zone: with both 0, zoneOf() would compute 0 - 3 and wrap to 253.
    int zone;
    // Top left corner, then size, with y growing downwards: "Num +" at y 3.4 with h 2 ends at 5.4,
    // where "Num Enter" begins.
    double x, y, w, h;
};

// clang-format off
constexpr Declared kDeclared[] = {
    {"G1", 0, 180, -1.25, 2.4, 1, 1},
    {"G2", 0, 181, -1.25, 3.4, 1, 1},
    {"G3", 0, 182, -1.25, 4.4, 1, 1},
    {"G4", 0, 183, -1.25, 5.4, 1, 1},
    {"G5", 0, 184, -1.25, 6.4, 1, 1},
    {"Logo", 0, 210, -1.25, 0, 1, 0.8},
    {"Media1", 0, 158, 18.5, 1.1, 1, 1},
    {"Media2", 0, 155, 19.5, 1.1, 1, 1},
    {"Media3", 0, 157, 20.5, 1.1, 1, 1},
    {"Media4", 0, 156, 21.5, 1.1, 1, 1},
    {"Esc", 41, 0, 0, 1.1, 1, 1},
    {"F1", 58, 0, 2, 1.1, 1, 1},
    {"F2", 59, 0, 3, 1.1, 1, 1},
    {"F3", 60, 0, 4, 1.1, 1, 1},
    {"F4", 61, 0, 5, 1.1, 1, 1},
    {"F5", 62, 0, 6.5, 1.1, 1, 1},
    {"F6", 63, 0, 7.5, 1.1, 1, 1},
    {"F7", 64, 0, 8.5, 1.1, 1, 1},
    {"F8", 65, 0, 9.5, 1.1, 1, 1},
    {"F9", 66, 0, 11, 1.1, 1, 1},
    {"F10", 67, 0, 12, 1.1, 1, 1},
    {"F11", 68, 0, 13, 1.1, 1, 1},
    {"F12", 69, 0, 14, 1.1, 1, 1},
    {"PrtSc", 70, 0, 15.25, 1.1, 1, 1},
    {"ScrLk", 71, 0, 16.25, 1.1, 1, 1},
    {"Pause", 72, 0, 17.25, 1.1, 1, 1},
    {"` ~", 53, 0, 0, 2.4, 1, 1},
    {"1 !", 30, 0, 1, 2.4, 1, 1},
    {"2 @", 31, 0, 2, 2.4, 1, 1},
    {"3 #", 32, 0, 3, 2.4, 1, 1},
    {"4 $", 33, 0, 4, 2.4, 1, 1},
    {"5 %", 34, 0, 5, 2.4, 1, 1},
    {"6 ^", 35, 0, 6, 2.4, 1, 1},
    {"7 &", 36, 0, 7, 2.4, 1, 1},
    {"8 *", 37, 0, 8, 2.4, 1, 1},
    {"9 (", 38, 0, 9, 2.4, 1, 1},
    {"0 )", 39, 0, 10, 2.4, 1, 1},
    {"- _", 45, 0, 11, 2.4, 1, 1},
    {"= +", 46, 0, 12, 2.4, 1, 1},
    {"Backspace", 42, 0, 13, 2.4, 2, 1},
    {"Insert", 73, 0, 15.25, 2.4, 1, 1},
    {"Home", 74, 0, 16.25, 2.4, 1, 1},
    {"PgUp", 75, 0, 17.25, 2.4, 1, 1},
    {"Num Lock", 83, 0, 18.5, 2.4, 1, 1},
    {"Num /", 84, 0, 19.5, 2.4, 1, 1},
    {"Num *", 85, 0, 20.5, 2.4, 1, 1},
    {"Num -", 86, 0, 21.5, 2.4, 1, 1},
    {"Tab", 43, 0, 0, 3.4, 1.5, 1},
    {"Q", 20, 0, 1.5, 3.4, 1, 1},
    {"W", 26, 0, 2.5, 3.4, 1, 1},
    {"E", 8, 0, 3.5, 3.4, 1, 1},
    {"R", 21, 0, 4.5, 3.4, 1, 1},
    {"T", 23, 0, 5.5, 3.4, 1, 1},
    {"Y", 28, 0, 6.5, 3.4, 1, 1},
    {"U", 24, 0, 7.5, 3.4, 1, 1},
    {"I", 12, 0, 8.5, 3.4, 1, 1},
    {"O", 18, 0, 9.5, 3.4, 1, 1},
    {"P", 19, 0, 10.5, 3.4, 1, 1},
    {"[ {", 47, 0, 11.5, 3.4, 1, 1},
    {"] }", 48, 0, 12.5, 3.4, 1, 1},
    {"\\ |", 49, 0, 13.5, 3.4, 1.5, 1},
    {"Delete", 76, 0, 15.25, 3.4, 1, 1},
    {"End", 77, 0, 16.25, 3.4, 1, 1},
    {"PgDn", 78, 0, 17.25, 3.4, 1, 1},
    {"Num 7", 95, 0, 18.5, 3.4, 1, 1},
    {"Num 8", 96, 0, 19.5, 3.4, 1, 1},
    {"Num 9", 97, 0, 20.5, 3.4, 1, 1},
    {"Num +", 87, 0, 21.5, 3.4, 1, 2},
    {"Caps", 57, 0, 0, 4.4, 1.75, 1},
    {"A", 4, 0, 1.75, 4.4, 1, 1},
    {"S", 22, 0, 2.75, 4.4, 1, 1},
    {"D", 7, 0, 3.75, 4.4, 1, 1},
    {"F", 9, 0, 4.75, 4.4, 1, 1},
    {"G", 10, 0, 5.75, 4.4, 1, 1},
    {"H", 11, 0, 6.75, 4.4, 1, 1},
    {"J", 13, 0, 7.75, 4.4, 1, 1},
    {"K", 14, 0, 8.75, 4.4, 1, 1},
    {"L", 15, 0, 9.75, 4.4, 1, 1},
    {"; :", 51, 0, 10.75, 4.4, 1, 1},
    {"' \"", 52, 0, 11.75, 4.4, 1, 1},
    {"Enter", 40, 0, 12.75, 4.4, 2.25, 1},
    {"Num 4", 92, 0, 18.5, 4.4, 1, 1},
    {"Num 5", 93, 0, 19.5, 4.4, 1, 1},
    {"Num 6", 94, 0, 20.5, 4.4, 1, 1},
    {"Shift", 225, 0, 0, 5.4, 2.25, 1},
    {"Z", 29, 0, 2.25, 5.4, 1, 1},
    {"X", 27, 0, 3.25, 5.4, 1, 1},
    {"C", 6, 0, 4.25, 5.4, 1, 1},
    {"V", 25, 0, 5.25, 5.4, 1, 1},
    {"B", 5, 0, 6.25, 5.4, 1, 1},
    {"N", 17, 0, 7.25, 5.4, 1, 1},
    {"M", 16, 0, 8.25, 5.4, 1, 1},
    {", <", 54, 0, 9.25, 5.4, 1, 1},
    {". >", 55, 0, 10.25, 5.4, 1, 1},
    {"/ ?", 56, 0, 11.25, 5.4, 1, 1},
    {"Shift", 229, 0, 12.25, 5.4, 2.75, 1},
    {"↑", 82, 0, 16.25, 5.4, 1, 1},
    {"Num 1", 89, 0, 18.5, 5.4, 1, 1},
    {"Num 2", 90, 0, 19.5, 5.4, 1, 1},
    {"Num 3", 91, 0, 20.5, 5.4, 1, 1},
    {"Num Enter", 88, 0, 21.5, 5.4, 1, 2},
    {"Ctrl", 224, 0, 0, 6.4, 1.25, 1},
    {"Win", 227, 0, 1.25, 6.4, 1.25, 1},
    {"Alt", 226, 0, 2.5, 6.4, 1.25, 1},
    {"Space", 44, 0, 3.75, 6.4, 6.25, 1},
    {"Alt", 230, 0, 10, 6.4, 1.25, 1},
    {"Fn", 0, 111, 11.25, 6.4, 1.25, 1},
    {"Menu", 101, 0, 12.5, 6.4, 1.25, 1},
    {"Ctrl", 228, 0, 13.75, 6.4, 1.25, 1},
    {"←", 80, 0, 15.25, 6.4, 1, 1},
    {"↓", 81, 0, 16.25, 6.4, 1, 1},
    {"→", 79, 0, 17.25, 6.4, 1, 1},
    {"Num 0", 98, 0, 18.5, 6.4, 2, 1},
    {"Num .", 99, 0, 20.5, 6.4, 1, 1},
};
// clang-format on

uint8_t zoneOf(const Declared& d) {
    // A declared zone wins over the usage. Otherwise A (4) gives 1, Menu (101) gives 98 and the
    // left Ctrl (224) gives 104. Usage 231 would give 111, the zone Fn carries, so a row for it
    // would share Fn's light.
    if (d.zone != 0) return uint8_t(d.zone);
    return uint8_t(d.code <= 0xDF ? d.code - 3 : d.code - 120);
}

}  // namespace

// Built on the first call and kept, so the reference stays valid while the program runs. Rows must
// keep their place in the table: moving one moves its frame slot too.
const std::vector<Key>& layout() {
    static const std::vector<Key> keys = [] {
        std::vector<Key> out;
        double minX = std::numeric_limits<double>::infinity();
        // The smallest x has to be known before the first key is stored, hence a pass of its own.
        // It is -1.25 here, so the G keys land at 0 and Esc at 1.25.
        for (const Declared& d : kDeclared) minX = std::min(minX, d.x);
        for (const Declared& d : kDeclared) {
            out.push_back({d.name, d.code, zoneOf(d), d.x - minX, d.y, d.w, d.h});
        }
        return out;
    }();
    return keys;
}

const std::vector<uint8_t>& zones() {
    static const std::vector<uint8_t> z = [] {
        std::vector<uint8_t> out;
        for (const Key& k : layout()) out.push_back(k.zone);
        return out;
    }();
    return z;
}

// Finds the bounds of the frame map and of the keys, derives one scale per axis, then places each
// key. The two scales are independent, so a map with other proportions stretches the keys.
KeySlots keysIn(const KeySlots& frameMap, const std::vector<Key>& keys) {
    // Without this the bounds below would stay infinite and reach the arithmetic.
    if (frameMap.empty() || keys.empty()) return {};
    double left = std::numeric_limits<double>::infinity(), top = left;
    double right = -left, bottom = -left;
    for (const KeySlot& k : frameMap) {
        left = std::min(left, k.rect.x);
        top = std::min(top, k.rect.y);
        right = std::max(right, k.rect.x + k.rect.w);
        bottom = std::max(bottom, k.rect.y + k.rect.h);
    }
    // Width is measured from 0, not from the leftmost key, so the keys passed in are expected to
    // start at x = 0. For layout() the right edge is 21.5 + 1.25 + 1 = 23.75, and the rows run
    // from 1.1 to 7.4.
    double maxRight = 0;
    double rowTop = std::numeric_limits<double>::infinity(), rowBottom = -rowTop;
    for (const Key& k : keys) {
        maxRight = std::max(maxRight, k.x + k.w);
        // The logo row (y below 1) does not count for the vertical scale.
        if (k.y >= 1) {
            rowTop = std::min(rowTop, k.y);
            rowBottom = std::max(rowBottom, k.y + k.h);
        }
    }
    // A frame 475 wide gives 475 / 23.75 = 20 per key unit. When no key lies in the rows,
    // rowBottom stays below rowTop and sy becomes 0 instead of a quotient of infinities.
    const double sx = maxRight > 0 ? (right - left) / maxRight : 0;
    const double sy = rowBottom > rowTop ? (bottom - top) / (rowBottom - rowTop) : 0;
    // A gap of 0.08 key units between neighbours: 0.04 off each side.
    constexpr double margin = 0.04;
    KeySlots out;
    out.reserve(keys.size());
    for (size_t j = 0; j < keys.size(); ++j) {
        const Key& k = keys[j];
        Rect r;
        // With sx = 20, Esc at x = 1.25 starts at left + 25.8 and is 0.92 * 20 = 18.4 wide.
        r.x = (k.x + margin) * sx + left;
        r.w = (k.w - 2 * margin) * sx;
        if (k.y >= 1) {
            r.y = (k.y - rowTop + margin) * sy + top;
            r.h = (k.h - 2 * margin) * sy;
        } else {
            // The bar has a fixed height in frame units, whatever the scale. With top = 30 it runs
            // from 13 to 27, 3 short of the rows; with top = 10 it would start at -7 and is held
            // at 2.
            r.y = std::max(top - 17, 2.0);
            r.h = 14;
        }
        // The slot's number is the key's index in the list passed in, which ties it to the frame
        // slot.
        out.push_back({int64_t(j), k.name, k.code, r});
    }
    return out;
}

// Scaled once, from the K99 map as it is at the first call.
const KeySlots& keys() {
    static const KeySlots built = keysIn(KeyMap::k99(), layout());
    return built;
}

}  // namespace ovik::G813
