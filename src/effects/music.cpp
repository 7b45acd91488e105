/*
 * Turns a position along the spectrum into a level by reading the arrays of one analysed frame,
 * and supplies the three built-in tunes. The column and history lookups clamp the position, pick
 * or interpolate an entry, then mix columns with bands by colMix. histFlow builds on them by
 * blending two neighbouring history rows according to the age of the last push.
 */
#include "effects/music.h"

#include <algorithm>

namespace ovik {

namespace {

double clampPos(double x) {
    // The negated test also sends NaN to 0, so it never reaches an array index.
    if (!(x > 0)) return 0;
    return x >= 1 ? 1 : x;
}

// Nearest integer, halves away from 0 (positions are never negative here).
int nearest(double v) {
    return static_cast<int>(std::round(v));
}

double blend(double column, double band, double mix) {
    // At either end one input is returned untouched, which lets callers pass a dummy 0 for the
    // band when mix is 1 or more.
    if (mix <= 0) return band;
    if (mix >= 1) return column;
    return mix * column + (1 - mix) * band;
}

}  // namespace

double Music::band(double x) const {
    const double b = (bandN - 1) * clampPos(x);
    const int i = static_cast<int>(std::floor(b));
    // At x = 1 the index is already the last band, and i + 1 would read past the array.
    if (i >= bandN - 1) return bands[bandN - 1];
    const double f = b - i;
    return bands[static_cast<size_t>(i)] * (1 - f) + bands[static_cast<size_t>(i) + 1] * f;
}

double Music::peak(double x) const {
    return peaks[static_cast<size_t>(nearest((bandN - 1) * clampPos(x)))];
}

int Music::colIndex(double x) {
    return nearest((colN - 1) * clampPos(x));
}

double Music::col(double x) const {
    const double c = cols[static_cast<size_t>(colIndex(x))];
    // With the columns alone the bands need not be read at all.
    return blend(c, tune.colMix >= 1 ? 0 : band(x), tune.colMix);
}

double Music::colPeak(double x) const {
    const double c = colPeaks[static_cast<size_t>(colIndex(x))];
    return blend(c, tune.colMix >= 1 ? 0 : peak(x), tune.colMix);
}

double Music::histAt(int64_t n, double x, const BandHist* rows) const {
    const BandHist& h = rows ? *rows : hist;
    const auto row = static_cast<size_t>(std::clamp<int64_t>(n, 0, histRows - 1));
    const double b = (bandN - 1) * clampPos(x);
    // Stopping at bandN - 2 keeps i + 1 valid; at x = 1 the weight b - i becomes 1 and gives the
    // top band.
    const int i = std::min(static_cast<int>(std::floor(b)), bandN - 2);
    const double p = h[row][static_cast<size_t>(i)];
    const double q = h[row][static_cast<size_t>(i) + 1];
    const double bandPart = p + (b - i) * (q - p);
    if (tune.colMix <= 0) return bandPart;
    return blend(colHist[row][static_cast<size_t>(colIndex(x))], bandPart, tune.colMix);
}

double Music::histFlow(int64_t n, double x) const {
    if (n < 1) return col(x);
    const double step = histStep >= 0.02 ? histStep : 0.02;
    const double d = std::clamp(histAge / step, 0.0, 1.0);
    // With n = 3 and half a step elapsed, e is 2.5: equal parts of rows 2 and 3.
    const double e = static_cast<double>(n) - d;
    const auto k = static_cast<int64_t>(std::floor(e));
    const double f = e - static_cast<double>(k);
    const BandHist* rows = flowHist ? &*flowHist : nullptr;
    const double a = histAt(k, x, rows);
    if (f < 1e-6) return a;
    return (1 - f) * a + f * histAt(k + 1, x, rows);
}

}  // namespace ovik

namespace ovik {

const MusicTune& MusicTune::soft() {
    static const MusicTune t{};
    return t;
}

const MusicTune& MusicTune::standard() {
    static const MusicTune t = [] {
        MusicTune m;
        m.win = 30;
        m.own = 0.35;
        m.fall = 3.35;
        m.refDec = 5;
        m.gamma = 1.9;
        m.con = 0.15;
        m.newBeat = true;
        m.kickDb = 3.6;
        m.fluxK = 5.2;
        m.fluxMin = 8.5;
        m.gap = 0.28;
        m.colMix = 0.5;
        m.wave = 0.6;
        m.easeFall = 0.26;
        return m;
    }();
    return t;
}

const MusicTune& MusicTune::strong() {
    static const MusicTune t = [] {
        // Fields left out keep the soft defaults, so this tune runs the kick-and-flux detector
        // with kickDb 3.1.
        MusicTune m;
        m.win = 22;
        m.own = 0.7;
        m.fall = 4.5;
        m.refDec = 6;
        m.gamma = 2.2;
        m.con = 0.3;
        m.newBeat = true;
        m.colMix = 1;
        m.wave = 1;
        m.easeFall = 0.2;
        return m;
    }();
    return t;
}

}  // namespace ovik
