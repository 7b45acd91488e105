#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "boards/key_slot.h"
#include "effects/rgb.h"

namespace ovik {

// Small stateless colour and geometry routines that renderers call per key
// per frame, so the per-key ones (hsv, lineGrad, hgrad, loopPos, hash01) do
// arithmetic only and never allocate. All may run on any thread at once.

// Hue in turns (0 red, 1/3 green, 2/3 blue; any real number names the hue of
// its fractional part), saturation and value 0..1.
struct Hsv {
    double h = 0, s = 0, v = 0;
    bool operator==(const Hsv&) const = default;
};

// A gradient's colours in order.
using Stops = std::vector<Hsv>;

// HSV to RGB by the six-sector rule. Saturation and value are limited to
// 0..1 (not-a-number counts as 0); a hue that is not finite counts as 0.
Rgb hsv(double h, double s, double v);

// RGB to HSV: a grey has hue 0, black has saturation 0.
Hsv toHsv(const Rgb& c);

// A colour text: "#" and blanks trimmed from both ends, the rest one signed
// base-16 integer that fits 64 bits, of which the low 24 bits are red, green
// and blue. No short forms: "F00" is 0x000F00. Absent when it does not read.
std::optional<Rgb> parseHex(std::string_view text);

// "#RRGGBB" of the channels times 255, each rounded half away from zero.
std::string hexText(const Rgb& c);

// Stops of literal palette colours ("#RRGGBB"): the first character dropped,
// the rest read as base 16 (black when it does not read). Greys keep hue 0.
Stops hsvStops(const std::vector<std::string>& hexes);

// Open gradient through at least two stops spread evenly over 0..1; x is
// limited to 0..1 (not-a-number counts as 0). Hue moves the short way round.
Rgb lineGrad(std::span<const Hsv> stops, double x);

// Looping gradient through at least one stop, the last blending back into
// the first; t wraps at 1 (a t that is not finite counts as 0).
Rgb hgrad(std::span<const Hsv> stops, double t);

// Position 0..1 clockwise along the ring around the keyboard on which the
// key centre (x, y), normalised to the layout, lies; 0 is the top-left corner.
double loopPos(double x, double y);

// A repeatable pseudo-random 0..1 for a position; positions that agree in
// their first three decimals (truncated) share it.
double hash01(double x, double y);

// The keys grouped into keyboard rows around the F1, 1, Q, A and Z rows, top
// first; a key within half a key height of two row centres is in both rows.
std::vector<KeySlots> keyRows(const KeySlots& keys);

}  // namespace ovik
