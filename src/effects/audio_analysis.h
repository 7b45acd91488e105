#pragma once

#include <array>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "effects/music.h"
#include "platform/audio/real_fft.h"

namespace ovik {

// The running analysis of the system audio: every 512 new samples the meter
// hands it the newest 2048 and it updates 18 smoothed bands, 24 finer
// columns, 64 raw levels, loudness, bass, treble and the beat detector. It is
// a state machine clocked by the samples: each step depends only on the state
// the previous one left and on the window. One thread at a time steps it;
// it allocates nothing per step.
class AudioAnalysis {
  public:
    static constexpr int kWindow = 2048;
    static constexpr int kBins = kWindow / 2;
    static constexpr int kHop = 512;

    AudioAnalysis();

    // What one step found, for the meter's own bookkeeping.
    struct Step {
        bool silent = true;
        double loudDb = -140;  // RMS level of the window, dBFS
        bool beat = false;
    };

    // One step over `ring` (kWindow samples, oldest at `fill`) at sample rate
    // `rate`, at clock time `now`, with the time of the last published beat
    // `lastBeat` and the tune in force.
    Step step(std::span<const float> ring, int fill, double rate, double now, double lastBeat,
              const MusicTune& tune);

    // Writes the analysed fields into a frame: bands, peaks, hist, raw,
    // level, bass, treble, beatN, beatHit, cols, colPeaks, colHist, histN,
    // histStep, and histAge as the time stamp of the last history push.
    void publish(Music& m) const;

    // Sets the FFT up the first time it is asked (its planner costs memory
    // and time a program that never analyses sound should not pay); true
    // when it could be. Without it every window reads as silence. step()
    // asks by itself; the thread that steps.
    bool prepare();

  private:
    using Bands = std::array<double, Music::bandN>;
    using Cols = std::array<double, Music::colN>;

    // 10*log10(mean power + 1e-12) of the bins covering [f1, f2).
    double rangeDb(double f1, double f2, double binHz) const;
    void rebuildColumns(double binHz);

    std::unique_ptr<platform::RealFft> fft_;
    bool fftTried_ = false;
    std::array<float, kWindow> win_{};
    std::array<float, kWindow> tmp_{};
    std::array<float, kBins> mag_{};
    std::array<double, kBins> pow_{};

    double ref_ = -40;
    double refL_ = -30;
    Bands ownMax_;
    Bands sm_{}, pk_{};
    Music::BandHist hst_{};
    double lvl_ = 0, bs_ = 0, tr_ = 0;
    double lastHist_ = 0;
    double histStep_ = 0.09;
    int64_t histN_ = 0;
    std::vector<double> bassHist_;
    std::optional<double> bassSlow_;
    double prevBass_ = 0;
    double lastBass_ = 0;
    std::optional<Bands> prevDb_;
    std::vector<double> fluxHist_;
    Bands prevSm_{};
    double fluxAvg_ = 0;
    int64_t beatN_ = 0;
    double beatHit_ = 0;
    std::array<std::pair<int, int>, Music::colN> colEdges_{};
    double colEdgeHz_ = 0;
    double colRef_ = -40;
    Cols colOwn_;
    Cols colSm_{}, colPk_{};
    Music::ColHist colHst_{};
    std::array<double, Music::rawN> raw_{};
};

}  // namespace ovik
