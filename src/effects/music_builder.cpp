/*
 * Turns a per-key colour function into a music effect and runs the 24-column meter of the soft
 * spectrum. Each render reads the shared audio meter, eases the frame, publishes the board
 * geometry and then colours the keys, in that order, because a colour function may look up the
 * geometry while it runs. The meter keeps one state per board behind a lock: the first key that
 * asks at a new render time advances it, and further keys of that frame only read it. Column
 * centres and bin weights are derived from the level table once and reused.
 */
#include "effects/music_builder.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <optional>
#include <utility>

#include "boards/mus_geo.h"
#include "boards/render_board.h"
#include "effects/meters.h"

namespace ovik {

namespace {

constexpr int K = 24;           // columns
constexpr double kRise = 0.02;  // rise time of the shown level, s
constexpr double kHold = 0.08;  // a column holds its top this long before falling, s
constexpr double kSilentDb = -100;

using Cols = std::array<double, K>;

// One board's soft spectrum.
struct SoftState {
    // Render time of the last step; a call with the same time changes nothing.
    double t = 0;
    // Empty until the first frame that is not silent. That frame then becomes the mean itself, so
    // the start does not count as a jump.
    std::optional<Cols> mu;  // running mean, dB
    Cols vr;                 // running variance
    Cols h{};                // shown level
    std::optional<Cols> prev;
    double prevT = -9;
    Cols fe{};  // flux envelope
    // When each column last rose; its fall waits until kHold has passed since then.
    Cols peakT;

