#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "effects/color_routines.h"
#include "effects/reactive_effect.h"

namespace ovik {

// The lake families of the shape looks: the keyboard seen as water from
// above. The whole board shows one colour at a time, stepping through the
// palette (or one colour the user picks, "lights.lake.cmode" = "1"), and each
// key takes its own brightness from the family's water model (lakeColor).

// One lake family: its name prefix and the water model it draws.
struct LakeFamily {
    const char* prefix;
    int64_t mode;
};

// The nine lake families in catalogue order.
const std::array<LakeFamily, 9>& lakeFamilies();

// The colours the lakes step through for the palette "彩虹": a lake's own
// rainbow, softer than the palette's.
const Stops& lakeStops();

// The lake families, each over every palette, family by family; the end of
// ambientShapes(). Built once.
const std::vector<ReactiveEffect>& ambientShapesLakes();

}  // namespace ovik
