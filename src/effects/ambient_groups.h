#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "boards/frame_link.h"
#include "boards/key_slot.h"
#include "effects/reactive_effect.h"
#include "effects/rgb.h"

namespace ovik {

// How browsers and pages organise the ambient catalogue: its sections, the
// names that older versions saved, and small previews.

// The browser's sections of the ambient catalogue, in order. A section may
// name an effect the catalogue does not hold (yet); pages skip such names.
// Built once.
const std::vector<ReactiveEffect::Group>& ambientGroups();

// Names saved by older versions -> the effect that replaced them. A page
// resuming a saved effect looks its name up here first. Built once.
const std::map<std::string, std::string, std::less<>>& renamed();

// The three colours of a vendor-style colour theme, in order.
struct FggTheme {
    std::string name;
    Rgb c1, c2, c3;
};
// The vendor-style colour themes, in their fixed order.
const std::vector<FggTheme>& fggThemes();
// The colour at x of a three-colour theme: 0 gives the first colour, 0.5 the
// second, 1 and above the third, linear in between.
Rgb fggThemeColor(const FggTheme& theme, double x);
// Sixteen colours spread evenly over the named theme; absent when no theme
// has exactly that name.
std::optional<std::vector<Rgb>> fggThemeStops(std::string_view name);

// Representative colours of an effect for a swatch: the theme's or the
// palette's colours for a palette family member, else the colour of the first
// key over 16 renders (none without keys).
std::vector<Rgb> sampleHues(const ReactiveEffect& effect, const KeySlots& keys);

// One thumbnail frame of the effect at `now` (seconds since 1970), with three
// simulated presses around the middle of the keys so that key-press effects
// show something. 384 black bytes without keys.
Frame demoFrame(const ReactiveEffect& effect, const KeySlots& keys, double now);

}  // namespace ovik
