#pragma once

#include <string>
#include <vector>

namespace ovik {

// A named list of colours ("#RRGGBB"); every palette family of the ambient
// catalogue is repeated over the shared palettes.
struct Palette {
    std::string name;
    std::vector<std::string> hexes;
};

// The shared palettes, in their fixed order (the index is the palette's
// position in browsers and in effect names). Built once, never changed.
const std::vector<Palette>& palettes();

}  // namespace ovik
