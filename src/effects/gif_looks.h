#pragma once

#include <functional>
#include <string>
#include <vector>

#include "effects/reactive_effect.h"
#include "effects/rgb.h"

namespace ovik {

// Procedural stand-ins for the animated clips: the same pictures computed
// from the key position and time, so they run on any board at full frame rate
// without decoding an image.

// A clip-like look's colour at (u, v), the key centre normalised so that the
// K99 key centres span 0..1 in both directions (keys of larger boards fall
// outside), at p, the look's time in periods (1 per period at speed 1,
// running backwards when the board is reversed). Runs per key per frame on
// every board's player thread at once, so it must keep no state.
using GifFn = std::function<Rgb(double u, double v, double p)>;

// An ambient look (through `amb`, so it honours speed, mirroring and time
// reversal) whose keys take the colour g gives them, with one period lasting
// `period` seconds at speed 1.
ReactiveEffect gif(std::string name, double period, GifFn g);

// The seven clip-like looks in display order: "霓虹脉冲", "跑马灯", "风车",
// "风车循环", "星云", "水面光斑", "四色斜纹". Built once.
const std::vector<ReactiveEffect>& ambientGif();

}  // namespace ovik
