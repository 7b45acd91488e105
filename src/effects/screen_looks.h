#pragma once

#include <string_view>
#include <vector>

#include "boards/key_slot.h"
#include "effects/reactive_effect.h"
#include "effects/rgb.h"
#include "effects/screen_frame.h"

namespace ovik {

// The screen looks: the keyboard as a small mirror of a region of the main
// display ("屏幕跟随"), a band of the region's column colours ("屏幕色带"), the
// region's main colour ("区域主色") or a painterly palette drawn from it
// ("莫奈配色"). All four share one renderer and the options of screenOpts();
// each board smooths each look's picture on its own.

// The four looks in the order of screenNames(); built once.
const std::vector<ReactiveEffect>& screenEffects();

// The region to sample, as fractions of the meter's picture (x, y from the
// top left, w, h), from the screen options of this thread's board.
Rect screenRect();

// The region `rect` of `frame` cut into a 32 x 18 grid with its main colour,
// eased towards from the grid stored under `key` at an earlier time (ease
// time `ease` seconds, at least 0.05), then stored under `key` for the next
// call. A frame without cells is returned as it is. No easing after a region
// change, a step back in time or a gap of 2 s or more.
ScreenFrame screenSample(const ScreenFrame& frame, const Rect& rect, double t, double ease,
                         std::string_view key);
// screenSample written into `out`, reusing its storage. Without `withMain`
// the main colour is neither worked out nor eased: out.main is left as it is
// and the one stored under `key` means nothing, so a key must always be
// sampled the same way.
void screenSampleInto(const ScreenFrame& frame, const Rect& rect, double t, double ease,
                      std::string_view key, ScreenFrame& out, bool withMain = true);

// The colour with its distance from its own luma scaled by k (1 keeps it),
// each channel limited to 0..1.
Rgb screenVivid(const Rgb& c, double k);

// The painterly colour of a main colour at key position (u, v), 0..1 across
// the board: the hue turned a little across it, saturation kept moderate, the
// value falling towards the bottom; near-greys become a soft grey and
// near-black stays black.
Rgb screenMonet(const Rgb& c, double u, double v);

}  // namespace ovik