    // A variance of 36 is a starting deviation of 6 dB. With render times from 0 up, the -9 marks
    // lie far enough back that neither the flux interval nor the hold delays the first step.
    explicit SoftState(double t) : t(t) {
        vr.fill(36);
        peakT.fill(-9);
    }
};

double mean(const Cols& v) {
    double s = 0;
    for (double x : v) s += x;
    return s / K;
}

int nearestUp(double p) {
    return static_cast<int>(std::round(p));  // p >= 0: halves go up
}

}  // namespace

struct SoftBandMeter::Boards {
    std::mutex lock;  // guards st
    std::map<std::string, SoftState, std::less<>> st;
};

SoftBandMeter::SoftBandMeter() : boards_(std::make_unique<Boards>()) {}
SoftBandMeter::~SoftBandMeter() = default;

const std::array<SoftLevel, 3>& softLevels() {
    static const std::array<SoftLevel, 3> levels = {{
        {44.6, 3708, 0.82, 0.74, 2.44, 0.7, 0.6, 2.72, 2.36, 4.96, 0.975, 0.93, 0.135, 0.162, 0.885,
         0.407, 0.816},
        {44.3, 4640, 0.91, 0.8, 2.6, 0.66, 0.35, 2.94, 1.95, 3.44, 0.737, 1.28, 0.068, 0.052, 0.651,
         0.426, 0.939},
        {47.4, 5125, 1.07, 0.7, 2.68, 0.81, 0.77, 2.87, 2.43, 4.98, 0.984, 1.25, 0.105, 0.157,
         0.489, 0.4, 0.88},
    }};
    return levels;
}

// Column j sits at fLo * (fHi / fLo)^((j / 23)^curve), so the end columns fall on fLo and fHi. A
// curve below 1 moves the inner columns up in frequency, one above 1 moves them down.
const std::array<std::array<double, 24>, 3>& softCenterHz() {
    static const std::array<std::array<double, 24>, 3> hz = [] {
        std::array<std::array<double, 24>, 3> out{};
        for (size_t l = 0; l < 3; ++l) {
            const SoftLevel& L = softLevels()[l];
            for (int j = 0; j < K; ++j) {
                out[l][static_cast<size_t>(j)] =
                    L.fLo * std::pow(L.fHi / L.fLo, std::pow(j / 23.0, L.curve));
            }
        }
        return out;
    }();
    return hz;
}

const std::array<std::array<std::vector<SoftWeight>, 24>, 3>& softWeights() {
    static const std::array<std::array<std::vector<SoftWeight>, 24>, 3> weights = [] {
        std::array<std::array<std::vector<SoftWeight>, 24>, 3> out;
        const double span = std::log(Music::rawHi / Music::rawLo);
        for (size_t l = 0; l < 3; ++l) {
            // Each column's centre on the raw bin axis.
            Cols p{};
            for (size_t j = 0; j < K; ++j) {
                // Bin b covers b - 0.5 to b + 0.5 on this axis, so rawLo lands on -0.5 and rawHi
                // on rawN - 0.5.
                p[j] = std::log(softCenterHz()[l][j] / Music::rawLo) / span * Music::rawN - 0.5;
            }
            for (size_t j = 0; j < K; ++j) {
                const double d = j == 0       ? p[1] - p[0]
                                 : j == K - 1 ? p[K - 1] - p[K - 2]
                                              : (p[j + 1] - p[j - 1]) * 0.5;
                // Half a bin to each side is the minimum, so a narrow column still spans one whole
                // bin. For p = 10.2 and w = 0.5, bin 10 gets 0.8 and bin 11 gets 0.2; bin 9 has a
                // negative overlap and is left out.
                const double w = std::max(d * softLevels()[l].bwf * 0.5, 0.5);
                const auto from = static_cast<int>(std::floor(p[j] - w));
                const auto to = static_cast<int>(std::ceil(p[j] + w));
                for (int b = from; b <= to; ++b) {
                    const double overlap =
                        std::min(p[j] + w, b + 0.5) - std::max(p[j] - w, b - 0.5);
                    if (overlap > 0) {
                        // Overlap beyond either end of the spectrum is credited to the edge bin,
                        // which can then appear more than once in a column's list.
                        out[l][j].push_back({std::clamp(b, 0, Music::rawN - 1), overlap});
                    }
                }
            }
        }
        return out;
    }();
    return weights;
}

double SoftBandMeter::band(const Music& music, double t, double x) {
    const std::optional<std::string>& board = RenderContext::board();
    if (!board) return music.band(x);

    const auto li = static_cast<size_t>(level());
    const SoftLevel& L = softLevels()[li];
    // Held until the return, because the reading at the end still refers into the board's state.
    std::lock_guard lock(boards_->lock);
    auto it = boards_->st.find(*board);
    if (it == boards_->st.end()) {
        // A new board shows nothing until its next frame.
        it = boards_->st.emplace(*board, SoftState(t)).first;
    } else if (it->second.t != t) {
        SoftState& e = it->second;
        // Time that runs backwards counts as no time, and a long pause moves the state by 0.1 s at
        // most.
        const double dt = std::min(std::max(t - e.t, 0.0), 0.1);
        const bool silent = *std::max_element(music.raw.begin(), music.raw.end()) < kSilentDb;

        Cols cur;
        cur.fill(-120);
        // Silence leaves the mean, the variance and the flux reference untouched, so music resumes
        // against the statistics from before the pause.
        if (!silent) {
            for (size_t j = 0; j < K; ++j) {
                double sum = 0, sumW = 0;
                for (const SoftWeight& w : softWeights()[li][j]) {
                    // The average is taken in power, not in dB: 0 dB and -20 dB in equal parts
                    // give 0.505, about -3 dB, where a mean of the dB values would give -10.
                    sum += w.w * std::pow(10.0, music.raw[static_cast<size_t>(w.bin)] / 10);
                    sumW += w.w;
                }
                cur[j] = 10 * std::log10(sum / std::max(sumW, 1e-9) + 1e-12);
            }
            if (!e.mu) e.mu = cur;
            const double k = std::exp(-dt / L.tau);
            for (size_t j = 0; j < K; ++j) {
                (*e.mu)[j] += (cur[j] - (*e.mu)[j]) * (1 - k);
                const double d = cur[j] - (*e.mu)[j];
                e.vr[j] += (d * d - e.vr[j]) * (1 - k);
            }
        }

        const double sigma = std::sqrt(mean(e.vr));
        Cols dev{};
        if (e.mu) {
            const double meanMu = mean(*e.mu);
            for (size_t j = 0; j < K; ++j) {
                // The reference blends the column's own mean with that of all columns. At perBand
                // = 1 the lasting shape of the spectrum would vanish, at 0 all of it would stay.
                dev[j] = cur[j] - ((*e.mu)[j] * L.perBand + (1 - L.perBand) * meanMu);
            }
        }
        const double meanDev = mean(dev);

        // Onset flux: how much each column rose since the last flux step,
        // less a share of the mean rise, so a broadband swell does not light
        // every column alike.
        Cols flux{};
        // Steps of at least 33 ms keep the rise from depending so much on how often the board
        // renders.
        if (t - e.prevT >= 0.033 && !silent) {
            if (e.prev) {
                for (size_t j = 0; j < K; ++j) flux[j] = std::max(cur[j] - (*e.prev)[j], 0.0);
            }
            const double meanFlux = mean(flux);
            for (double& f : flux) f -= L.fcon * meanFlux;
            e.prev = cur;
            e.prevT = t;
        }

        for (size_t j = 0; j < K; ++j) {
            const double s =
                std::max(std::sqrt(e.vr[j]) * L.sigOwn + (1 - L.sigOwn) * sigma, L.sigMin);
            // A stronger onset replaces the envelope at once; otherwise it decays with ftau.
            e.fe[j] = std::max(std::max(flux[j], 0.0) / s, e.fe[j] * std::exp(-dt / L.ftau));
            double u = 0;
            if (!silent && e.mu) {
                // Maps -lo..hi deviations to 0..1, apart from the contrast term. At the first
                // level a column with dev and meanDev both 0 gives 0.6 / 3.32 = 0.18, which gamma
                // 2.36 presses down to about 0.02, so average sound stays almost dark.
                const double z = std::clamp(
                    (L.lo * s + (dev[j] - meanDev) * L.con + dev[j]) / (s * (L.hi + L.lo)), 0.0,
                    1.0);
                u = e.fe[j] * L.wf + std::pow(z, L.gamma);
            }
            if (u > e.h[j]) {
                e.h[j] += (u - e.h[j]) * (1 - std::exp(-dt / (music.tune.riseMul * kRise)));
                e.peakT[j] = t;
            } else if (t - e.peakT[j] > kHold) {
                e.h[j] += (u - e.h[j]) * (1 - std::exp(-dt / (music.tune.fallMul * L.fall)));
            }
        }
        e.t = t;
    }

    const Cols& h = it->second.h;
    const double p = std::min(std::max(x, 0.0), 1.0) * (K - 1);
    const auto c = static_cast<size_t>(nearestUp(p));
    // Stopping at K - 2 keeps n + 1 in range: x = 1 gives p = 23, n = 22 and a = 1, which reads
    // column 23 alone.
    const auto n = static_cast<size_t>(std::min(static_cast<int>(p), K - 2));
    const double a = p - static_cast<double>(n);
    const auto g = [&](size_t j) {
        return music.tune.gains ? music.tune.gains->hz(softCenterHz()[li][j]) : 1.0;
    };
    const double lin = (a * h[n + 1] * g(n + 1) + (1 - a) * h[n] * g(n)) * L.gain;
    const double near = L.gain * h[c] * g(c);
    const double w = music.tune.colMix;
    if (w <= 0) return lin;
    if (w >= 1) return near;
    return near * w + (1 - w) * lin;
}

SoftBandMeter& softBandMeter() {
    static SoftBandMeter s;
    return s;
}

KeyFade& softFade() {
    static KeyFade f(0.021, 0.06);
    return f;
}

namespace {

// What the per-key colour call of one music frame needs.
struct MusicPass {
    const MusicFn& f;
    const Music& m;
    const Rect& box;
    const Transform& tr;
    double t;
};

Frame renderMusic(const MusicFn& f, double t, const KeySlots& keys, const Transform& tr) {
    Music m = AudioMeter::shared().read(t);
    m = MusicEase::apply(m, t);
    MusGeo::use(MusGeo::of(keys));
    const MusGeo& geo = MusGeo::current();
    // Holds references to the local frame and the geometry, so it must not outlive this call.
    const MusicPass pass{f, m, geo.box, tr, std::fmod(t, 100000)};
    // pack publishes the key fit before the first key.
    return ReactiveEffect::pack(keys, [&pass](const KeySlot& k) {
        double x = (k.rect.midX() - pass.box.x) / pass.box.w;
        double y = (k.rect.midY() - pass.box.y) / pass.box.h;
        if (pass.tr.flipH) x = 1 - x;
        if (pass.tr.flipV) y = 1 - y;
        return pass.f(pass.m, pass.t, x, y, k);
    });
}

}  // namespace

ReactiveEffect mus(std::string name, MusicFn f) {
    ReactiveEffect e;
    e.name = std::move(name);
    e.ambient = true;
    e.music = true;
    e.screen = false;
    e.renderT = [f](double t, double, const KeySlots& keys, const Transform& tr) {
        return renderMusic(f, t, keys, tr);
    };
    // This entry receives no transform, so the board is drawn without flips.
    e.render = [f](double t, const Presses&, const HeldSlots&, double, const KeySlots& keys) {
        return renderMusic(f, t, keys, Transform{});
    };
    return e;
}

}  // namespace ovik
