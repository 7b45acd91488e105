#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <optional>

namespace ovik {

// How the analysis of the system audio responds (dynamic windows, contrast,
// rise and fall, beat thresholds) and the look-side settings that travel in
// every music frame to the music looks. The member defaults are the soft
// style's; the music style picks the tune in force.
struct MusicTune {
    // Extra gain of the low, middle and high ranges of the spectrum.
    struct Gains {
        double lo = 1;
        double mid = 1;
        double hi = 1;
        // The gain of band 0..17: low below 6, high from 14.
        double band(int i) const { return i < 6 ? lo : i < 14 ? mid : hi; }
        // The gain of column 0..23: low below 8, high from 19.
        double col(int j) const { return j < 8 ? lo : j < 19 ? mid : hi; }
        // The gain at a frequency: low below 280 Hz, high from 3800 Hz.
        double hz(double f) const { return f < 280 ? lo : f < 3800 ? mid : hi; }
        bool operator==(const Gains&) const = default;
    };

    // Band window in dB: a band this far below its reference shows 0.
    double win = 38;
    // 0..1: weight of a band's own decaying maximum against the common
    // reference.
    double own = 0;
    // Fall speed of band and column levels, level units per second.
    double fall = 2.2;
    // Fall factor of the overall level per analysis step.
    double release = 0.08;
    // Decay of the band reference and the per-band maxima, dB per second.
    double refDec = 4;
    // Exponent of the band level curve.
    double gamma = 1.6;
    // Contrast: weight of a band's difference from the mean of all bands.
    double con = 0;
    // Rise factor of band and column levels per analysis step.
    double attack = 0.7;
    // Column window in dB.
    double colWin = 18;
    std::optional<Gains> gains;
    // Which beat detector runs: kick-and-flux (true) or bass ratio (false).
    bool newBeat = false;
    // Kick-and-flux detector: dB by which the bass must beat its slow mean,
    // deviations above the mean flux, smallest flux, shortest beat gap (s).
    double kickDb = 3.1;
    double fluxK = 4.6;
    double fluxMin = 7.9;
    double gap = 0.33;
    // Ratio detector: bass power over its one-second mean, floor and factor
    // of the smoothed-band flux threshold.
    double oldRatio = 1.45;
    double oldFluxMin = 0.9;
    double oldFluxK = 2.2;
    // Weight of the 24 spectrum columns against the 18 bands in the column
    // lookups and the band smoothers, 0..1 (the soft style uses the bands
    // only).
    double colMix = 0;
    // Strength of the beat wave that looks add; 0 adds none.
    double wave = 0;
    // Fall time constant of the whole-frame music easing, seconds.
    double easeFall = 0.32;
    // Multipliers of the rise and fall times of the music smoothers.
    double riseMul = 1;
    double fallMul = 1;

    bool operator==(const MusicTune&) const = default;

    // The built-in tunes: gentle, in between, and close to the beat.
    static const MusicTune& soft();
    static const MusicTune& standard();
    static const MusicTune& strong();
};

// One recent beat: seconds since it, the beat count it received, its
// strength 0..1.
struct MusicBeat {
    double age = 0;
    int64_t n = 0;
    double hit = 0;
};

// One analysed moment of the system audio, as every music look reads it. A
// plain value of fixed-size arrays: copying it allocates nothing, and the
// lookups only index. Default-constructed it is the silent frame.
struct Music {
    static constexpr int bandN = 18;
    static constexpr int colN = 24;
    static constexpr int rawN = 64;
    static constexpr double rawLo = 25.0;     // lower edge of `raw`, Hz
    static constexpr double rawHi = 16000.0;  // upper edge of `raw`, Hz
    static constexpr int maxBeats = 6;
    static constexpr int histRows = 8;

    // Band and column histories, row 0 newest.
    using BandHist = std::array<std::array<double, bandN>, histRows>;
    using ColHist = std::array<std::array<double, colN>, histRows>;

    std::array<double, bandN> bands{};           // smoothed band levels, lowest first
    std::array<double, bandN> peaks{};           // peak-hold of each band
    BandHist hist{};                             // history of `bands`
    std::array<double, rawN> raw = silentRaw();  // power spectrum, dB
    double level = 0;
    double bass = 0;
    double treble = 0;
    int64_t beatN = 0;                        // beats counted so far
    double beatAge = 9.0;                     // seconds since the last beat
    double beatHit = 0;                       // strength of the last beat
    std::array<MusicBeat, maxBeats> beats{};  // recent beats, newest first
    int beatCount = 0;                        // how many of `beats` are set
    std::array<double, colN> cols{};          // smoothed column levels
    std::array<double, colN> colPeaks{};      // peak-hold of each column
    ColHist colHist{};                        // history of `cols`, pushed with `hist`
    MusicTune tune;
    int64_t histN = 0;       // history pushes counted so far
    double histStep = 0.09;  // seconds between the last two pushes
    double histAge = 0;      // seconds since the last push
    // A band history a reader may put into its own copy (a smoothed,
    // flowing one); when set, histFlow reads bands from it instead of hist.
    std::optional<BandHist> flowHist;

    // Positions x run 0 (lowest frequency) to 1 (highest); below 0 counts as
    // 0 and 1 or more as 1.

    // The bands interpolated linearly at x.
    double band(double x) const;
    // The band peak nearest x.
    double peak(double x) const;
    // The column nearest x, 0..23 (halves go up).
    static int colIndex(double x);
    // The column level at x blended with band(x) by the tune's column mix.
    double col(double x) const;
    // The column peak at x blended with peak(x) the same way.
    double colPeak(double x) const;
    // e^(-decay * beatAge) * (0.55 + 0.45 * beatHit): 0.55..1 right on a
    // beat, fading with its age.
    double pulse(double decay = 5) const {
        return std::exp(-decay * beatAge) * (0.55 + 0.45 * beatHit);
    }
    // The level at x, n history steps back (n >= 0; beyond the history the
    // oldest row): the band row of `rows` (hist when null) interpolated,
    // blended by the column mix with the column history's row.
    double histAt(int64_t n, double x, const BandHist* rows = nullptr) const;
    // The level at x as it was n steps back, sliding smoothly from row n
    // towards row n - 1 as the last push ages by one step, so that a look
    // reading a fixed row scrolls instead of jumping at every push. n < 1
    // is col(x).
    double histFlow(int64_t n, double x) const;

  private:
    static std::array<double, rawN> silentRaw() {
        std::array<double, rawN> r{};
        r.fill(-120);
        return r;
    }
};

}  // namespace ovik
