#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "keymap/km_config.h"
#include "keymap/km_macro_kind.h"

namespace ovik::KMMacro {

// One synthetic key event in the remapping's own vocabulary: a virtual key
// code, what happens to it, the flags in force and how long to wait first.
struct Ev {
    int64_t vk = 0;
    Kind kind = Kind::down;
    uint64_t flags = 0;
    int64_t waitMs = 0;

    bool operator==(const Ev&) const = default;
};

// Milliseconds between macro steps when a macro gives none.
inline constexpr int64_t defaultInterval = kmDefaultInterval;

// The flags a key carries by itself (the function-key and arrow bits).
uint64_t keyFlags(int64_t vk);

// Whether a key may be recorded into a macro: the spare trigger keys may not.
bool recordable(int64_t usage);

// Pressing or releasing one key with modifiers (ctrl, shift, alt, cmd pressed
// in that order and let go in reverse). `base` holds the device-independent
// modifier flags the user holds. An auto-repeat press is the key alone. A key
// the table lacks gives nothing.
std::vector<Ev> comboEvents(int64_t usage, const std::vector<std::string>& mods, uint64_t base,
                            bool down, bool repeat);

// One pass of a macro: steps spaced by `interval` ms (1 to 10000), plain keys
// pressed and released 8 ms apart, modifiers the steps leave held released
// at the end. At most the first 400 steps count.
std::vector<Ev> expand(const std::vector<KMStep>& steps, int64_t interval);

}  // namespace ovik::KMMacro
