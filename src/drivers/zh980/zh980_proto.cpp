/*
 * Holds the key map, loaded once, and the byte layout of the exchange: it packs a frame's RGB
 * triples into indexed four-byte entries and reads the marks in an answer.
 */
#include "drivers/zh980/zh980_proto.h"

#include <algorithm>

#include "boards/unit_key_map.h"

namespace ovik::Zh980Sonix {

const KeySlots& keys() {
    static const KeySlots k = UnitKeyMap::load("zuohe_zh980_sonix_map").keys;
    return k;
}

std::vector<uint8_t> buffer(std::span<const uint8_t> frame) {
    std::vector<uint8_t> b(512, 0);
    for (size_t k = 1; k < 128; ++k) {
        b[4 * k] = uint8_t(k);
        // Slot 1 takes frame bytes 3 to 5 into bytes 5 to 7; a slot the frame doesn't fully cover
        // stays black under its index.
        if (frame.size() >= 3 * k + 3) std::copy_n(frame.begin() + 3 * k, 3, b.begin() + 4 * k + 1);
    }
    return b;
}

bool ready(std::span<const uint8_t> r) {
    return r[3] == 0x01 || r[4] == 0x01;
}

bool failed(std::span<const uint8_t> r) {
    return r[3] == 0xFF || r[4] == 0xFF;
}

}  // namespace ovik::Zh980Sonix
