#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "boards/side_bar.h"
#include "effects/reactive_effect.h"
#include "effects/rgb.h"

namespace ovik {

// "心动告白", "心电告白", "心愿汇聚", "双心相印", "霓虹之心", in that order: looping
// ambient animations of a heart on the keyboard. Built once.
const std::vector<ReactiveEffect>& loveEffects();

// The heart animations. Every scene is a pure function of the effect time and
// one key; nothing is kept between frames. Heart coordinates (X, Y) are those
// of heartXY (heart_looks.h): the unit heart has its tip near (0, -1) and its
// notch near (0, 0.2), Y growing upwards.
namespace LoveFx {

// One key as a scene sees it, flips already applied.
struct P {
    double X = 99, Y = 99;  // heart coordinates; 99 for a key outside every figure
    double x = 0, y = 0;    // board position 0..1 of the 655 x 240 canvas
    int64_t slot = 0;       // LED slot, the seed of the key's random values
    bool heartMember = false;
};

// One spark of "心愿汇聚": it leaves (sx, sy) at st seconds and lands on
// (tx, ty) 0.6 s later, bowed sideways by (bx, by) on the way.
struct Mover {
    double st = 0, sx = 0, sy = 0, tx = 0, ty = 0, bx = 0, by = 0;
    Rgb c;
};

inline constexpr Rgb ROSE{1, 0.08, 0.32};
inline constexpr Rgb PINK{1, 0.3, 0.62};
inline constexpr Rgb RED{1, 0.03, 0.12};
inline constexpr Rgb VIOLET{0.62, 0.22, 1};
inline constexpr Rgb SKY{0.25, 0.55, 1};
inline constexpr Rgb GOLD{1, 0.72, 0.2};
inline constexpr Rgb WHITE{1, 0.92, 0.95};

// The heartbeat: a strong beat at 0.06 s and a weaker one 0.24 s later,
// every 1.1 s.
double beat(double x);
// The turn of (X, Y) around the notch: 0 straight up, 0.5 down at the tip.
double angle(double X, double Y);
// The heart radius of (X, Y) against a heart shifted sideways by ox and
// scaled by s about (0, 0.1).
double r(double X, double Y, double ox = 0, double s = 1);

// The heartbeat trace "心电告白" draws: points in heart coordinates, their
// running arc length (x weighted 2.7, y weighted 2) and the total length.
struct EcgPath {
    std::vector<Point> pts;
    std::vector<double> s;
    double L = 0;
};
const EcgPath& ecgPath();
// The arc length at which the trace reaches the heart's middle (x = 0).
double ecgHeartAt();

// The sparks of "心愿汇聚", one per heart key of the K99 layout.
const std::vector<Mover>& movers();

// The scenes, each taking the effect time (any value; each wraps it to its
// own period) and returning an unclamped colour.
Rgb confess(double T, const P& p);
Rgb ecg(double T, const P& p);
Rgb gather(double T, const P& p);
// "心愿汇聚" with the given sparks instead of movers().
Rgb gatherFrom(double T, const P& p, std::span<const Mover> sparks);
Rgb pair(double T, const P& p);
Rgb neon(double T, const P& p);
// Violet lightning over the whole board at the start and the end of "霓虹之心".
Rgb electricWake(double T, const P& p);

using Scene = Rgb (*)(double T, const P& p);
// An ambient heart effect: the scene per key under speed, flips and reverse,
// clamped to 0..1. "霓虹之心" gets electricWake over its scene.
ReactiveEffect amb(std::string name, Scene f);

}  // namespace LoveFx

}  // namespace ovik
