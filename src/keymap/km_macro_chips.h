#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "keymap/km_config.h"

namespace ovik {

// How a macro's steps read to the user: a combination recorded as separate
// modifier presses and releases shows as one chip ("⊞ Win + C").
namespace KMMacro {

struct Chip {
    std::string title;
    size_t lower = 0;  // first step of the chip
    size_t upper = 0;  // one past its last step

    bool operator==(const Chip&) const = default;
};

// The display grouping of a step list; consecutive ranges covering every step.
std::vector<Chip> chips(const std::vector<KMStep>& steps);
// Key names as chips show them (a few keys carry a symbol: "↵ Return").
std::string keyName(int64_t usage);
// "Ctrl", "⇧ Shift", "Alt", "⊞ Win"; any other text unchanged.
std::string modName(const std::string& name);
// The modifier name of 0xE0..0xE7 (left and right alike); none otherwise.
std::optional<std::string> modOf(int64_t usage);

}  // namespace KMMacro

}  // namespace ovik
