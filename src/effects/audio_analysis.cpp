/*
 * Turns overlapping windows of sound into bar heights, loudness and beat hits. Each step() windows
 * the samples, takes their power spectrum and sums it over frequency ranges in dB, then measures
 * bands and columns against slowly sinking references and smooths the results. The beat detector
 * runs after the bands because it reads both their fresh dB values and their smoothed heights.
 * Much of the state carries over, so steps must run in time order; publish() only copies the state
 * the last one left.
 */
#include "effects/audio_analysis.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace ovik {

namespace {

// Keeps log10 off zero: an empty range reads 10 * log10(1e-12) = -120 dB, the same value silence
// gives the raw levels.
constexpr double kTiny = 1e-12;

double clamp01(double v) {
    return std::clamp(v, 0.0, 1.0);
}

// Appends to a list that keeps the last `bound` values: when it already held
// that many, the oldest goes.
void pushBounded(std::vector<double>& list, double v, size_t bound) {
    // One value leaves for each that enters, so a full list never shrinks, even if the bound drops
    // with the sample rate.
    if (!list.empty() && list.size() >= bound) list.erase(list.begin());
    list.push_back(v);
}

double mean(const std::vector<double>& v) {
    double s = 0;
    for (double x : v) s += x;
    return v.empty() ? 0 : s / double(v.size());
}

// The level rule of bands and columns: quick rise by `attack` of the way,
// fall at most `fall` per step.
double follow(double s, double target, double attack, double fallStep) {
    if (target > s) return s + (target - s) * attack;
    return std::max(target, s - fallStep);
}

}  // namespace

bool AudioAnalysis::prepare() {
    if (!fftTried_) {
        fftTried_ = true;
        fft_ = platform::makeRealFft(kWindow);
    }
    return fft_ != nullptr;
}

AudioAnalysis::AudioAnalysis() {
    // The periodic Hann window scaled to unit mean square.
    for (int n = 0; n < kWindow; ++n) {
        // The mean of (1 - cos)^2 is 1.5, which the factor 2/3 under the root cancels, so the RMS
        // of the windowed samples needs no correction.
        win_[size_t(n)] =
            float(std::sqrt(2.0 / 3.0) * (1 - std::cos(2 * std::numbers::pi * n / kWindow)));
    }
    ownMax_.fill(-40);
    colOwn_.fill(-40);
    raw_.fill(-120);
    bassHist_.reserve(512);
    fluxHist_.reserve(512);
}

double AudioAnalysis::rangeDb(double f1, double f2, double binHz) const {
    // Bin 0, the constant offset, is left out, and a range narrower than a bin still gets one. At
    // 48 kHz a bin is 23.44 Hz wide, so 40 to 55.4 Hz becomes bin 1 alone.
    const int first = std::max(1, int(f1 / binHz));
    const int end0 = std::max(first + 1, int(f2 / binHz));
    const int end = std::min(end0, kBins);
    double sum = 0;
    for (int k = first; k < end; ++k) sum += pow_[size_t(k)];
    // The divisor stays the uncut width when the range runs past the top bin.
    return 10 * std::log10(sum / double(end0 - first) + kTiny);
}

void AudioAnalysis::rebuildColumns(double binHz) {
    colEdgeHz_ = binHz;
    int m = 1;
    for (int j = 0; j < Music::colN; ++j) {
        // A column starts no lower than the previous one ended, so narrow low columns don't show
        // the same bin twice. At 48 kHz the third column, 64 to 82 Hz, would start at bin 2, but
        // that is taken, so it gets bin 3.
        const int first = std::max(m, int(40 * std::pow(300.0, j / 24.0) / binHz));
        int end = std::max(first + 1, int(40 * std::pow(300.0, (j + 1) / 24.0) / binHz));
        if (end >= kBins) end = kBins;
        colEdges_[size_t(j)] = {first, end};
        m = end;
    }
}

