#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "effects/rgb.h"
#include "effects/showcase/trans_frame.h"
#include "effects/showcase/trend_frame.h"

namespace ovik::TrendFx {

// The trend scenes. t is the loop phase in seconds (0 up to the period the
// effect loops at, given with each scene), x and y a point in key units, g the
// layout box. Results are unclamped; the frame builder limits every channel.
// Frame scenes do their per-frame work once and return a point function of
// (x, y) (a small value type, so a frame allocates nothing).

// ---- colour fields, sunset, tunnel, balls ----

// Three blobs of colour (grey-rose, lavender, misty blue) drifting slowly and
// blended in Oklab; the field stays dim. Loops at 40 s.
struct LofiField {
    std::array<double, 3> bx{}, by{};
    double s = 1;
    Rgb operator()(double x, double y) const;
};
LofiField lofiFrame(double t, const TransFx::G& g);

// Three watercolour patches (rose, apricot, violet) under a slow warp, mixed
// in Oklab with their chroma kept. Loops at 16 s.
struct WatercolorField {
    std::array<double, 3> bx{}, by{};
    double s = 1;
    double tau = 0;
    Rgb operator()(double x, double y) const;
};
WatercolorField watercolorFrame(double t, const TransFx::G& g);

// A striped sun setting into a purple sky over a grid of lines rolling
// towards the viewer. Loops at 8 s.
Rgb synthwave(double t, double x, double y, const TransFx::G& g);
// The same scene for one frame. Below the horizon the grid depends on the
// height alone, and the supersampled key loop asks each height three times
// over (once per column of samples), so the field remembers the ground
// colour of the last three heights it was asked. One field per frame and
// thread: the memory is not shared.
struct SynthwaveField {
    double t = 0;
    TransFx::G g;
    Rgb operator()(double x, double y) const;

  private:
    mutable std::array<double, 3> ys_{-1e300, -1e300, -1e300};
    mutable std::array<Rgb, 3> ground_{};
    mutable std::size_t next_ = 0;
};
SynthwaveField synthwaveFrame(double t, const TransFx::G& g);

// Soft rounded-square rings travelling outward from a dark centre, cyan to
// magenta. Loops at 10 s.
Rgb tunnel(double t, double x, double y, const TransFx::G& g);

// Two balls bouncing along the bottom edge, squashed and glowing at every
// landing, lighting the floor beneath. Loops at 12 s.
struct BallsField {
    TransFx::G g;
    std::array<double, 2> bx{}, by{}, sx{}, sy{}, glow{};
    Rgb operator()(double x, double y) const;
};
BallsField ballsFrame(double t, const TransFx::G& g);

// ---- snow, orbs, police lights ----

// Flakes falling through a night sky onto a pile that grows from the bottom
// edge and melts away again. Loops at 14 s.
struct SnowField {
    TransFx::G g;
    double depth = 0, melt = 0, fall = 0;
    int n = 0;
    // Flake centres: inline for every real keyboard, spilling over to the heap
    // only for a layout wider than kInline flakes.
    static constexpr int kInline = 64;
    std::array<double, kInline> sxIn{}, syIn{};
    std::vector<double> sxOut, syOut;
    double sx(int i) const { return n <= kInline ? sxIn[i] : sxOut[i]; }
    double sy(int i) const { return n <= kInline ? syIn[i] : syOut[i]; }
    Rgb operator()(double x, double y) const;
};
SnowField snowFrame(double t, const TransFx::G& g);

// Three glowing orbs with long fading tails; overlapping light adds up.
// Loops at 12 s.
struct OrbsField {
    static constexpr int kTrail = 18;  // samples per orb, the head first
    std::array<double, 3 * kTrail> X{}, Y{}, weight{}, radius{};
    Rgb operator()(double x, double y) const;
};
OrbsField orbsFrame(double t, const TransFx::G& g);

// Red and blue flashes on the two halves, then two sweeping beams. Loops at
// 8 s.
Rgb police(double t, double x, double y, const TransFx::G& g);

// ---- flames, flame eye, radial spectrum ----

// A palette of fire from black to white.
struct FirePal {
    std::string name;
    std::vector<Rgb> stops;
};
// The flame palettes in order: "蓝焰", "紫焰", "绿焰".
const std::vector<FirePal>& firePals();
// Tongues of fire rising from the bottom edge in the given palette. Loops at
// 12 s.
Rgb flame(double t, double x, double y, const TransFx::G& g, std::span<const Rgb> stops);

// A flame-coloured eye whose slit pupil widens with the bass; it glances
// left, then right. Loops at 8 s.
Rgb eye(double t, double x, double y, const TransFx::G& g, const Aud& aud);

// Eight rays turning around a pulsing centre, each as long as two adjacent
// spectrum bands are loud. Loops at 16 s.
Rgb rays(double t, double x, double y, const TransFx::G& g, const Aud& aud);

// The scene tables (built once).
const std::array<Lab, 3>& lofiLabs();
const std::array<Lab, 3>& wcLabs();
const std::array<Rgb, 3>& sunRamp();
const std::array<Rgb, 2>& ballCols();
const std::array<Rgb, 3>& orbCols();
const std::array<Rgb, 5>& eyeRamp();

}  // namespace ovik::TrendFx
