/*
 * Turns one dB spectrum into a smoothed level at a keyboard position. Each due tick of a board's
 * state runs mags, a gain derived from a running mean loudness, slow14 and a power curve, leaving
 * 14 target levels; each new frame time then moves the smoothed levels towards those targets.
 * Other calls at that same time only interpolate between the smoothed levels, so the first call's
 * music decides the whole frame. The lookup tables are built on first use and then only read.
 */
#include "effects/vendor/marzel_core.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "boards/render_board.h"

namespace ovik::MarzelCore {

namespace {

constexpr double kBinHz = srBass / nBass;
constexpr double kTick = 0.033;

// Edges are spaced by equal ratios: k = 0 gives rawLo, k = rawN gives rawHi, and j + 0.5 gives the
// geometric centre of raw band j.
double rawEdge(double k) {
    return Music::rawLo * std::pow(Music::rawHi / Music::rawLo, k / Music::rawN);
}

}  // namespace

// Ranges are inclusive and adjoin: band 0 is bins 1..2 (bin 0 is left out), band 1 is bin 3 alone,
// band 13 is 91..930.
std::pair<int, int> bins14(int b) {
    return {b == 0 ? 1 : ends14[size_t(b - 1)] + 1, ends14[size_t(b)]};
}

const std::array<double, Music::rawN>& rawCorr() {
    static const std::array<double, Music::rawN> table = [] {
        std::array<double, Music::rawN> t{};
        for (int i = 0; i < Music::rawN; ++i) {
            const double lo = std::max(1.0, std::floor(rawEdge(i) / ovikBinHz));
            const double hi = std::max(lo + 1, std::floor(rawEdge(i + 1) / ovikBinHz));
            const double n = hi - lo;
            // Two bins add about 1.05 dB. A single bin stays at 0, since the formula would give it
            // about -2.4 dB.
            t[size_t(i)] = n >= 2 ? 10 * std::log10(std::log(n) + 0.58) : 0;
        }
        return t;
    }();
    return table;
}

const std::array<std::vector<int>, bands>& map14() {
    static const std::array<std::vector<int>, bands> table = [] {
        std::array<std::vector<int>, bands> m;
        for (int b = 0; b < bands; ++b) {
            const auto [first, last] = bins14(b);
            const double lo = (first - 0.5) * kBinHz;
            const double hi = (last + 0.5) * kBinHz;
            for (int j = 0; j < Music::rawN; ++j) {
                const double f = rawEdge(j + 0.5);
                const bool in = j == 0 ? (lo <= f && f < hi) || (lo < f && hi > Music::rawLo)
                                       : lo <= f && f < hi;
                if (in) m[size_t(b)].push_back(j);
            }
            // A narrow low band may contain no raw centre; it borrows the nearest one by frequency
            // ratio, so no list is empty and one raw band can feed several bands.
            if (m[size_t(b)].empty()) {
                const double mid = (lo + hi) / 2;
                int best = 0;
                double bestD = INFINITY;
                for (int j = 0; j < Music::rawN; ++j) {
                    const double d = std::fabs(std::log(rawEdge(j + 0.5) / mid));
                    if (d < bestD) {
                        bestD = d;
                        best = j;
                    }
                }
                m[size_t(b)].push_back(best);
            }
        }
        return m;
    }();
    return table;
}

std::array<double, bands> mags(std::span<const double> raw) {
    std::array<double, bands> out{};
    for (int b = 0; b < bands; ++b) {
        std::optional<double> best;
        for (int j : map14()[size_t(b)]) {
            // Written so that NaN is skipped along with near-silent values and indices beyond a
            // short spectrum.
            if (size_t(j) >= raw.size() || !(raw[size_t(j)] > -119)) continue;
            const double v = raw[size_t(j)] + rawCorr()[size_t(j)];
            if (!best || v > *best) best = v;
        }
        // The loudest raw band decides, not the sum: 64.47 dB gives 1.0, 44.47 dB gives 0.1.
        out[size_t(b)] = best ? std::pow(10.0, (*best - rawPeakDb) / 20) : 0;
    }
    return out;
}

std::array<int, bands> slow14(const std::array<double, bands>& m, double gain) {
    std::array<int, bands> out{};
    for (int b = 0; b < bands; ++b) {
        // For band 0 with m * gain = 0.25: 1.79 * (0.5 - 0.1) * 255 = 182.58, truncated to 182.
        const double v = (base2[size_t(b)] + 0.18) *
                         (std::sqrt(std::max(0.0, m[size_t(b)] * gain)) - floor14[size_t(b)]) * 255;
        out[size_t(b)] = int(std::clamp(v, 0.0, 255.0));
    }
    return out;
}

double Tracker::band(const Music& music, double t, double x) {
    const std::optional<std::string>& board = RenderContext::board();
    if (!board) return music.band(x);
    return bandFor("lights." + *board, music, t, x);
}

double Tracker::bandFor(const std::string& key, const Music& music, double t, double x) {
    std::lock_guard g(lock_);
    auto it = st_.find(key);
    bool fresh = false;
    // Time running backwards or a gap over half a second discards the old levels and gain history.
    if (it == st_.end() || it->second.t > t || t - it->second.t > 0.5) {
        St s;
        s.t = t;
        s.tickT = t - kTick;
        s.t0 = t;
        it = st_.insert_or_assign(key, s).first;
        fresh = true;
    }
    St& s = it->second;
    // A fresh state is analysed on its first call (its levels start at 0 and
    // the first smoothing step has no time); only a later call at the same
    // time is another key of a frame already analysed.
    if (fresh || s.t != t) {
        if (t - s.tickT >= kTick) {
            // Keeps the remainder but drops missed ticks: from 1.000, a call at 1.040 moves to
            // 1.033, while one at 1.100 jumps to 1.067.
            s.tickT = std::max(s.tickT + kTick, t - kTick);
            const std::array<double, bands> m = mags(music.raw);
            const double largest = *std::max_element(m.begin(), m.end());
            double gain = 1;
            // Near silence leaves the mean untouched, so a pause does not drive the gain up.
            if (largest > 0.0001) {
                double mean = 0;
                for (double v : m) mean += 20 * std::log10(std::max(v, 0.000001));
                mean /= bands;
                if (!s.mu) {
                    s.mu = mean;
                } else {
                    // The mean adapts ten times faster during a state's first two seconds.
                    const double tau = t - s.t0 <= 2 ? 1.0 : agcTau;
                    *s.mu += (mean - *s.mu) * (1 - std::exp(-kTick / tau));
                }
            }
            // A mean of -30 dB gives +7.8 dB, a factor of about 2.45.
            if (s.mu) gain = std::pow(10.0, std::clamp(agcTarget - *s.mu, -agcMax, agcMax) / 20);
            const std::array<int, bands> levels = slow14(m, gain);
            const int sum = std::accumulate(levels.begin(), levels.end(), 0);
            for (int b = 0; b < bands; ++b) {
                s.lv[size_t(b)] = sum == 0 ? 0 : std::pow(levels[size_t(b)] / 255.0, outGamma);
            }
        }
        const double dt = std::clamp(t - s.t, 0.0, 0.1);
        for (int b = 0; b < bands; ++b) {
            const double tau = s.lv[size_t(b)] > s.h[size_t(b)] ? rise : fall;
            s.h[size_t(b)] += (s.lv[size_t(b)] - s.h[size_t(b)]) * (1 - std::exp(-dt / tau));
        }
        s.t = t;
    }
    auto lin = [&s](double p) {
        // Band i is centred at (i + 0.5) / 14, so p = 0.5 gives q = 6.5, halfway between bands 6
        // and 7. Capping i at 12 keeps i + 1 in range.
        const double q = std::clamp(14 * p - 0.5, 0.0, 13.0);
        const int i = std::min(int(std::floor(q)), 12);
        const double f = q - i;
        return s.h[size_t(i)] * (1 - f) + s.h[size_t(i + 1)] * f;
    };
    x = std::clamp(x, 0.0, 1.0);
    return outGain * (0.25 * lin(x - blur) + 0.5 * lin(x) + 0.25 * lin(x + blur));
}

}  // namespace ovik::MarzelCore
