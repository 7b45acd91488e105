#pragma once

#include <cstdint>
#include <optional>

#include "boards/frame_link.h"

namespace ovik {

struct Board;

// Settings a player reads on every step, kept while the settings generation
// stands. Player thread only.
struct StepSettings {
    uint64_t gen = ~uint64_t{0};  // the generation they were read at
    bool smooth = true;           // "lights.smooth"
    double idleMinutes = 0;       // KeyActivity::minutes of the board
    uint32_t osdColor = 0;        // "lights.osdColor"

    // Reads them again when the settings changed since; one atomic load
    // while nothing did.
    void refresh(const Board& board);
};

// The pictures a frozen player shows again instead of rendering: the base
// (ramped and with its background, before the look), the overlay, the bar
// heights. Player thread only.
struct FrozenPictures {
    std::optional<Frame> base;
    std::optional<Frame> overlay;
    std::optional<Bars> bars;

    void reset() {
        base.reset();
        overlay.reset();
        bars.reset();
    }
};

}  // namespace ovik
