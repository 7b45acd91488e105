/*
 * Turns a coarse band spectrum in dB into fine frequency bins, finds beats and tempo from such
 * bins, lays keyboard keys out as rows, columns and canvas points, and drives effect simulations
 * at a fixed step. Each run, looked up by a string key, owns one simulation, and Runs::frame
 * replaces, restarts or advances it and hands back its colour list. Live runs are fed the caller's
 * reading, the others the made-up spectrum of demoRaw. The beat detector keeps its own running
 * state per band and needs its frames in time order. Colour and distance helpers for drawing close
 * the set.
 */
#include "effects/vendor/fgg_core.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

#include "effects/meters.h"

namespace ovik::FggCore {

namespace {

// Nearest integer, halves away from 0.
double nearest(double v) {
    return std::round(v);
}

// A not-a-number v passes through unchanged, because both comparisons against it are false.
double clampD(double v, double lo, double hi) {
    return std::min(std::max(v, lo), hi);
}

// Appends v and drops the oldest entries beyond `cap`; the vector's room is
// reserved up front, so this never allocates.
void pushCapped(std::vector<double>& v, double x, size_t cap) {
    if (v.size() >= cap)
        v.erase(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() - cap + 1));
    v.push_back(x);
}

}  // namespace

// --- Constants -------------------------------------------------------------

const std::array<std::string_view, 6>& modes() {
    static constexpr std::array<std::string_view, 6> names = {"波形跳动", "中央律动", "行音柱",
                                                              "音波扩散", "万键穿心", "S线律动"};
    return names;
}

Rgb heartColor() {
    return rgb(0xFF2D55);
}

bool isHeartCode(int64_t usage) {
    static constexpr std::array<int64_t, 20> codes = {37, 38, 45, 46, 24, 12, 18, 19, 47, 48,
                                                      13, 14, 15, 51, 52, 16, 54, 55, 56, 230};
    return std::find(codes.begin(), codes.end(), usage) != codes.end();
}

Rgb rgb(uint32_t hex) {
    return {((hex >> 16) & 0xFF) / 255.0, ((hex >> 8) & 0xFF) / 255.0, (hex & 0xFF) / 255.0};
}

// Xorshift generator: a state of 0 stays 0 for good, so the seed must not be 0. The shift by 11
// keeps the top 53 bits, which a double holds exactly, and the result lies in [0, 1).
double Rng::next() {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return static_cast<double>(s >> 11) * 0x1.0p-53;
}

// --- Spectrum ----------------------------------------------------------------

const std::array<int, nBins>& binRaw() {
    // Maps each fine bin to the raw band holding its frequency, on a logarithmic scale. Bins below
    // the lowest band share band 0, which also keeps bin 0 (0 Hz) away from the logarithm; -1
    // marks bins at or above rawHi, which waDb has to extrapolate.
    static const std::array<int, nBins> table = [] {
        std::array<int, nBins> t{};
        const double span = std::log(Music::rawHi / Music::rawLo);
        for (int i = 0; i < nBins; ++i) {
            const double f = i * binHz;
            if (f >= Music::rawHi) {
                t[static_cast<size_t>(i)] = -1;
            } else if (f < Music::rawLo) {
                t[static_cast<size_t>(i)] = 0;
            } else {
                const double k = std::trunc(Music::rawN * std::log(f / Music::rawLo) / span);
                // Rounding just under rawHi could give rawN itself, one past the last band.
                t[static_cast<size_t>(i)] = std::min(Music::rawN - 1, static_cast<int>(k));
            }
        }
        return t;
    }();
    return table;
}

const Bins& binOct() {
    static const Bins table = [] {
        Bins t{};
        for (int i = 0; i < nBins; ++i) {
            // Octaves above rawHi, 0 for everything below it. Bin 0 yields minus infinity, which
            // the max turns into 0.
            t[static_cast<size_t>(i)] = std::max(0.0, std::log2(i * binHz / Music::rawHi));
        }
        return t;
    }();
    return table;
}

// Returns false on a short or silent spectrum and then leaves out untouched, so callers must
// handle that case themselves, as bytesOf does.
bool waDb(std::span<const double> raw, Bins& out) {
    if (raw.size() < static_cast<size_t>(Music::rawN)) return false;
    const double loudest = *std::max_element(raw.begin(), raw.end());
    // Not-a-number never counts as sound.
    if (!(loudest > -119)) return false;
    const double top = raw[Music::rawN - 1];
    const std::array<int, nBins>& bands = binRaw();
    const Bins& oct = binOct();
    for (size_t i = 0; i < static_cast<size_t>(nBins); ++i) {
        // Above the raw range the last band is carried on, falling 40 dB per octave: a bin at
        // twice rawHi gets top - 40.
        const double level = bands[i] < 0 ? top - 40 * oct[i] : raw[static_cast<size_t>(bands[i])];
        out[i] = level - dbOffset;
    }
    return true;
}

