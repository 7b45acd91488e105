#pragma once

#include <functional>
#include <string>
#include <vector>

#include "boards/frame_link.h"
#include "boards/key_slot.h"
#include "boards/press.h"

namespace ovik {

// An effect of 18 vertical bars across the keyboard, each 0 to 6 high. The
// player hands the heights to a link with a bar mode, or draws them on the
// keys as a rainbow bar graph. The catalogue of bar effects comes with the
// bar effect work.
struct BarEffect {
    static constexpr int kColumns = 18;
    static constexpr int kMaxHeight = 6;

    // (effect time, presses on the effect time line, speed) -> one level per
    // column, each 0 to 1.
    using RenderFn =
        std::function<std::vector<double>(double t, const Presses& presses, double speed)>;

    std::string name;
    bool music = false;  // follows the audio meter
    RenderFn render;

    // The levels at effect time t as heights: 6 x level, rounded (halves away
    // from 0) and limited to 0..6.
    Bars heights(double t, const Presses& presses, double speed) const;

    // The column (0..17) of a horizontal position in key-map units (0..655).
    static int col(double x);
    // The heights drawn on the keys: a key lights when its row (0 at the
    // bottom, 5 at the top) is below its column's height, in the column's hue.
    static Frame preview(const Bars& heights, const KeySlots& keys);
};

}  // namespace ovik
