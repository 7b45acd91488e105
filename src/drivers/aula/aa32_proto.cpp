/*
 * Builds and checks fixed-length colour reports. spanOf() maps a packet number to a run of LEDs,
 * key packets first and the strip's after them, and colourPacket() fills one report from that run.
 * allowed() judges a finished report by its bytes alone.
 */
#include "drivers/aula/aa32_proto.h"

#include <algorithm>

namespace ovik::AA32 {

Span spanOf(size_t u, size_t keyPackets) {
    if (u < keyPackets) return Span{perPacket, int(u * perPacket)};
    const size_t s = u - keyPackets;
    // The inner min stops the unsigned subtraction from wrapping: past the strip's end the count
    // becomes 0.
    return Span{std::min(stripCount - std::min(stripCount, s * perPacket), perPacket),
                stripBase + int(s * perPacket)};
}

Packet colourPacket(size_t u, size_t keyPackets, std::span<const uint8_t> colours, uint8_t amp,
                    bool last) {
    Packet p{};
    const Span sp = spanOf(u, keyPackets);
    const uint16_t offset = uint16_t(u * offsetStep);
    p[0] = head;
    p[1] = colourCmd;
    p[countAt] = uint8_t(sp.count * entrySize);
    p[offsetLoAt] = uint8_t(offset & 0xFF);
    p[offsetHiAt] = uint8_t(offset >> 8);
    p[ampAt] = amp;
    p[lastAt] = last ? 1 : 0;
    p[7] = 0;
    for (size_t k = 0; k < sp.count; ++k) {
        const size_t from = u * colourBytes + 3 * k;
        uint8_t* e = &p[entriesAt + entrySize * k];
        e[0] = uint8_t(sp.firstLed + int(k));
        // Where the colours run out, the entry keeps its LED number and stays black.
        if (from + 2 < colours.size()) {
            e[1] = colours[from];
            e[2] = colours[from + 1];
            e[3] = colours[from + 2];
        }
    }
    return p;
}

bool allowed(std::span<const uint8_t> r) {
    if (r.size() != len || r[0] != head) return false;
    if (r[1] == infoCmd) return std::equal(info.begin(), info.end(), r.begin());
    if (r[1] != colourCmd) return false;
    // The count byte holds bytes, not entries, so it must divide evenly. A packet built past the
    // strip's end has none and is refused here.
    const size_t n = r[countAt] / entrySize;
    if (r[countAt] % entrySize != 0 || n < 1 || n > perPacket) return false;
    if (r[lastAt] > 1 || r[7] != 0) return false;
    const auto rest = r.subspan(entriesAt + entrySize * n);
    return std::all_of(rest.begin(), rest.end(), [](uint8_t b) { return b == 0; });
}

}  // namespace ovik::AA32
