#pragma once

#include <array>
#include <cmath>
#include <cstdint>

namespace ovik {

// The look-side settings the music style hands every music frame. Only the
// column mix is read by the lookups below; the analysis adds its own
// settings here when it lands.
struct MusicTune {
    // Weight of the 24 spectrum columns against the 18 bands in the column
    // lookups, 0..1 (the soft style uses the bands only).
    double colMix = 0;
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
    static constexpr int maxBeats = 6;

    std::array<double, bandN> bands{};           // smoothed band levels, lowest first
    std::array<double, bandN> peaks{};           // peak-hold of each band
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
    MusicTune tune;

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

  private:
    static std::array<double, rawN> silentRaw() {
        std::array<double, rawN> r{};
        r.fill(-120);
        return r;
    }
};

}  // namespace ovik
