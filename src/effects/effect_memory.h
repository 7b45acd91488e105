#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "boards/frame_link.h"

namespace ovik {

// What the key-press effects with memory carry from one frame to the next.
//
// The memory belongs to the rendering context, never to the process: each
// thread keeps its own, and within a thread one per board it renders for
// (RenderContext::board()). A board's player thread therefore has a memory of
// its own, and a preview or export rendering on another thread can neither
// see nor disturb it. Everything here is confined to its thread, so nothing
// is locked.

// A press that left paint behind: key centre, hue and press time.
struct PaintBlob {
    double x = 0, y = 0, hue = 0, t = 0;
    bool operator==(const PaintBlob&) const = default;
};

// The memory of one effect that accumulates presses.
struct FxMemory {
    // Press time of the newest press already taken in; only grows.
    double seen = 0;
    // Effect time of the previous frame; 0 before the first.
    double last = 0;
    // Press time of the press whose colour is the current base, and that hue
    // (none until a first flood has covered the board).
    double baseT = 0;
    std::optional<double> base;
    // Heat per LED slot; 0 is no heat (values below 0.01 are dropped to 0).
    std::array<double, kFrameSlots> heat{};
    // Paint blobs, oldest first.
    std::vector<PaintBlob> blobs;

    FxMemory();
};

// The afterglow's picture of the previous frame: its time and its light per
// byte (0..255, kept unrounded).
struct GlowMemory {
    bool valid = false;
    double t = 0;
    std::array<double, kFrameBytes> f{};
};

// The combo counter's run: press time of the newest counted press and the
// length of the run.
struct ComboMemory {
    double last = 0;
    int64_t n = 0;
};

// The memories of one rendering context.
struct EffectMemory {
    FxMemory heat;             // "打字热力图"
    FxMemory paint;            // "涂鸦"
    FxMemory flood;            // "染色"
    FxMemory rainbowFlood;     // "彩虹染色"
    GlowMemory fireworksGlow;  // "烟花"
    ComboMemory combo;         // "连击"

    // The memory of the context the calling thread renders in, created on
    // first use (the only allocation, once per thread and board).
    static EffectMemory& here();
    // Forgets every memory of the calling thread (all boards it rendered
    // for): the effects start again as if never played there.
    static void reset();
    // Whether the calling thread renders for a board, as a player thread
    // does. The combo count and the fireworks' afterglow only run there;
    // elsewhere (previews, exports) those effects draw from the presses
    // alone.
    static bool onBoardThread();
};

}  // namespace ovik
