#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "boards/key_slot.h"
#include "effects/showcase/extra_core.h"

namespace ovik::ExtraCore {

// One glyph of the 5-pixel-high key font: rows top to bottom, '#' lit and
// '.' dark, every row as wide as the glyph.
struct Glyph {
    char32_t ch;
    std::array<std::string_view, 5> rows;
};

// The 48 glyphs: capital letters, digits, a heart and a few signs.
std::span<const Glyph> font();
// The glyph of a character, or null when the font has none.
const Glyph* glyphOf(char32_t ch);

// The text the option starts with.
inline constexpr std::string_view textDefault = "I <3 OVIK";

// A text as a strip of pixel columns, bit j set where row j (0 = top) is lit.
// "<3" and "❤" become the heart; the text is upper-cased, cut to its first
// 40 characters and trimmed ("?" when nothing is left); a character the font
// lacks shows as "?". Every glyph is followed by one blank column, the text
// by six more, so seven blank columns part the end from the repetition.
std::vector<int> columns(std::string_view text);

// The grid of the strip scrolled to time t: a 19-column window moving left by
// 5 columns a second, blending neighbouring columns by the fractional offset,
// in rows 1..5. Mode 1 paints in `colour`, any other mode in a rainbow that
// runs across the board and drifts with time.
Grid text(double t, const std::vector<int>& strip, int mode, const Rgb& colour);

// The scrolling-text look's colour of a key at effect time t, from the text,
// colour mode and colour options of the board this thread renders for. The
// strip is rebuilt only when the text changes and the grid once per time,
// both kept per thread.
Rgb scrollTextAt(double t, const KeySlot& key);

}  // namespace ovik::ExtraCore
