#pragma once

#include <array>
#include <string>
#include <vector>

#include "effects/music_ease.h"
#include "effects/music_looks.h"
#include "effects/reactive_effect.h"
#include "effects/render_routines.h"

namespace ovik {

// A music look from its per-key colour function. The effect (ambient and
// music set, screen clear) renders by reading the meter's frame for the
// render time (AudioMeter::read), passing it through the user's music easing
// (MusicEase), publishing the board's music geometry and key fit for this
// thread, and colouring every key from its centre as 0..1 of the board's
// music box (x from the left, y from the top, mirrored by the board's flips;
// time reversal and speed do not apply to music). The function gets the
// render time modulo 100000 s.
ReactiveEffect mus(std::string name, MusicFn f);

// The soft spectrum's engine and the per-key fade of its looks, shared by
// every board (each board keeps its own state in them).
SoftBandMeter& softBandMeter();
KeyFade& softFade();

// The soft spectrum's tuning per swing level ("小", "中", "大").
struct SoftLevel {
    double fLo, fHi;  // column centre frequency range, Hz
    double curve;     // spacing exponent of the column centres
    double bwf;       // band width factor
    double tau;       // time constant of the running mean and variance, s
    double perBand;   // weight of a column's own mean against the all-column mean
    double lo, hi;    // range shown, in deviations below and above the mean
    double gamma;     // output exponent
    double sigMin;    // smallest deviation, dB
    double sigOwn;    // weight of a column's own deviation against the all-column one
    double con;       // contrast
    double wf;        // weight of the onset flux
    double ftau;      // decay of the flux envelope, s
    double fcon;      // flux contrast
    double fall;      // fall time factor
    double gain;      // output gain
};
const std::array<SoftLevel, 3>& softLevels();

// One raw spectrum bin and how much of it a column takes.
struct SoftWeight {
    int bin;
    double w;
};
// For each level and column: the centre frequency, and the raw bins the
// column averages with their weights. Built once.
const std::array<std::array<double, 24>, 3>& softCenterHz();
const std::array<std::array<std::vector<SoftWeight>, 24>, 3>& softWeights();

}  // namespace ovik
