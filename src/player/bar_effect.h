#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "boards/frame_link.h"
#include "boards/key_slot.h"
#include "boards/press.h"

namespace ovik {

// An effect of 18 vertical bars across the keyboard, each 0 to 6 high. The
// player hands the heights to a link with a bar mode, or draws them on the
// keys as a rainbow bar graph. Bar effects keep no state: the levels are a
// function of the effect time, the presses and the speed alone.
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

    // A still picture of the effect for its thumbnail: the middle key of the
    // list held since t = 1.1, the heights at t = 1.3 drawn on the keys. Black
    // without keys.
    Frame demo(const KeySlots& keys) const;

    // The catalogue: the music spectrum first, then seven procedural effects
    // and three driven by key presses. Built once.
    static const std::vector<BarEffect>& all();
    // The music entry, the first of all().
    static const BarEffect& musicBar();

    // The column (0..17) of a horizontal position in key-map units (0..655).
    static int col(double x);
    // A repeatable pseudo-random value in [0, 1) for the pair (a, b).
    static double rnd(int64_t a, int64_t b);
    // The 18 levels f(0) .. f(17), each limited to 0..1.
    static std::vector<double> cols(const std::function<double(int)>& f);
    // The heights drawn on the keys: a key lights when its row (0 at the
    // bottom, 5 at the top) is below its column's height, in the column's hue.
    static Frame preview(const Bars& heights, const KeySlots& keys);
};

}  // namespace ovik
