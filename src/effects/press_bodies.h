#pragma once

#include <optional>
#include <span>

#include "boards/frame_link.h"
#include "boards/key_slot.h"
#include "boards/press.h"

namespace ovik {

// The drawing half of the three key-press effects whose render functions
// first consult a memory or pair up presses: the effect's render function
// prepares the inputs, then calls one of these. Each builds its frame with
// ReactiveEffect::pack, keeps no state, allocates nothing but the frame, and
// may run on any thread.

// "烟花" before its afterglow: a ring bursts out of every pressed key for
// 1.1 s while some keys near it sparkle.
Frame fireworksFrame(double t, std::span<const Press> presses, double s, const KeySlots& keys);

// "彩虹染色": every spreading press sends out a front at 520 units per age
// unit; keys behind it take the press's hue, which keeps turning for 0.9 age
// units after the front passed. `base` is the hue of the last completed
// front (none before the first); `spreading` the presses newer than it,
// oldest first.
Frame rainbowDyeFrame(double t, std::optional<double> base, std::span<const Press> spreading,
                      double s, const KeySlots& keys);

// Two presses a line of light joins: `a` the older, `b` the newer.
struct PressPair {
    Press a;
    Press b;
};

// "连线": for each pair, light flowing from a to b within the first sixth of
// an age unit after b, fading from b's press time.
Frame linksFrame(double t, std::span<const PressPair> pairs, double s, const KeySlots& keys);

}  // namespace ovik
