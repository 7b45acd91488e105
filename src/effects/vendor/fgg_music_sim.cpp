/*
 * Turns each 16 ms step of the music spectrum into one colour per key, in one of several looks
 * picked by the mode. A step runs the beat detector first, then updates tempo, silence and wave
 * state, and then lets one drawing routine offer colours to keys. Offers compete by brightness,
 * and the winners are copied to the output as fractions. Drawers keep eased values, histories and
 * waves between steps, so the picture depends on earlier steps and a restart has to clear them
 * all.
 */
#include <algorithm>
#include <cmath>
#include <numbers>

#include "effects/vendor/fgg_sims.h"

namespace ovik::FggCore {

namespace {

double clampD(double v, double lo, double hi) {
    return std::min(std::max(v, lo), hi);
}

// Smootherstep: 0 at 0, 1 at 1, flat at both ends.
double smoother(double t) {
    // There is no clamp here, so callers must pass t within 0..1. The ease is symmetric about the
    // middle: 0.5 stays 0.5, while 0.25 gives about 0.10.
    return t * t * t * (t * (6 * t - 15) + 10);
}

Rgb scaled(const Rgb& c, double k) {
    return {c.r * k, c.g * k, c.b * k};
}

}  // namespace

// Bar height, in rows, at position x (0 is the low end, 1 the high end) for three band
// confidences. Nine control values blend the bands from low to high, x picks weights for up to
// three neighbouring ones, and the weighted sum is scaled by the row count. For confidences 1, 0,
// 0 at x = 0 and 6 rows, that is 1 * (1.35 + 0.4) * 6 = 10.5.
double spectrumHeight(double x, std::span<const double> conf, int rows) {
    const double c0 = conf[0], c1 = conf[1], c2 = conf[2];
    // With all three at zero, the balance below would divide by zero.
    if (c0 == 0 && c1 == 0 && c2 == 0) return 0;

    // Control values from low to high.
    const std::array<double, 9> v = {
        c0, 0.9 * c0 + 0.1 * c1, 0.6 * c0 + 0.4 * c1, 0.3 * c0 + 0.7 * c1,
        c1, 0.7 * c1 + 0.3 * c2, 0.4 * c1 + 0.6 * c2, 0.1 * c1 + 0.9 * c2,
        c2};
    const double mx = std::max({c0, c1, c2});
    // 1 when the bands are equal, down to 1/3 when one band holds everything.
    const double balance = (c0 + c1 + c2) / (3 * mx);
    // A dominant band widens its own region.
    const double dL = 0.08 * std::max(0.0, c0 - std::max(c1, c2));
    const double dMraw = std::max(0.0, c1 - std::max(c0, c2));
    const double dM = 0.05 * dMraw;
    const double dH = 0.08 * std::max(0.0, c2 - std::max(c0, c1));
    // The clamp ranges do not overlap, so the eight borders stay in ascending order whatever the
    // confidences. The branches below rely on that: each one divides by the width of its region.
    const std::array<double, 8> b = {
        clampD(0.08 - 0.5 * dL, 0.06, 0.12),     clampD(0.18 - 0.7 * dL, 0.14, 0.24),
        clampD(0.3 - dL + 0.5 * dM, 0.26, 0.36), clampD(0.42 + 0.6 * dM, 0.38, 0.48),
        clampD(0.55 + 0.7 * dM, 0.5, 0.6),       clampD(0.68 - 0.5 * dM + dH, 0.62, 0.74),
        clampD(0.8 + 0.7 * dH, 0.76, 0.86),      clampD(0.9 + 0.5 * dH, 0.88, 0.94)};

    // Weights of the nine control values. The raw weights of a region need not total 1; at x =
    // b[0] they are 0.6, 0.7 and 0.2, which the division by their sum turns into 0.4, 0.47 and
    // 0.13.
    std::array<double, 9> w{};
    auto within = [&](double lo, double hi) { return smoother((x - lo) / (hi - lo)); };
    if (x <= b[0]) {
        const double t = smoother(x / b[0]);
        w[0] = 1 - 0.4 * t;
        w[1] = 0.7 * t;
        w[2] = 0.2 * t * t;
    } else if (x <= b[1]) {
        const double t = within(b[0], b[1]);
        w[0] = 0.3 * (1 - t);
        w[1] = 0.95 - 0.2 * std::abs(t - 0.5);
        w[2] = 0.5 * t;
    } else if (x <= b[2]) {
        const double t = within(b[1], b[2]);
        w[1] = 0.4 * (1 - t);
        w[2] = 0.95 - 0.25 * std::abs(t - 0.5);
        w[3] = 0.5 * t;
    } else if (x <= b[3]) {
        const double t = within(b[2], b[3]);
        w[2] = 0.35 * (1 - t);
        w[3] = 0.92 - 0.2 * std::abs(t - 0.5);
        w[4] = 0.55 * t;
    } else if (x <= b[4]) {
        const double t = within(b[3], b[4]);
        w[3] = 0.3 * (1 - t);
        // The middle region gets up to 0.25 extra weight on the pure mid value when mids lead both
        // other bands.
        w[4] = 0.98 - 0.15 * std::abs(t - 0.5) + (dMraw > 0 ? std::min(0.4 * dMraw, 0.25) : 0.0);
        w[5] = 0.55 * t;
    } else if (x <= b[5]) {
        const double t = within(b[4], b[5]);
        w[4] = 0.55 * (1 - t);
        w[5] = 0.92 - 0.2 * std::abs(t - 0.5);
        w[6] = 0.35 * t;
    } else if (x <= b[6]) {
        const double t = within(b[5], b[6]);
        w[5] = 0.5 * (1 - t);
        w[6] = 0.95 - 0.25 * std::abs(t - 0.5);
        w[7] = 0.4 * t;
    } else if (x <= b[7]) {
        const double t = within(b[6], b[7]);
        w[6] = 0.5 * (1 - t);
        w[7] = 0.95 - 0.2 * std::abs(t - 0.5);
        w[8] = 0.7 * t;
    } else {
        // Here t runs backwards, from 1 at the last border to 0 at x = 1, so the right edge shows
        // the pure high value just as x = 0 shows the pure low one.
        const double t = 1 - smoother((x - b[7]) / (1 - b[7]));
        w[8] = 1 - 0.3 * t;
        w[7] = 0.4 * t;
        w[6] = 0.15 * t * t;
    }
    double sum = 0;
    for (double wi : w) sum += wi;
    if (sum > 0) {
        for (double& wi : w) wi /= sum;
    }
    // Lopsided music lifts the weight of the lowest control values a little, by at most about
    // 0.017. This comes after the normalisation, so the weights may then total slightly more than
    // 1.
    if (balance < 0.4) {
        const double low = *std::min_element(v.begin(), v.end());
        for (size_t i = 0; i < 9; ++i) {
            if (v[i] == low) w[i] = std::min(w[i] + 0.25 * (0.4 - balance), 1.0);
        }
    }
    static constexpr std::array<double, 9> k = {0.5, 0.48, 0.45, 0.4, 0.38, 0.35, 0.32, 0.28, 0.25};
    static constexpr std::array<double, 9> cap = {0.4,  0.38, 0.35, 0.3, 0.28,
                                                  0.25, 0.22, 0.18, 0.15};
    static constexpr std::array<double, 9> base = {1.35, 1.28, 1.22, 1.18, 1.15,
                                                   1.1,  1.05, 0.98, 0.92};
    const std::array<double, 9> mix = {
        c0, 0.95 * c0 + 0.05 * c1, 0.7 * c0 + 0.3 * c1, 0.4 * c0 + 0.6 * c1,
        c1, 0.6 * c1 + 0.4 * c2,   0.3 * c1 + 0.7 * c2, 0.05 * c1 + 0.95 * c2,
        c2};
    double h = 0;
    for (size_t i = 0; i < 9; ++i) {
        // Louder control values are amplified more, up to a cap per position; both the gain and
        // its cap shrink towards the high end.
        const double gain = std::min(k[i] * v[i], cap[i]);
        h += w[i] * mix[i] * (base[i] + gain);
    }
    return rows * h;
}

// Reserves room for the largest sizes the drawers reach, so steps need not grow these buffers.
// Waves and the line history are added to before they are trimmed, hence the spare places beyond
// their limits. The column buffers hold at least one entry even for a grid without columns.
MusicSim::MusicSim(const Grid& grid, int m, const FggTheme& th) : Sim(grid), mode(m), theme(th) {
    const size_t cols = static_cast<size_t>(std::max(g.cols, 1));
    waves.reserve(maxWaves + 2);
    spectrumHist.assign(cols, 0.0);
    sBuf.reserve(cols + 3);
    lit_.resize(static_cast<size_t>(g.n));
    litIds_.reserve(static_cast<size_t>(g.n));
    colH_.resize(cols);
    colHs_.resize(cols);
}

// Clears the state that steps change while keeping buffer capacity, and reseeds the generator so
// the random choices repeat. Any new field that a step modifies must be reset here too, or a
// restarted run would differ from a fresh one.
bool MusicSim::restart() {
    det.reset();
    rng = Rng{seed};
    conf = {};
    bpm = {};
    avgBPM = 0;
    expansion = 0;
    inBeat = false;
    transStart = 0;
    waves.clear();
    std::fill(spectrumHist.begin(), spectrumHist.end(), 0.0);
    center = 0;
    sBuf.clear();
    silenceStart.reset();
    bytes_.fill(0);
    std::fill(lit_.begin(), lit_.end(), Lit{});
    litIds_.clear();
    std::fill(colH_.begin(), colH_.end(), 0.0);
    std::fill(colHs_.begin(), colHs_.end(), 0.0);
    std::fill(out.begin(), out.end(), Rgb{});
    return true;
}

Rgb MusicSim::themeAt(double p) const {
    return scaled(fggThemeColor(theme, p), 255);
}

// Offers a colour to a key. The highest v wins and a tie keeps the earlier offer, so drawing order
// matters only between equals. v just ranks: callers dim the colour themselves. An id enters the
// lit list once per step, on its first offer.
void MusicSim::light(int id, double v, const Rgb& c) {
    if (id < 0 || id >= g.n) return;
    Lit& l = lit_[static_cast<size_t>(id)];
    if (l.on && l.v >= v) return;
    if (!l.on) litIds_.push_back(id);
    l = {v, c, true};
}

void MusicSim::tick(std::span<const double> raw, double ms) {
    bytesOf(raw, bytes_);
    conf = det.detect(bytes_, ms).conf;
    for (size_t k = 0; k < 3; ++k) bpm[k] = Beat::bpm(det.beatT[k]);

    // The first all-zero step just notes the time; drawing stops once the zeros have lasted 5
    // seconds. Silence from 2000 ms blanks the keys from 7000 ms on, and one non-zero byte ends
    // it. While blank, the drawers' eased values stand still.
    bool silent = false;
    if (std::any_of(bytes_.begin(), bytes_.end(), [](double b) { return b != 0; })) {
        silenceStart.reset();
    } else if (!silenceStart) {
        silenceStart = ms;
    } else {
        silent = ms - *silenceStart >= 5000;
    }

    // A band without a tempo counts as 0: 120, 120 and 0 average to 80.
    avgBPM = (bpm[0] + bpm[1] + bpm[2]) / 3;
    const double m = meanConf();
    if (avgBPM > 0) {
        if (m > 0.7) {
            // The start time is taken only on entering a strong beat, so the ripple boost fades
            // once per beat phase instead of being renewed every step.
            if (!inBeat) {
                inBeat = true;
                transStart = ms;
            }
        } else {
            inBeat = false;
        }
    }

    std::erase_if(waves, [&](const Wave& w) { return ms - w.start > 2500; });
    // Flags must be dropped before the list is emptied. A flag left on would keep last step's
    // colour in the contest and keep the key out of the new list.
    for (int id : litIds_) lit_[static_cast<size_t>(id)].on = false;
    litIds_.clear();

    if (!silent) {
        switch (mode) {
            case 0:
                drawSpectrum();
                break;
            case 1:
                drawPulse(m);
                break;
            case 2:
                drawRows(m);
                break;
            case 3:
                drawRipples(ms, m);
                break;
            case 4: {
                // The heart is offered first at strength 1, so the line replaces it only where its
                // own strength exceeds 1.
                const Rgb heart = scaled(heartColor(), 255);
                for (int id = 0; id < g.n; ++id) {
                    if (g.inHeart(id)) light(id, 1, heart);
                }
                sLine();
                break;
            }
            default:
                sLine();
                break;
        }
    }

    std::fill(out.begin(), out.end(), Rgb{});
    for (int id : litIds_) {
        const Rgb& c = lit_[static_cast<size_t>(id)].c;
        out[static_cast<size_t>(id)] = {std::min(c.r, 255.0) / 255, std::min(c.g, 255.0) / 255,
                                        std::min(c.b, 255.0) / 255};
    }
}

void MusicSim::drawSpectrum() {
    const int cols = g.cols;
    const int R = static_cast<int>(g.rows.size());
    if (cols < 1) return;
    for (int c = 0; c < cols; ++c) {
        // The first column maps to 0 and the last to 1; a single column has no span to divide by.
        const double x = cols == 1 ? 0.0 : clampD(static_cast<double>(c) / (cols - 1), 0, 1);
        colH_[static_cast<size_t>(c)] = 1.2 * spectrumHeight(x, conf, R);
    }
    // Smoothing goes into a second buffer because each column needs its neighbours' unsmoothed
    // heights. Edge columns count themselves as the missing neighbour: heights 0, 5, 0 become 1,
    // 3, 1.
    for (int c = 0; c < cols; ++c) {
        const double left = colH_[static_cast<size_t>(std::max(c - 1, 0))];
        const double right = colH_[static_cast<size_t>(std::min(c + 1, cols - 1))];
        colHs_[static_cast<size_t>(c)] =
            0.2 * left + 0.6 * colH_[static_cast<size_t>(c)] + 0.2 * right;
    }
    for (int r = 0; r < R; ++r) {
        for (const Grid::Member& k : g.rows[static_cast<size_t>(r)]) {
            const int c = std::clamp(k.col, 0, cols - 1);
            const double h = colHs_[static_cast<size_t>(c)];
            double& hist = spectrumHist[static_cast<size_t>(c)];
            // A zero history adopts the new height at once. Otherwise the bar rises by 10% of the
            // gap and falls by 1%: from 2 towards 4 gives 2.2, from 4 towards 2 gives 3.98. The
            // history moves once per key visited, so the number of keys in a column affects its
            // pace.
            const double old = hist != 0 ? hist : h;
            const double now = h > old ? old + (h - old) * 0.1 : old + (h - old) * 0.01;
            hist = now;
            double v = 0;
            if (R > 1) {
                // Rows count from the bottom here, each needing 0.85 more height. A height of 2
                // gives 2, 1.15 and 0.3 in the lowest three rows and leaves the fourth dark.
                // Values above 1 are capped when the step writes its output.
                v = now - 0.85 * (R - 1 - r);
                if (!(v > 0)) continue;
            } else {
                if (!(now >= 0.08)) continue;
                // With a single row there is no height to show, so the level becomes brightness,
                // squared for contrast: 0.5 gives 0.25.
                v = std::min(now, 1.0) * std::min(now, 1.0);
            }
            const double p = cols < 2 ? 0.0 : static_cast<double>(c) / (cols - 1);
            light(k.id, v, scaled(themeAt(p), v));
        }
    }
}

// A disc around the H column and the middle row, whose radius eases towards the confidence, faster
// when growing than when shrinking. With 20 columns and m = 0.5 the target is 11.5, and the first
// step from 0 reaches 2.875.
void MusicSim::drawPulse(double m) {
    const double target = std::max(0.0, g.cols * m * 1.15);
    expansion += (target - expansion) * (target > expansion ? 0.25 : 0.15);
    // Also protects the division by the radius below.
    if (!(expansion > 0)) return;
    const int R = static_cast<int>(g.rows.size());
    const int midRow = R / 2;
    for (int r = 0; r < R; ++r) {
        for (const Grid::Member& k : g.rows[static_cast<size_t>(r)]) {
            const double d = std::hypot(k.col - g.hCol, r - midRow);
            if (d > expansion) continue;
            const double q = d / expansion;
            const double v = 1 - q * q;
            const double p = g.cols < 2 ? 0.0 : static_cast<double>(k.col) / (g.cols - 1);
            light(k.id, v, scaled(themeAt(p), v));
        }
    }
}

// Fills each row from both ends towards its middle, using the same eased reach as the disc but
// without its 1.15 factor.
void MusicSim::drawRows(double m) {
    const double target = std::max(0.0, g.cols * m);
    expansion += (target - expansion) * (target > expansion ? 0.25 : 0.15);
    if (!(expansion > 0)) return;
    for (const auto& row : g.rows) {
        if (row.empty()) continue;
        int lo = row.front().col, hi = row.front().col;
        for (const Grid::Member& k : row) {
            lo = std::min(lo, k.col);
            hi = std::max(hi, k.col);
        }
        for (const Grid::Member& k : row) {
            const double d = std::min(k.col - lo, hi - k.col);
            if (!(expansion > d)) continue;
            // Brightness falls from 1 at the row's end to 0 at the edge of the reach; halfway it
            // is about 0.56.
            const double v = 1 - std::pow(d / expansion, 1.2);
            light(k.id, v, scaled(themeAt(static_cast<double>(k.col) / std::max(hi, 1)), v));
        }
    }
}

void MusicSim::drawRipples(double ms, double m) {
    // Two beats of the average tempo, at least 400 ms, then shortened by confidence. 120 BPM gives
    // 1000 ms, and m = 0.5 halves that to 500. As the division follows the minimum, gaps can drop
    // to about 133 ms.
    double interval = avgBPM > 0 ? std::max(120000 / avgBPM, 400.0) : 800.0;
    interval /= clampD(1 + 2 * m, 0.5, 3);
    // Relies on the newest wave being last in the list. With no waves the gap is measured from
    // time 0.
    const bool due = waves.empty() ? ms > interval : ms - waves.back().start > interval;
    if (due) {
        addWave(ms);
        if (m > 0.7) addWave(ms);
    }

    const int cols = g.cols;
    const int R = static_cast<int>(g.rows.size());
    for (const Wave& w : waves) {
        const double age = ms - w.start;
        const double p = age / 2500;
        if (p > 1) continue;
        const double r = age * w.speed;
        // A wave that has reached its full radius is no longer drawn but stays listed until its
        // 2500 ms are over, so it still counts for the spacing of new waves.
        if (r > w.maxR) continue;
        double b1 = 1, b2 = 1;
        if (inBeat) {
            // The boost of a strong beat fades over 100 ms and then stays off.
            const double k = std::max(0.0, 1 - (ms - transStart) / 100);
            b1 = 1 + 0.3 * k;
            b2 = 1 + 0.5 * k;
        }
        const double amp = b2 + (1 - p) * (1 - p) + w.inten;
        // The box around the circle is clipped to the grid, which keeps the row index below in
        // range.
        const int c0 = std::max(0, static_cast<int>(std::floor(w.x - r)));
        const int c1 = std::min(cols - 1, static_cast<int>(std::ceil(w.x + r)));
        const int r0 = std::max(0, static_cast<int>(std::floor(w.y - r)));
        const int r1 = std::min(R - 1, static_cast<int>(std::ceil(w.y + r)));
        for (int ry = r0; ry <= r1; ++ry) {
            // Wave heights count from the bottom row, while the grid lists the top row first.
            const auto& row = g.rows[static_cast<size_t>(R - 1 - ry)];
            for (int cx = c0; cx <= c1; ++cx) {
                const double d = std::hypot(cx - w.x, ry - w.y);
                if (d > r) continue;
                // A wave born this step has radius 0: its centre sits at the
                // start of the ring pattern.
                const double along = r > 0 ? d / r : 0.0;
                const double ring =
                    (0.5 + 0.5 * std::abs(std::sin(6 * std::numbers::pi * along + w.phase))) * b1 *
                    amp;
                const double v = ring * std::pow(0.92, d);
                if (!(v > 0.2)) continue;
                // Picks the key nearest to this cell in the row, the earlier one on a tie. Cells
                // two or more columns from any key light nothing, so wide gaps do not pull the
                // ring sideways.
                const Grid::Member* best = nullptr;
                int bestD = 0;
                for (const Grid::Member& k : row) {
                    const int dc = std::abs(k.col - cx);
                    if (!best || dc < bestD) {
                        best = &k;
                        bestD = dc;
                    }
                }
                if (!best || bestD >= 2) continue;
                light(best->id, v, scaled(w.color, v));
            }
        }
    }
}

// Starts a wave at a random cell. The generator is drawn in a fixed order (third, place in it,
// row, phase); changing that order changes every repeatable run.
void MusicSim::addWave(double ms) {
    const int cols = g.cols;
    const int R = static_cast<int>(g.rows.size());
    Wave w;
    const double third = std::trunc(3 * rng.next());
    // Chooses a third of the board, then a place in it: with 18 columns, third 1 and a draw of 0.5
    // give column 9.
    w.x = std::floor(rng.next() * cols / 3 + third * cols / 3);
    w.color = themeAt(cols > 0 ? w.x / cols : 0.0);
    w.y = std::floor(rng.next() * R);
    if (avgBPM <= 0) {
        w.speed = 0.012;
    } else {
        const double q = avgBPM / 120;
        // Speed in columns per millisecond follows the tempo: 0.012 at 120 BPM, no less than 0.006
        // and no more than 0.03.
        w.speed = q < 0.5 ? 0.006 : 0.012 * std::min(q, 2.5);
    }
    const double m = meanConf();
    w.inten = m + 1 < 2 ? 1.4 * (m + 1) : 2.8;
    w.maxR = 0.6 * std::max(cols, R);
    w.phase = 2 * std::numbers::pi * rng.next();
    w.start = ms;
    waves.push_back(w);
    // Drops the oldest wave when the list exceeds its limit.
    if (waves.size() > maxWaves) waves.erase(waves.begin());
}

// Draws a line that scrolls right: the newest eased value enters at column 0 and moves one column
// per step. The two extra entries leave the last column a right-hand neighbour.
void MusicSim::sLine() {
    const double m = meanConf();
    const double target = (m - 0.4) * 2.8;
    center += (target - center) * (target > center ? 0.3 : 0.15);
    sBuf.insert(sBuf.begin(), center);
    if (sBuf.size() > static_cast<size_t>(g.cols) + 2) sBuf.pop_back();

    const int R = static_cast<int>(g.rows.size());
    for (int i = 0; i < R; ++i) {
        const double f = R < 2 ? 0.5 : static_cast<double>(i) / (R - 1);
        for (const Grid::Member& k : g.rows[static_cast<size_t>(i)]) {
            const size_t col = static_cast<size_t>(std::max(k.col, 0));
            const double a = col < sBuf.size() ? sBuf[col] : 0.0;
            const double b = col + 1 < sBuf.size() ? sBuf[col + 1] : a;
            // Adding 1 puts a value of -1 on the top row and 0 on the bottom row. Covering the
            // span between neighbouring values keeps steep jumps connected: with 6 rows, -0.75
            // beside -0.35 spans 0.25 to 0.65 and lights the rows at 0.2, 0.4 and 0.6.
            const double lo = std::min(a, b) + 1, hi = std::max(a, b) + 1;
            const double gap = f < lo ? lo - f : (f > hi ? f - hi : 0.0);
            if (gap > 0.1) continue;
            // m sets only the rank against other offers; the line keeps its full theme colour
            // however low the confidence.
            light(k.id, m, themeAt(g.cols > 0 ? static_cast<double>(k.col) / g.cols : 0.0));
        }
    }
}

}  // namespace ovik::FggCore