double byteOf(double db) {
    // Maps -100..-30 dB onto 0..255. For example, -65 dB gives 35 * 255 / 70 = 127.5, floored to
    // 127.
    const double v = std::floor((db + 100) * 255 / 70);
    // Written as a negated test so that not-a-number also ends up as 0.
    if (!(v > 0)) return 0;
    return std::min(v, 255.0);
}

void bytesOf(std::span<const double> raw, Bins& out) {
    if (!waDb(raw, out)) {
        out.fill(0);
        return;
    }
    for (double& v : out) v = byteOf(v);
}

Raw demoRaw(double t) {
    // Where each band's centre lies on the demo spectrum (0 at 40 Hz, 1 at
    // 14 kHz); it never changes, so it is worked out once.
    static const Raw place = [] {
        Raw p{};
        const double ratio = Music::rawHi / Music::rawLo;
        const double span = std::log(350.0);
        for (int k = 0; k < Music::rawN; ++k) {
            const double f = Music::rawLo * std::pow(ratio, (k + 0.5) / Music::rawN);
            p[static_cast<size_t>(k)] = std::log(std::max(f, 40.0) / 40) / span;
        }
        return p;
    }();
    const Music m = AudioMeter::demo(t);
    Raw r{};
    for (size_t k = 0; k < r.size(); ++k) r[k] = m.band(place[k]) * 52 - 4.1;
    return r;
}

// --- Beat detector -------------------------------------------------------------

Beat::Beat() {
    for (int k = 0; k < 3; ++k) {
        hist[static_cast<size_t>(k)].reserve(histN + 1);
        beatT[static_cast<size_t>(k)].reserve(beatsN + 1);
    }
    // Far enough in the past that the 80 ms gap in detect() cannot hold back the first beat.
    lastBeat.fill(-1e12);
}

void Beat::reset() {
    // Clearing keeps the room reserved in the constructor, which pushCapped relies on.
    for (std::vector<double>& h : hist) h.clear();
    for (std::vector<double>& b : beatT) b.clear();
    lastBeat.fill(-1e12);
    mean.fill(0);
    vari.fill(0);
    lastE.fill(0);
}

// Root mean square of bins a to b, both ends included.
double Beat::energy(std::span<const double> bins, int a, int b) {
    double sum = 0;
    for (int k = a; k <= b; ++k) sum += bins[static_cast<size_t>(k)] * bins[static_cast<size_t>(k)];
    return std::sqrt(sum / (b - a + 1));
}

Beat::Result Beat::detect(std::span<const double> bins, double now) {
    Result res;
    // A short spectrum returns an empty result and leaves the running state as it was.
    if (bins.size() < static_cast<size_t>(nBins)) return res;
    const std::array<double, 3> e = {energy(bins, 0, 100), energy(bins, 111, 500),
                                     energy(bins, 501, 1023)};
    std::array<double, 3> prev{};
    std::array<bool, 3> evaluated{};
    std::array<double, 3> ratio{}, flux{}, thresh{};
    int hot = 0;
    for (size_t k = 0; k < 3; ++k) {
        // The previous energy must be saved before lastE is overwritten below, as flux needs both.
        prev[k] = lastE[k];
        pushCapped(hist[k], e[k], histN);
        mean[k] = 0.85 * mean[k] + 0.15 * e[k];
        // The deviation is taken from the mean just updated, so swapping these two lines would
        // change the thresholds.
        vari[k] = 0.85 * vari[k] + 0.15 * (e[k] - mean[k]) * (e[k] - mean[k]);
        lastE[k] = e[k];
        // The mean starts at 0 and after ten frames of constant energy has reached only about 80%
        // of it, so earlier frames are not judged. The size test also makes the look-back of three
        // entries valid, and the mean test guards the divisions.
        if (hist[k].size() < 10 || !(mean[k] > 0)) continue;
        evaluated[k] = true;
        ratio[k] = e[k] / mean[k];
        const double h = hist[k][hist[k].size() - 3];
        // Change of the rise, not the rise itself: energies 10, 12, 20 give (20 - 12) - (12 - 10)
        // = 6.
        flux[k] = (e[k] - prev[k]) - (prev[k] - h);
        // A spread that is large against the mean lowers the bar. At 20% of the mean the factor is
        // 0.94 and the threshold 1.175; overall it stays within 1.125 to 1.25.
        thresh[k] =
            vari[k] > 0 ? 1.25 * clampD(1 - 0.3 * std::sqrt(vari[k]) / mean[k], 0.9, 1.1) : 1.25;
        if (ratio[k] > 1.1) ++hot;
    }
    // A rise in two or more bands at once strengthens all of them. This needs the final count,
    // hence the second loop.
    const double mul = hot >= 2 ? 1.15 : 1.0;
    for (size_t k = 0; k < 3; ++k) {
        if (!evaluated[k]) continue;
        const double boost = flux[k] > 0 ? std::min(1 + 0.1 * flux[k], 1.2) : 1.0;
        const double score = boost * ratio[k] * mul;
        if (score >= thresh[k] && now - lastBeat[k] >= 80) {
            res.beat[k] = true;
            // Confidence grows from 0 at the threshold to 1 at one and a half times it: threshold
            // 1.2 and score 1.5 give 0.3 / 0.6 = 0.5, before the bonuses.
            const double x = (score - thresh[k]) / (0.5 * thresh[k]);
            const double fluxBonus = flux[k] > 0 ? std::min(0.05 * flux[k], 0.3) : 0.0;
            res.conf[k] = std::min(1.0, x + fluxBonus + (hot >= 2 ? 0.15 : 0.0));
            lastBeat[k] = now;
            pushCapped(beatT[k], now, beatsN);
        } else if (ratio[k] > 1.05) {
            res.conf[k] = std::min((ratio[k] - 1.05) / 0.2, 0.4);
        }
    }
    return res;
}

