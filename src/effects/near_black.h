#pragma once

#include <cstdint>

#include "boards/frame_link.h"

namespace ovik {

// Keys lit so faintly that a keyboard would show a dim, off-colour glow
// instead of darkness: such slots are sent as fully off.
struct NearBlack {
    // A slot whose three bytes are all at most this counts as black.
    static constexpr uint8_t limit = 4;

    // Sets every such slot triple of the frame to 0, in place. Only whole
    // triples are looked at; a frame shorter than one slot stays as it is.
    static void clean(Frame& frame);
};

}  // namespace ovik