AudioAnalysis::Step AudioAnalysis::step(std::span<const float> ring, int fill, double rate,
                                        double now, double lastBeat, const MusicTune& tune) {
    Step out;
    const double binHz = rate / kWindow;
    const double dt = double(kHop) / rate;

    // Window the newest samples, oldest first.
    double sq = 0;
    for (int n = 0; n < kWindow; ++n) {
        const float v = ring[size_t((fill + n) % kWindow)] * win_[size_t(n)];
        tmp_[size_t(n)] = v;
        sq += double(v) * double(v);
    }
    const float rms = float(std::sqrt(sq / kWindow));
    // The threshold is about -70 dBFS. Silence freezes the band and column references instead of
    // letting them sink, so music after a pause is measured on the same scale as before it.
    const bool silent = rms < 0.0003f;
    out.silent = silent;

    if (prepare()) {
        fft_->magnitudes(tmp_, mag_);
    } else {
        mag_.fill(0);
    }
    for (int k = 0; k < kBins; ++k) {
        const float p = mag_[size_t(k)] * mag_[size_t(k)];
        pow_[size_t(k)] = double(p);
    }

    // Bands, tilted 2 dB per band toward the highs.
    Bands d{};
    for (int i = 0; i < Music::bandN; ++i) {
        const double f1 = 40 * std::pow(350.0, i / 18.0);
        const double f2 = 40 * std::pow(350.0, (i + 1) / 18.0);
        d[size_t(i)] = rangeDb(f1, f2, binHz) + 2 * i;
    }
    for (int j = 0; j < Music::rawN; ++j) {
        if (silent) {
            raw_[size_t(j)] = -120;
            continue;
        }
        const double f1 = Music::rawLo * std::pow(640.0, j / 64.0);
        const double f2 = Music::rawLo * std::pow(640.0, (j + 1) / 64.0);
        raw_[size_t(j)] = rangeDb(f1, f2, binHz);
    }

    const double refDecStep = tune.refDec * dt;
    // The reference jumps to the loudest band at once and sinks by refDec dB per second. The floor
    // of 10 dB on the next line keeps faint noise from being stretched into full bars.
    if (!silent) ref_ = std::max(ref_ - refDecStep, *std::max_element(d.begin(), d.end()));
    ref_ = std::max(ref_, 10.0);

    Bands rel{};
    double relSum = 0;
    for (int i = 0; i < Music::bandN; ++i) {
        const size_t u = size_t(i);
        if (!silent) ownMax_[u] = std::max(ownMax_[u] - refDecStep, d[u]);
        // With own at 0 every band is measured against the shared reference, with own at 1 against
        // its own recent maximum.
        const double base = std::max(tune.own * ownMax_[u] + (1 - tune.own) * ref_, 10.0);
        rel[u] = d[u] - base;
        relSum += rel[u];
    }
    const double relMean = relSum / Music::bandN;

    const double fallStep = tune.fall * dt;
    for (int i = 0; i < Music::bandN; ++i) {
        const size_t u = size_t(i);
        double target = 0;
        if (!silent) {
            // A band at its reference gives 1 and one win dB below gives 0, before gamma; con
            // pushes bands away from the mean. With win 30 and con 0, a band 15 dB down gives 0.5.
            // The clamp must come before pow, which has no real result for a negative base and a
            // fractional exponent.
            target =
                std::pow(clamp01(((rel[u] - relMean) * tune.con + rel[u] + tune.win) / tune.win),
                         tune.gamma);
            if (tune.gains) target = std::min(1.0, target * tune.gains->band(i));
        }
        sm_[u] = follow(sm_[u], target, tune.attack, fallStep);
        // Peak marks sink 0.55 per second, so a full one takes about 1.8 s to reach zero, and they
        // never drop below their bar.
        pk_[u] = std::max(sm_[u], pk_[u] - 0.55 * dt);
    }

    // Loudness against a reference that falls 2 dB per second.
    const double loud = 20 * std::log10(std::max(double(rms), 1e-7));
    out.loudDb = loud;
    double lvlTarget = 0;
    if (!silent) {
        refL_ = std::max(-45.0, std::max(refL_ - 2 * dt, loud));
        // The scale spans 20 dB below the reference: 10 dB under it gives 0.5^1.5, about 0.35.
        lvlTarget = std::pow(clamp01((loud - (refL_ - 20)) / 20), 1.5);
    } else {
        refL_ = std::max(-45.0, refL_);
    }
    lvl_ += (lvlTarget - lvl_) * (lvl_ < lvlTarget ? 0.5 : tune.release);

    // Bass power, 40..160 Hz, summed.
    const int b0 = std::max(1, int(40 / binHz));
    const int b1 = std::max(2, int(160 / binHz));
    double bass = 0;
    for (int k = b0; k < b1 && k < kBins; ++k) bass += pow_[size_t(k)];
    // At 48 kHz a step lasts 10.67 ms, so the histories hold 93 values, about one second. The
    // minimum of 1 keeps the bound usable at very low rates.
    const size_t perSecond = size_t(std::max(1.0, std::floor(1 / dt)));
    pushBounded(bassHist_, bass, perSecond);
    const double bassMean = mean(bassHist_);

    const double low = (sm_[0] + sm_[1] + sm_[2]) / 3;
    bs_ += (low - bs_) * (low > bs_ ? 0.8 : 0.15);
    double high = 0;
    for (int i = 12; i < 18; ++i) high += sm_[size_t(i)];
    high /= 6;
    tr_ += (high - tr_) * 0.3;

    const double bassDb = 10 * std::log10(bass + kTiny);
    if (!bassSlow_) {
        // Starting from the first value makes the first kick 0 instead of a false jump.
        bassSlow_ = bassDb;
    } else {
        *bassSlow_ += (1 - std::exp(-dt / 0.33)) * (bassDb - *bassSlow_);
    }
    const double kick = bassDb - *bassSlow_;

    double flux = 0;
    if (prevDb_) {
        // Only rises count, so a note dying away adds nothing. The first step has no predecessor
        // and leaves the flux at 0.
        for (size_t i = 0; i < d.size(); ++i) flux += std::max(0.0, d[i] - (*prevDb_)[i]);
        flux /= Music::bandN;
    }
    prevDb_ = d;
    pushBounded(fluxHist_, flux, perSecond);
    const double fluxMean = mean(fluxHist_);
    double var = 0;
    for (double f : fluxHist_) var += (f - fluxMean) * (f - fluxMean);
    // The current flux was pushed just above, so the list is never empty here.
    const double fluxStd = std::sqrt(var / double(fluxHist_.size()));

    double smFlux = 0;
    for (size_t i = 0; i < sm_.size(); ++i) smFlux += std::max(0.0, sm_[i] - prevSm_[i]);
    prevSm_ = sm_;
    fluxAvg_ += (smFlux - fluxAvg_) * 0.05;

    // At most one beat per step, never in silence.
    std::optional<double> hit;
    if (!silent) {
        if (tune.newBeat) {
            if (now - lastBeat > tune.gap) {
                // Bass must still be rising, or the tail of a kick could fire again once the gap
                // has passed. A kick 3 dB over the threshold scores 3 / 6 + 0.4 = 0.9.
                if (kick > tune.kickDb && bass > prevBass_) {
                    hit = std::min(1.0, (kick - tune.kickDb) / 6 + 0.4);
                    lastBass_ = now;
                } else if (flux > fluxMean + tune.fluxK * fluxStd && flux > tune.fluxMin) {
                    hit = std::min(1.0, (flux - tune.fluxMin) / 10 + 0.3);
                }
            }
        } else if (bass > tune.oldRatio * bassMean && bass > prevBass_ && now - lastBeat > 0.22 &&
                   low > 0.25) {
            hit = std::min(1.0, (bass / std::max(bassMean, kTiny) - tune.oldRatio) * 0.5 + 0.4);
            lastBass_ = now;
        } else if (now - lastBass_ > 1.5 &&
                   smFlux > std::max(tune.oldFluxMin, tune.oldFluxK * fluxAvg_) &&
                   now - lastBeat > 0.3) {
            // Reached only after 1.5 s without a bass hit, so passages without a kick drum can
            // still produce beats.
            hit = std::min(1.0, smFlux / 3);
        }
    }
    if (hit) {
        ++beatN_;
        beatHit_ = *hit;
        out.beat = true;
    }
    // Must stay below the detector, whose bass tests compare with the previous step.
    prevBass_ = bass;

    // Columns: finer, fixed response; only the window, gains, attack and
    // fall come from the tune.
    if (binHz != colEdgeHz_) rebuildColumns(binHz);
    Cols c{};
    for (int j = 0; j < Music::colN; ++j) {
        const auto [first, end] = colEdges_[size_t(j)];
        const int stop = std::max(first + 1, end);
        double sum = 0;
        // Once the edges reach the top bin, later columns are empty or inverted; stop and the min
        // make them read the last bin instead of running past the array.
        for (int k = first; k < stop; ++k) sum += pow_[size_t(std::min(k, kBins - 1))];
        c[size_t(j)] = 10 * std::log10(sum / std::max(1, end - first) + kTiny) + j;
    }
    if (!silent) colRef_ = std::max(colRef_ - 6 * dt, *std::max_element(c.begin(), c.end()));
    colRef_ = std::max(colRef_, 10.0);
    Cols relC{};
    double relCSum = 0;
    for (size_t j = 0; j < c.size(); ++j) {
        if (!silent) colOwn_[j] = std::max(colOwn_[j] - 6 * dt, c[j]);
        relC[j] = c[j] - std::max(0.3 * colRef_ + 0.7 * colOwn_[j], 10.0);
        relCSum += relC[j];
    }
    const double relCMean = relCSum / Music::colN;
    for (int j = 0; j < Music::colN; ++j) {
        const size_t u = size_t(j);
        double target = 0;
        if (!silent) {
            target = std::pow(
                clamp01(((relC[u] - relCMean) * 0.3 + relC[u] + tune.colWin) / tune.colWin), 2.2);
            if (tune.gains) target = std::min(1.0, target * tune.gains->col(j));
        }
        colSm_[u] = follow(colSm_[u], target, tune.attack, fallStep);
        colPk_[u] = std::max(colSm_[u], colPk_[u] - 0.55 * dt);
    }

    if (now - lastHist_ > 0.09) {
        // Measured before lastHist_ moves on. The cap keeps a long pause from being stored as one
        // huge step.
        histStep_ = std::min(now - lastHist_, 0.25);
        lastHist_ = now;
        ++histN_;
        // Rows shift back by one and the oldest falls off, which frees index 0 for the newest.
        std::move_backward(hst_.begin(), hst_.end() - 1, hst_.end());
        hst_[0] = sm_;
        std::move_backward(colHst_.begin(), colHst_.end() - 1, colHst_.end());
        colHst_[0] = colSm_;
    }
    return out;
}

// Loudness in dB and the beat flag are not copied here; they leave only through the Step that
// step() returns.
void AudioAnalysis::publish(Music& m) const {
    m.bands = sm_;
    m.peaks = pk_;
    m.hist = hst_;
    m.raw = raw_;
    m.level = lvl_;
    m.bass = bs_;
    m.treble = std::min(1.0, 1.3 * tr_);
    m.beatN = beatN_;
    m.beatHit = beatHit_;
    m.cols = colSm_;
    m.colPeaks = colPk_;
    m.colHist = colHst_;
    m.histN = histN_;
    m.histStep = histStep_;
    m.histAge = lastHist_;
}

}  // namespace ovik
