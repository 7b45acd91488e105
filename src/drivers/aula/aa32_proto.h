#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "drivers/aula/aa32_table.h"

// Pure functions of the AULA-chip wired protocol: colour packets and the
// command whitelist.
namespace ovik::AA32 {

using Packet = std::array<uint8_t, len>;

// Which LEDs packet u carries: key packet u (below `keyPackets`) has 14 LEDs
// numbered u x 14 + k; strip packet s = u - keyPackets has min(52 - 14 s, 14)
// LEDs numbered 128 + 14 s + k.
struct Span {
    size_t count = 0;
    int firstLed = 0;
};
Span spanOf(size_t u, size_t keyPackets);

// Colour packet u: entry k is LED firstLed + k with the colour at
// colours[u x 42 + 3k]. `colours` must cover the packet's 42 bytes.
Packet colourPacket(size_t u, size_t keyPackets, std::span<const uint8_t> colours, uint8_t amp,
                    bool last);

// The reports the keyboard may be sent: colour packets of 1 to 14 entries
// with nothing after them and a 0/1 last flag, and the information query.
bool allowed(std::span<const uint8_t> report);

}  // namespace ovik::AA32
