#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "boards/frame_link.h"
#include "boards/key_slot.h"
#include "boards/side_bar.h"

namespace ovik {

// Colours a side bar from the key frame: each bar LED mixes the colours of
// the (up to four) keys nearest to it, weighted by closeness. The weights are
// worked out once, at construction; colours() then costs a few multiply-adds
// per LED, reads nothing but fields fixed at construction and runs on any
// thread without a lock.
class SideSampler {
  public:
    // (key slot, weight); the weights of one LED sum to 1, or the list is empty.
    using Weights = std::vector<std::pair<int64_t, double>>;

    // `bar` with the user's overrides already applied (SideBar::tuned), the
    // board's calibrated keys, and the board's settings prefix: with a prefix
    // the board's strip brightness scales the bar colours.
    SideSampler(SideBar bar, const KeySlots& keys, std::optional<std::string> prefix);

    const SideBar bar;
    const std::vector<Weights> w;  // one entry per bar LED
    const std::optional<std::string> prefix;

    // R, G, B per bar LED in LED order (3 x count bytes). Slots whose three
    // bytes lie outside the frame contribute nothing.
    Frame colors(std::span<const uint8_t> frame) const;
    // The same into a buffer the caller keeps, so a frame costs no allocation.
    void colors(std::span<const uint8_t> frame, Frame& out) const;
};

}  // namespace ovik
