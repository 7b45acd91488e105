#pragma once

#include <cstdint>

#include "boards/press.h"
#include "effects/rgb.h"

namespace ovik {

// The arithmetic every key-press renderer shares: how a press ages, how a
// released key decays, how several presses meet on one key, and the hash that
// gives repeatable randomness. All of it is pure and allocation-free; it runs
// per key per frame on the player threads.
//
// Units: t and press times are seconds on the press clock; s is the speed
// factor (1 normal, 2 twice as fast). Positions are key-map units.

// The repeatable hash of two integers, 0 to 1: the low 32 bits of
// a * 374761393 + b * 668265263, then mixed. Only those low 32 bits matter.
double keyHash(int64_t a, int64_t b);

// The mixing steps of keyHash applied to a 32-bit value directly. keyHash(a, b)
// is unitHash of the low 32 bits of a * 374761393 + b * 668265263.
double unitHash(uint32_t u);

// c * time truncated toward 0 (renderers seed their hashes with it, c being
// 1000, 997 or 777). A product that is not finite or does not fit 64 bits
// gives 0, so odd press times cannot overflow the conversion.
int64_t scaledTime(double c, double time);

// The age of a press in age units: (t - press time) * s.
inline double pressAge(const Press& p, double t, double s) {
    return (t - p.t) * s;
}

// A press counts while its age is at most the window; one exactly at the
// window is still drawn.
inline bool withinWindow(double age, double window) {
    return age <= window;
}

// The strength of a press under a release decay with constant k: 1 while the
// key is held, e^(-k * s * seconds since release) afterwards. Speed scales
// the decay rate, never the held strength.
double releaseDecay(const Press& p, double t, double s, double k);

// The three ways several presses meet on one key, folding oldest first into
// the key's colour:
// channel maximum,
void foldMax(Rgb& colour, const Rgb& c);
// every channel raised to at least w (a white glow over any base),
void foldWhite(Rgb& colour, double w);
// and the hue-keeping mix (ReactiveEffect::mixKeep).
void foldMix(Rgb& colour, const Rgb& c);

// The easing of the look bodies: u * u * (3 - 2u).
inline double smooth(double u) {
    return u * u * (3 - 2 * u);
}

// u limited to 0..1 (not-a-number stays not-a-number).
double clamp01(double u);

// The positive fractional part: the truncating remainder of u by 1, plus 1
// when it is below 0.
double mod1(double u);

}  // namespace ovik
