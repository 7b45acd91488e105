#pragma once

#include <string>
#include <vector>

#include "effects/ambient_list.h"

namespace ovik {

// Palette looks that repaint the keys in patches: the loop wipes, whose
// fronts run around a loop over the board and leave the next palette colour
// behind, and the patchwork, a fixed random palette colour per key. The ring
// (a turning colour wheel) is ringColour in ambient_list.h. Each is an
// ambient colour function for `amb`; the palette is converted once, when the
// look is built.

// A loop wipe with `heads` fronts running round the loop per unit of phase;
// a `lag` above 0 holds back keys far from the central bar, so the fronts
// bend into layers. The names use 1 head ("环绕擦除·"), 3 ("环绕彩擦·") and
// 2 with lag 1.6 ("环绕层擦·").
AmbientFn loopWipeColour(const std::vector<std::string>& hexes, int heads, double lag);

// Every key in a palette colour fixed by its slot; the palette "彩虹" takes
// one of eight rainbow hues instead.
AmbientFn patchworkColour(const std::string& paletteName, const std::vector<std::string>& hexes);

}  // namespace ovik