namespace {

// Median of a list it may reorder.
double medianInPlace(std::span<double> v) {
    // The list must hold at least one value; an even count averages the middle two.
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace

double Beat::median(std::span<const double> v) {
    std::vector<double> copy(v.begin(), v.end());
    return medianInPlace(copy);
}

// Takes beat times in milliseconds, oldest first, and returns 0 when no tempo can be told,
// otherwise a whole number from 40 to 200.
double Beat::bpm(std::span<const double> times) {
    if (times.size() < 2) return 0;
    if (times.size() > beatsN) times = times.subspan(times.size() - beatsN);
    // At most 29 intervals: fixed room on the stack, nothing allocated.
    std::array<double, beatsN> iv{};
    size_t n = 0;
    for (size_t i = 1; i < times.size(); ++i) {
        const double d = times[i] - times[i - 1];
        // These limits match 200 and 40 beats per minute, so pauses and double triggers are left
        // out.
        if (d > 300 && d < 1500) iv[n++] = d;
    }
    if (n == 0) return 0;
    std::array<double, beatsN> used{};
    size_t m = 0;
    // With six or more intervals, those beyond 1.5 quartile ranges are dropped as outliers. With 8
    // intervals the quartiles are sorted entries 2 and 6.
    if (n >= 6) {
        std::array<double, beatsN> sorted = iv;
        std::sort(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(n));
        const double q1 = sorted[static_cast<size_t>(0.25 * static_cast<double>(n))];
        const double q3 = sorted[static_cast<size_t>(0.75 * static_cast<double>(n))];
        const double lo = q1 - 1.5 * (q3 - q1), hi = q3 + 1.5 * (q3 - q1);
        for (size_t i = 0; i < n; ++i) {
            if (iv[i] >= lo && iv[i] <= hi) used[m++] = iv[i];
        }
    }
    // Covers both the unfiltered case, where m is still 0, and a filter that left too little.
    if (m < 3) {
        used = iv;
        m = n;
    }
    const auto [shortest, longest] =
        std::minmax_element(used.begin(), used.begin() + static_cast<std::ptrdiff_t>(m));
    const double lo = *shortest, hi = *longest;
    std::array<double, beatsN> scratch = used;
    double bpm = 60000 / medianInPlace(std::span<double>(scratch.data(), m));
    // Longest about twice the shortest suggests skipped beats, so the shortest interval counts.
    // For 500, 500, 1000, 1000 the median 750 would give 80, while this gives 120.
    if (m >= 4 && hi / lo > 1.8 && hi / lo < 2.2) bpm = 60000 / lo;
    return clampD(nearest(bpm), 40, 200);
}

// --- Grid ------------------------------------------------------------------

Grid grid(std::span<const GridKey> keys, std::string tag) {
    Grid g;
    g.tag = std::move(tag);
    const size_t n = keys.size();
    // Only the tag is set for an empty layout; the medians and keys[0] below need at least one
    // key.
    if (n == 0) return g;

    auto medianAt = [&](auto field) {
        std::vector<double> v;
        v.reserve(n);
        for (const GridKey& k : keys) v.push_back(field(k));
        std::sort(v.begin(), v.end());
        return v[n / 2];
    };
    const double tol = 0.5 * medianAt([](const GridKey& k) { return k.h; });

    // The key pitch from a pair of neighbouring letter or digit keys.
    std::optional<double> pitch;
    static constexpr std::array<std::pair<int64_t, int64_t>, 4> pairs = {
        {{20, 26}, {4, 22}, {29, 27}, {30, 31}}};
    for (const auto& [u1, u2] : pairs) {
        const auto first = [&](int64_t code) {
            return std::find_if(keys.begin(), keys.end(),
                                [&](const GridKey& k) { return k.code == code; });
        };
        const auto a = first(u1), b = first(u2);
        if (a == keys.end() || b == keys.end()) continue;
        const double dx = std::abs(b->x - a->x);
        if (dx > tol) {
            pitch = dx;
            break;
        }
    }
    // Without a usable pair the pitch is estimated from the key width. The floor of 1 keeps the
    // later divisions by u valid.
    const double u =
        pitch ? *pitch : std::max(1.05 * medianAt([](const GridKey& k) { return k.w; }), 1.0);

    double minX = keys[0].x, maxX = keys[0].x, minY = keys[0].y, maxY = keys[0].y;
    for (const GridKey& k : keys) {
        minX = std::min(minX, k.x);
        maxX = std::max(maxX, k.x);
        minY = std::min(minY, k.y);
        maxY = std::max(maxY, k.y);
    }

    std::vector<int> order(n);
    for (size_t i = 0; i < n; ++i) order[i] = static_cast<int>(i);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        return keys[static_cast<size_t>(a)].y < keys[static_cast<size_t>(b)].y;
    });
    std::vector<std::vector<int>> rowIds;
    double rowY = 0;
    for (int id : order) {
        const double y = keys[static_cast<size_t>(id)].y;
        // Compared with the first key of the row, not the previous one, so small offsets cannot
        // add up. With tol 10, heights 0, 8, 16 make two rows, since 16 > 0 + 10.
        if (rowIds.empty() || y > rowY + tol) {
            rowIds.emplace_back();
            rowY = y;
        }
        rowIds.back().push_back(id);
    }

