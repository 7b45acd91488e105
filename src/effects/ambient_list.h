#pragma once

#include <functional>
#include <string>
#include <vector>

#include "boards/key_slot.h"
#include "boards/side_bar.h"
#include "effects/reactive_effect.h"
#include "effects/rgb.h"

namespace ovik {

// The pieces many ambient looks are built from. An ambient look is a per-key
// colour function of (phase, key, x, y); `amb` turns it into an effect that
// honours speed, mirroring and time reversal. The ambient catalogue itself is
// ReactiveEffect::ambientAll().

// One key's colour in an ambient look. x and y are the key centre as 0..1 of
// the 655 x 240 canvas, already mirrored; phase is the look's time, already
// scaled by speed and reversed. Runs per key per frame on every board's player
// thread at once, so it must keep no state.
using AmbientFn = std::function<Rgb(double phase, const KeySlot& key, double x, double y)>;

// An ambient effect (`ambient` set, `music` and `screen` clear) of the given
// name and colour function. Its renderT plays it under a transform; its render
// plays it unmirrored and forwards in time, ignoring presses and held keys.
ReactiveEffect amb(std::string name, AmbientFn colour);

// A field over the keys, (phase, x, y) -> hue in turns; phase, x and y as an
// AmbientFn gets them. It must keep no state.
using HueField = double (*)(double phase, double x, double y);

// The ambient effect amb(name, colour) gives for the colour hsv(field, 1, 1),
// drawn over the frame in one loop with no call per key but the field's.
ReactiveEffect ambHue(std::string name, HueField field);

// The phase `amb` hands its colour function: t modulo 100000 (the remainder
// keeps the sign of t), times the speed, negated when reversed.
double ambientPhase(double t, double speed, bool reverse);

// Two colours flowing across the board in opposite directions. `floor` sets
// how bright the mixed background between the waves is (0 leaves it dark).
AmbientFn duoColour(const Rgb& c1, const Rgb& c2, double floor);
ReactiveEffect duo(std::string name, const Rgb& c1, const Rgb& c2, double floor);

// The colours ("#RRGGBB") flowing round the rectangular loops of the board.
AmbientFn loopFlowColour(const std::vector<std::string>& hexes);
ReactiveEffect loopFlow(std::string name, const std::vector<std::string>& hexes);

// A colour wheel of the colours ("#RRGGBB") turning around the look's movable
// centre (the centre stored for Centers::key of the name, else for "旋转");
// a twist other than 0 bends the spokes into a spiral. Colours are converted
// once, when the look is built.
AmbientFn ringColour(const std::string& name, const std::vector<std::string>& hexes, double twist);
ReactiveEffect ring(std::string name, const std::vector<std::string>& hexes, double twist);

// A position given as 0..1 of the canvas, renormalised so that the K99 key
// centres span exactly 0..1 whatever the board (ReactiveEffect::keyBox()).
Point inKeyBox(double x, double y);

}  // namespace ovik
