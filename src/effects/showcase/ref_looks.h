#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "effects/rgb.h"

namespace ovik::RefCore {

// The computed reference looks: four-colour diagonal stripes whose colours
// breathe, a sunset gradient band and a flame rising from the bottom of the
// board. Each is a pure function of the scaled effect time and the key's grid
// cell (ref_core.h). Tables are built once and never change.

// How one stripe colour breathes: brightness base + amplitude * cos(2 pi (t -
// phase) / period), limited to 0..1.
struct Breath {
    double base, amplitude, period, phase;
};

struct StripeSet {
    std::string name;
    std::vector<std::string> hexes;  // "#RRGGBB", four of them
};

struct FireSet {
    std::string name;
    std::vector<Rgb> stops;  // cold (outer) end first, hot (inner) end last
};

const std::array<Rgb, 4>& stripeRef();
const std::array<Breath, 4>& stripeBreath();
const std::vector<StripeSet>& stripeSets();
const std::array<Rgb, 14>& sunsetStops();
const std::vector<FireSet>& fireSets();

// A colour text to a colour: the first character (whatever it is) is
// dropped and the rest read as one signed hexadecimal integer whose low 24
// bits are red, green, blue; black when nothing follows or it does not read.
Rgb hex(std::string_view text);
// Two integers to 0..1 (32-bit multiply-xorshift hash of their low bits).
double hash(int64_t a, int64_t b);
// Each channel limited to 0..1.
Rgb clip(const Rgb& c);
// a + (b - a) * w per channel, unclamped.
Rgb lerp(const Rgb& a, const Rgb& b, double w);

// The stripe colour at time t and grid position (x column, y row): diagonal
// bands of the four palette colours advancing 0.612 bands a second, each
// showing its colour for 65 % of its width and blending into the next over
// the rest; every colour breathes on its own beat (stripeBreath).
Rgb stripes(const std::array<Rgb, 4>& palette, double t, double x, double y);
// The sunset colour: dark red on the top rows to yellow on the bottom row
// (sunsetStops), with a wave of +-0.76 rows rolling towards lower columns
// (one 20-column wave every 24 s).
Rgb sunset(double t, double x, double y);
// The flame colour of a key at (nx, ny) of the board with LED slot `slot`:
// a flickering flame front over the bottom of the board, hottest stop inside,
// coldest above; each key flickers by +-5 % at its own rate.
Rgb fire(const std::vector<Rgb>& stops, double t, double nx, double ny, int64_t slot);

}  // namespace ovik::RefCore

namespace ovik {

// Exactly four colours from a list of colour texts: entry (i * count) / 4 for
// i = 0..3 (so 6 texts give entries 0, 1, 3, 4 and 2 give 0, 0, 1, 1); four
// times black for an empty list.
std::array<Rgb, 4> four(const std::vector<std::string>& hexes);

}  // namespace ovik