    int maxCol = 0;
    for (std::vector<int>& ids : rowIds) {
        std::stable_sort(ids.begin(), ids.end(), [&](int a, int b) {
            return keys[static_cast<size_t>(a)].x < keys[static_cast<size_t>(b)].x;
        });
        std::vector<Grid::Member> row;
        row.reserve(ids.size());
        for (int id : ids) {
            const GridKey& k = keys[static_cast<size_t>(id)];
            // Columns count pitches from the leftmost key, so wide keys leave gaps: a key 2.5
            // pitches in lands in column 3.
            const int col = static_cast<int>(nearest((k.x - minX) / u));
            maxCol = std::max(maxCol, col);
            row.push_back({id, col, static_cast<int>(k.code)});
        }
        g.rows.push_back(std::move(row));
    }
    g.cols = std::max(1, maxCol + 1);

    g.hCol = g.cols / 2;
    // A lambda, so that its return leaves both loops at the first match; otherwise the middle
    // column stands.
    [&] {
        for (const auto& row : g.rows) {
            for (const Grid::Member& m : row) {
                if (m.code == 11) {
                    g.hCol = m.col;
                    return;
                }
            }
        }
    }();

    // Indexed by position in keys, like pts; the ids in rows refer to the same positions.
    g.heart.resize(n);
    for (size_t i = 0; i < n; ++i) g.heart[i] = keys[i].inHeart;

    const double cx = (minX + maxX) / 2, cy = (minY + maxY) / 2;
    // One key pitch becomes 38 canvas units around the centre (400, 250), so a key one pitch to
    // the right of centre gets x = 438.5.
    const double s = 38 / u;
    g.pts.reserve(n);
    for (const GridKey& k : keys) {
        const double px = clampD(nearest((k.x - cx) * s + 400), 0, 799);
        const double py = clampD(nearest((k.y - cy) * s + 250), 0, 499);
        g.pts.push_back({px + 0.5, py + 0.5});
    }
    g.n = static_cast<int>(n);
    return g;
}

// --- Simulations -------------------------------------------------------------

Sim::Sim(Grid grid) : g(std::move(grid)), out(static_cast<size_t>(g.n)) {}

