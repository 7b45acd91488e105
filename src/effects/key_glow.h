#pragma once

#include <string>

#include "effects/reactive_effect.h"

namespace ovik {

// The typing-wake effects wake the board while the user types and let it go
// dark when typing stops: "打字唤醒" spreads a soft glow in one colour from
// every press, holds it and lets it retreat; "彩虹唤醒" sends a coloured band
// outward from every press. Both are pure functions of the time, the
// presses, the keys, the speed and their options; nothing is kept between
// frames. The effects themselves are ReactiveEffect::eKeyGlow() and
// ReactiveEffect::eKeyGlowRainbow().

// The glow's constants.
namespace KeyGlow {
inline constexpr double spreadT = 0.7;      // s for the front to cross the board at speed 1
inline constexpr double softEdge = 0.16;    // the front's soft edge, share of the board width
inline constexpr double hold = 0.5;         // default hold, s
inline constexpr double retreat = 0.75;     // extra hold of a key one board width away, s
inline constexpr double fade = 0.45;        // the cosine fade-out, s
inline constexpr double base = 0.88;        // brightness of a fully lit key
inline constexpr double nearBoost = 0.12;   // brightness of the near-press flash
inline constexpr double nearWhite = 0.18;   // whitening of the near-press flash
inline constexpr double pressWhite = 0.55;  // whitening of the pressed key at the press
inline constexpr double pressT = 0.15;      // s for the pressed key's whitening to go
}  // namespace KeyGlow

// The glow effect under the given name: no flags, no transform renderer.
// The glow draws in its colour option whatever `rainbow` says.
ReactiveEffect keyGlowFx(const std::string& name, bool rainbow);

// How lit a key is (0 to 1) at an age of the press, for the key's distance
// from the press as a share of the board width: fully until the hold (plus
// the retreat for far keys) is over, then a cosine fade.
double keyGlowLife(double age, double position, double hold = KeyGlow::hold);

// The age after which a press lights nothing any more.
double keyGlowMaxAge(double hold);

}  // namespace ovik
