#pragma once

#include <cstdint>
#include <vector>

#include "effects/reactive_effect.h"
#include "effects/rgb.h"

namespace ovik {

// The six on-board lighting modes of the Jiangwan keyboards, redrawn as
// closed-form functions of time and key position so that any board can show
// them. Nothing is remembered between frames: every key's colour is worked
// out afresh, so the looks run on every player thread at once without locks.
//
// Inputs: t is the look time in seconds (already scaled by speed and
// reversed); x and y are the key centre as 0..1 of the 655 x 240 key-map
// canvas (already mirrored), y growing towards the bottom rows.
namespace JiangwanCore {

// Width-to-height ratio of the canvas: x distances are multiplied by it so
// that both axes are measured in canvas heights.
inline constexpr double A = 655.0 / 240.0;

// Repeatable 0..1 from two integers (the 32-bit wrapping mix of keyHash).
double hash(int64_t a, int64_t b);
// HSV with the hue in turns; note the argument order (hue, value, saturation).
Rgb hue(double h, double v = 1, double s = 1);
// Smoothstep from edge a to edge b (a may lie above b: then it falls).
double sm(double a, double b, double x);
// Each channel limited to 0..1.
Rgb clip(const Rgb& c);
// a + k * b, channel by channel, unclamped.
Rgb add(const Rgb& a, double k, const Rgb& b);

// "潮起潮落": a water line rising and falling, waves on it, foam on the crest.
Rgb tide(double t, double x, double y);
// "移动窗格": three horizontal bands of coloured panes sliding in turn left
// and right.
Rgb panes(double t, double x, double y);
// "正弦曲线": a rainbow sine line flowing from left to right.
Rgb sine(double t, double x, double y);
// "斑斓镶嵌": each slot drifts through its own random hues, always lit.
Rgb mosaic(double t, int64_t slot);
// "百花争艳": five-petalled flowers opening one after another, then fading.
Rgb flowers(double t, double x, double y);
// "移形换影": a white square roaming the board with coloured after-images.
Rgb phantom(double t, double x, double y);

}  // namespace JiangwanCore

// The six looks as ambient effects, in the keyboard's own order; built once.
const std::vector<ReactiveEffect>& jiangwanEffects();

}  // namespace ovik
