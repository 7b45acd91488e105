#pragma once

#include <vector>

#include "effects/reactive_effect.h"
#include "effects/showcase/trans_frame.h"

namespace ovik {

namespace TransFx {

// The scenes of the looping showcase effects: (phase in seconds 0 up to the
// effect's period, key, box) -> unclamped colour. Pure functions.

// Star field, hyperspace streaks, a flash, a rainbow tunnel, stars again (11 s).
Rgb warp(double t, const K& k, const G& g);
// Four palettes of 3 s, each replaced by the next through its own wipe (12 s).
Rgb wipes(double t, const K& k, const G& g);
// Sparks charging a shaking ball, four bolts, a shock ring and embers (10 s).
Rgb thunder(double t, const K& k, const G& g);
// Sunset, ocean and chequerboard pictures turned into each other pixel-wise (12 s).
Rgb pixel(double t, const K& k, const G& g);
// Code rain decoded into a rainbow picture and eaten again (11 s).
Rgb matrix(double t, const K& k, const G& g);
// Night sky, meteors, sunrise, a sun with turning rays, night again (12 s).
Rgb dawn(double t, const K& k, const G& g);

// Heart scenes (their keys carry heart coordinates).
// Woven light, outline, filling, beat, ring and sparkles (20 s).
Rgb weaveHeart(double t, const K& k, const G& g);
// Helix, outline with highlights, spiral ring, sweep writing a figure (24 s).
Rgb orbitHearts(double t, const K& k, const G& g);

// Curtains, wipes, columns, rings and waves of aurora colours (22 s).
Rgb auroraCurtain(double t, const K& k, const G& g);
// Twinkles, pulses, an opening bloom, spoked rings, wandering rings, sparks (18 s).
Rgb bloomFirework(double t, const K& k, const G& g);
// Ripples, spirals, beams, diamonds, wobbling rings and columns (24 s).
Rgb stellarRipple(double t, const K& k, const G& g);

// The four three-stop palettes "四季换装" cycles through.
const std::vector<std::vector<Rgb>>& seasons();
// 1 when the key's code is one of the keys that form the figure of "双心流转".
double loveText(const K& k);

}  // namespace TransFx

// The eleven looping showcase effects, in catalogue order; built once.
const std::vector<ReactiveEffect>& transEffects();

}  // namespace ovik
