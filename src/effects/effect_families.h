#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ovik {

// Effect families: the colour variants of one ambient look share a family
// word, and each is named family word + "·" (U+00B7) + variant word, e.g.
// "旋转·极光" is the colour wheel in the palette 极光. Browsers, palette
// controls, lighting commands, shows and presets relate variants through it.

struct FamilyEntry {
    std::string prefix;  // the family word
    std::string title;   // its display title (may equal the prefix)
};

// The known families in their fixed order, built once.
const std::vector<FamilyEntry>& families();

struct Family {
    std::string prefix;
    std::string title;
    std::string palette;  // everything after the first "·"

    bool operator==(const Family&) const = default;
};

// The family of an effect name: the text before its first "·" must be a
// known family word exactly; the rest, whatever it is, is the palette part.
// Absent for a name without "·" or with an unknown family word. Pure; any
// thread.
std::optional<Family> family(std::string_view name);

}  // namespace ovik
