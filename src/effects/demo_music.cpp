#include "effects/demo_music.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "effects/frame_rules.h"

namespace ovik {

namespace {

constexpr double kBeat = 60.0 / 122.0;  // seconds per beat
constexpr double kWrap = 10000;
constexpr int kPeakSamples = 6;
constexpr double kPeakSpacing = 0.12;
constexpr double kHistSpacing = 0.09;

// Where time w stands in the groove: the beat it falls in and how long ago
// that beat struck.
struct BeatClock {
    int64_t c = 0;
    double ph = 0;

    explicit BeatClock(double w) {
        const double n = std::floor(w / kBeat);
        c = static_cast<int64_t>(n);
        ph = w - n * kBeat;
    }
    double kick() const { return std::exp(-7 * ph); }
    // A beat before time 0 never counts as odd.
    bool odd() const { return c >= 0 && c % 2 == 1; }
    double accent() const { return odd() ? 0.45 * std::exp(-9 * ph) : 0.0; }
};

double hit(int64_t k) {
    return k % 4 == 0 ? 1.0 : 0.7;
}

// The level of band i at time w.
double bandAt(int i, double w) {
    const BeatClock clock(w);
    const double f = i / 17.0;
    // Flicker changes 14 times a second and differs per band.
    const double noise = keyHash(static_cast<int64_t>(std::trunc(14 * w)), i);
    const double u = 4 * (f - 0.6);
    double v = 0.55 - 0.3 * f;
    v += 0.18 * std::sin(1.3 * w + 5 * f) + 0.12 * std::sin(3.1 * w - 9 * f);
    v += 0.18 * (noise - 0.5);
    v += 0.5 * clock.kick() * std::exp(-6 * f);
    v += clock.accent() * std::exp(-u * u);
    return std::max(std::min(v, 1.0), 0.0);
}

// The band each of the 24 columns repeats: nearest(17 j / 23), halves up.
int bandOfCol(int j) {
    return static_cast<int>(std::floor(17.0 * j / 23.0 + 0.5));
}

}  // namespace

Music demoMusic(double t) {
    const double T = std::fmod(t, kWrap);
    const BeatClock clock(T);
    Music m;
    for (int i = 0; i < Music::bandN; ++i) {
        const auto bi = static_cast<size_t>(i);
        double peak = 0;
        for (int j = 0; j < kPeakSamples; ++j)
            peak = std::max(peak, bandAt(i, T - kPeakSpacing * j));
        m.peaks[bi] = peak;
        for (int u = 0; u < Music::histRows; ++u) {
            m.hist[static_cast<size_t>(u)][bi] = bandAt(i, T - kHistSpacing * u);
        }
        m.bands[bi] = m.hist[0][bi];
    }
    for (int j = 0; j < Music::colN; ++j) {
        const auto cj = static_cast<size_t>(j);
        const auto b = static_cast<size_t>(bandOfCol(j));
        m.cols[cj] = m.bands[b];
        m.colPeaks[cj] = m.peaks[b];
        for (size_t u = 0; u < Music::histRows; ++u) m.colHist[u][cj] = m.hist[u][b];
    }
    const double kick = clock.kick();
    m.level = 0.5 + 0.25 * kick + 0.1 * std::sin(0.7 * T);
    m.bass = 0.35 + 0.6 * kick;
    m.treble = 0.4 + (clock.odd() ? 0.3 * std::exp(-9 * clock.ph) : 0.0) + 0.1 * std::sin(2.3 * T);
    m.beatN = clock.c;
    m.beatAge = clock.ph;
    m.beatHit = hit(clock.c);
    m.beatCount = 4;
    for (int j = 0; j < m.beatCount; ++j) {
        m.beats[static_cast<size_t>(j)] = {clock.ph + j * kBeat, clock.c - j, hit(clock.c - j)};
    }
    return m;
}

}  // namespace ovik
