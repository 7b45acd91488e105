#pragma once

#include <functional>
#include <string>
#include <vector>

#include "effects/ambient_list.h"
#include "effects/color_routines.h"
#include "effects/reactive_effect.h"
#include "effects/rgb.h"

namespace ovik {

// The shape looks: one scalar field over the keyboard per family (waves,
// rings, a turning beam, a blooming flower, a lake surface ...) that picks its
// colour from a palette. Every family is played in every palette of
// palettes(); the palette "彩虹" uses the family's own rainbow instead of its
// stops.

// A family's rainbow: (t, x, y) -> colour.
using ShapeRainbow = std::function<Rgb(double t, double x, double y)>;
// A family's palette colour: (stops, t, x, y) -> colour.
using ShapePaletteFn = std::function<Rgb(const Stops& stops, double t, double x, double y)>;

// One effect per palette, in palette order, named prefix + "·" + palette name.
// With box clear, t is the look's phase in seconds and (x, y) the key centre
// as 0..1 of the 655 x 240 canvas; with box set, t is the phase divided by the
// period and (x, y) the key centre normalised to the K99 key box. The stops
// are converted once here; the functions run per key per frame. A family
// whose rainbow is the hue of a field (hsv(hue(t, x, y), 1, 1)) may give the
// field as `hue`: without box its rainbow is then drawn by ambHue.
std::vector<ReactiveEffect> shape(const std::string& prefix, bool box, double period,
                                  ShapeRainbow orig, ShapePaletteFn pal, HueField hue = nullptr);

// The row scan field: the keys lit one row after another, each row slightly
// later towards its right end.
double rowScan(double x, double y);

// The shape families, each over every palette, family by family; the nine
// lake families (ambientShapesLakes) close the list. Built once.
const std::vector<ReactiveEffect>& ambientShapes();

}  // namespace ovik