void Sim::tick(std::span<const double> /*raw*/, double /*ms*/) {}

// Refusing by default makes Runs::frame build a new simulation in place of a stale one.
bool Sim::restart() {
    return false;
}

// --- Runner ------------------------------------------------------------------

const std::vector<Rgb>& Runs::frame(std::string_view key, bool live, double now, double speed,
                                    const Grid& grid, const RawFn& raw, const MakeSim& make) {
    static const std::vector<Rgb> none;
    // Bad times are turned away before any run is touched, since they would spoil its clocks for
    // later frames.
    if (!std::isfinite(now) || !std::isfinite(speed)) return none;
    auto it = runs_.find(key);
    if (it == runs_.end()) it = runs_.emplace(std::string(key), Run{}).first;
    Run& run = it->second;
    // A run starts over when its layout tag changes, time goes backwards or the pause was too
    // long.
    const bool stale =
        !run.sim || run.sim->g.tag != grid.tag || run.now > now || now - run.now > maxPause;
    if (stale) {
        // restart() is asked only of a simulation whose layout still fits; the test order also
        // keeps a null one from being used.
        if (!run.sim || run.sim->g.tag != grid.tag || !run.sim->restart()) run.sim = make(grid);
        run.now = now;
        run.simT = now;
        // A preview starts with a backlog of previewLead for the loop below to work off, while a
        // live run starts with none.
        run.tickT = live ? now : now - previewLead;
    }
    // simT follows the clock scaled by speed, and tickT trails it in fixed steps. At speed 2, half
    // a second between frames adds one second.
    run.simT += (now - run.now) * std::max(speed, minSpeed);
    run.now = now;

    std::optional<Raw> liveRaw;
    // Read once per call, so all steps of this frame share one reading, whereas the demo is worked
    // out anew for each step.
    if (live && raw) liveRaw = raw();
    int steps = 0;
    while (steps < maxSteps && run.simT >= run.tickT + stepSec) {
        run.tickT += stepSec;
        if (liveRaw) {
            run.sim->tick(*liveRaw, run.tickT * 1000);
        } else if (live) {
            // Live without a reading passes an empty spectrum, which waDb treats as silence.
            run.sim->tick({}, run.tickT * 1000);
        } else {
            const Raw demo = demoRaw(run.tickT);
            run.sim->tick(demo, run.tickT * 1000);
        }
        ++steps;
    }
    // A stall is not caught up: the backlog is dropped.
    if (steps == maxSteps) run.tickT = run.simT;
    return run.sim->out;
}

// Unlike frame(), this never creates a run; an unknown key gives null.
const Runs::Run* Runs::find(std::string_view key) const {
    const auto it = runs_.find(key);
    return it == runs_.end() ? nullptr : &it->second;
}

// --- Canvas drawing helpers ----------------------------------------------------

Rgb hsl(double h, double s, double l) {
    s = clampD(s, 0, 100) / 100;
    l = clampD(l, 0, 100) / 100;
    const double a = s * std::min(l, 1 - l);
    auto f = [&](double n) {
        double k = std::fmod(n + h / 30, 12.0);
        if (k < 0) k += 12;
        return 255 * (l - a * std::max(-1.0, std::min({k - 3, 9 - k, 1.0})));
    };
    return {f(0), f(8), f(4)};
}

double segDist(double px, double py, double ax, double ay, double bx, double by) {
    const double dx = bx - ax, dy = by - ay;
    const Grid::Point o = segOffset(px, py, ax, ay, dx, dy, dx * dx + dy * dy);
    return std::hypot(o.x, o.y);
}

// The caller supplies d and ang, the polar form of the point about the centre, and they must agree
// with px and py. The arc runs from a0 up to a1.
double arcDist(double d, double ang, double r, double a0, double a1, double px, double py,
               double cx, double cy) {
    constexpr double tau = 2 * std::numbers::pi;
    // Wrapping the angle relative to a0 handles arcs across the seam: a0 = 3, a1 = 4, ang = -2.5
    // gives about 0.78, inside the sweep of 1.
    double rel = std::fmod(ang - a0, tau);
    if (rel < 0) rel += tau;
    if (rel <= a1 - a0) return std::abs(d - r);
    // Outside the sweep the nearest point of the arc is one of its two ends.
    const double e0 = std::hypot(px - (cx + r * std::cos(a0)), py - (cy + r * std::sin(a0)));
    const double e1 = std::hypot(px - (cx + r * std::cos(a1)), py - (cy + r * std::sin(a1)));
    return std::min(e0, e1);
}

}  // namespace ovik::FggCore
