/*
 * Advances four animated pictures step by step on a canvas and reduces that canvas to one colour
 * per key. The Sim constructor flattens the stage's pixel lists and buildStretches() regroups them
 * by memory position; sample() then finds each key's winning pixel from those tables. Each step()
 * works from the random generator or the latest audio analysis and changes the simulation's own
 * fields, while restart() puts these back to their first values. Any change to reads_ has to be
 * followed by buildStretches(), since sample() uses both side by side.
 */
#include "effects/vendor/ipi_sims.h"

#include <algorithm>
#include <cmath>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace ovik::IpiCore {

// st has to be declared before out in the class, since out takes its size from st.n. A key without
// a list in st.idx still gets its entry in readsAt_.
Sim::Sim(Stage stage) : st(std::move(stage)), out(static_cast<size_t>(st.n), Rgb{}) {
    readsAt_.reserve(out.size() + 1);
    readsAt_.push_back(0);
    for (size_t k = 0; k < out.size(); ++k) {
        if (k < st.idx.size()) {
            for (const int p : st.idx[k]) {
                if (p >= 0 && p < W * H) reads_.push_back(p);
            }
        }
        readsAt_.push_back(reads_.size());
    }
    buildStretches();
}

// Sorts each key's pixels by channel entry and joins runs of consecutive entries, keeping beside
// each one its place in the nearest-first list. A list 7, 5, 6 sorts to 5, 6, 7 with places 1, 2,
// 0 and becomes one stretch at 5 of length 3 with rank terms 510, 509, 511.
void Sim::buildStretches() {
    stretches_.clear();
    stretchesAt_.assign(1, 0);
    rankTerms_.clear();
    scoresExact_ = true;
    std::vector<std::pair<int, size_t>> byEntry;  // (channel entry, place in the list)
    for (size_t k = 0; k + 1 < readsAt_.size(); ++k) {
        byEntry.clear();
        for (size_t n = readsAt_[k]; n < readsAt_[k + 1]; ++n) {
            byEntry.emplace_back(reads_[n], n - readsAt_[k]);
        }
        std::sort(byEntry.begin(), byEntry.end());
        // A place must fit in the score's nine low bits.
        if (byEntry.size() > 512) scoresExact_ = false;
        for (size_t n = 0; n < byEntry.size(); ++n) {
            const auto [entry, rank] = byEntry[n];
            // n > 0 keeps a stretch from running on into the next key. An entry listed twice
            // starts a new stretch, because at + len is already one past it.
            if (n > 0 &&
                stretches_.back().at + stretches_.back().len == static_cast<uint32_t>(entry)) {
                ++stretches_.back().len;
            } else {
                stretches_.push_back(
                    {static_cast<uint32_t>(entry), 1, static_cast<uint32_t>(rankTerms_.size())});
            }
            rankTerms_.push_back(511 - static_cast<double>(rank));
        }
        stretchesAt_.push_back(stretches_.size());
    }
}

void Sim::step(double /*t*/, const AudioFrame* /*audio*/) {}

// A second call must do nothing: by then reads_ holds canvas slots, and passing them to keepOnly()
// as pixel positions would choose the wrong pixels.
void Sim::keepSampledOnly() {
    if (sampledOnly_) return;
    sampledOnly_ = true;
    std::vector<int> kept = reads_;
    std::sort(kept.begin(), kept.end());
    kept.erase(std::unique(kept.begin(), kept.end()), kept.end());
    cv.keepOnly(kept);
    // The keys' lists now point at where the canvas keeps their pixels.
    for (int& p : reads_) p = static_cast<int>(cv.slot(p));
    buildStretches();
}

void Sim::restartBase() {
    cv.clear();
    rng = Rng{};
    std::fill(out.begin(), out.end(), Rgb{});
}

namespace {

#if defined(__x86_64__) && defined(__GNUC__)
#define OVIK_IPI_AVX 1
bool hasAvx() {
    static const bool yes = __builtin_cpu_supports("avx");
    return yes;
}

// The scores of sample() four pixels at a time, over all stretches of one key
// (keeping the running maximum in registers): raises top to the largest and
// clears inRange when a value lies outside 0..255.
// With ConstB the blue channel holds bConst everywhere and is not read.
template <bool ConstB, typename Stretch>
__attribute__((target("avx"))) void scoreKeyAvx(const double* r, const double* g, const double* b,
                                                double bConst, const double* rankTerms,
                                                const Stretch* from, const Stretch* to, double& top,
                                                bool& inRange) {
    const __m256d bFill = _mm256_set1_pd(bConst);
    // Two running maxima (whole groups, stretch ends), so that neither waits
    // on the other.
    __m256d best = _mm256_set1_pd(-1), tails = best;
    __m256d ok = _mm256_castsi256_pd(_mm256_set1_epi64x(-1));
    const __m256d hiScale = _mm256_set1_pd(131072.0), spScale = _mm256_set1_pd(512.0);
    const __m256d zero = _mm256_setzero_pd(), full = _mm256_set1_pd(255.0);
    // Row m switches on the first m lanes. Each row is 32 bytes long, so the alignment of the
    // array gives every row the alignment that the load below needs.
    alignas(32) static constexpr int64_t masks[4][4] = {
        {0, 0, 0, 0}, {-1, 0, 0, 0}, {-1, -1, 0, 0}, {-1, -1, -1, 0}};
    for (const Stretch* st = from; st != to; ++st) {
        const double* rr0 = r + st->at;
        const double* gg0 = g + st->at;
        const double* bb0 = b + st->at;
        const double* rank = rankTerms + st->rank;
        const size_t n = st->len;
        size_t i = 0;
        for (; i + 4 <= n; i += 4) {
            const __m256d rr = _mm256_loadu_pd(rr0 + i), gg = _mm256_loadu_pd(gg0 + i),
                          bb = ConstB ? bFill : _mm256_loadu_pd(bb0 + i);
            const __m256d hi = _mm256_max_pd(_mm256_max_pd(rr, gg), bb);
            const __m256d lo = _mm256_min_pd(_mm256_min_pd(rr, gg), bb);
            const __m256d score =
                _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(hi, hiScale),
                                            _mm256_mul_pd(_mm256_sub_pd(hi, lo), spScale)),
                              _mm256_loadu_pd(rank + i));
            best = _mm256_max_pd(best, score);
            ok = _mm256_and_pd(ok, _mm256_and_pd(_mm256_cmp_pd(lo, zero, _CMP_GE_OQ),
                                                 _mm256_cmp_pd(hi, full, _CMP_LE_OQ)));
        }
        if (i < n) {
            // The last one to three pixels; the lanes past the end score -1.
            const __m256i lanes = _mm256_load_si256(reinterpret_cast<const __m256i*>(masks[n - i]));
            // A masked load does not touch the lanes past the end, so the tail never reads beyond
            // the stretch, even at the end of a channel.
            const __m256d rr = _mm256_maskload_pd(rr0 + i, lanes),
                          gg = _mm256_maskload_pd(gg0 + i, lanes),
                          bb = ConstB ? bFill : _mm256_maskload_pd(bb0 + i, lanes);
            const __m256d hi = _mm256_max_pd(_mm256_max_pd(rr, gg), bb);
            const __m256d lo = _mm256_min_pd(_mm256_min_pd(rr, gg), bb);
            const __m256d score =
                _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(hi, hiScale),
                                            _mm256_mul_pd(_mm256_sub_pd(hi, lo), spScale)),
                              _mm256_maskload_pd(rank + i, lanes));
            // The idle lanes have to be overruled: with ConstB they hold red 0, green 0 and blue
            // bConst, which looks saturated and could beat a real pixel. Against a grey 40, 40, 40
            // an idle 0, 0, 40 has the same maximum and a spread of 40 instead of 0.
            tails = _mm256_max_pd(
                tails, _mm256_blendv_pd(_mm256_set1_pd(-1), score, _mm256_castsi256_pd(lanes)));
            ok = _mm256_and_pd(ok, _mm256_and_pd(_mm256_cmp_pd(lo, zero, _CMP_GE_OQ),
                                                 _mm256_cmp_pd(hi, full, _CMP_LE_OQ)));
        }
    }
    double lanes[4];
    _mm256_storeu_pd(lanes, _mm256_max_pd(best, tails));
    top = std::max({top, lanes[0], lanes[1], lanes[2], lanes[3]});
    inRange = inRange && _mm256_movemask_pd(ok) == 15;
}
#endif

}  // namespace

// Finds each key's winner in two steps: a pass over the stretches yields the best score, then the
// low bits of that score lead back through reads_ to the pixel whose colour the key takes.
void Sim::sample() {
    const double* cr = cv.r.data();
    const double* cg = cv.g.data();
    const double* cb = cv.b.data();
    double bConst = 0;
    const bool bSame = cv.uniform(2, bConst);
    for (size_t k = 0; k < out.size(); ++k) {
        const size_t from = stretchesAt_[k], to = stretchesAt_[k + 1];
        // Without this exit reads_[first] below would belong to a later key or lie past the end of
        // the list.
        if (from == to) {
            out[k] = {};
            continue;
        }
        // The canvas holds whole numbers, normally within 0..255. Then the
        // order "brightest, then most saturated, then nearest the centre" is
        // the order of one whole number per pixel, largest channel * 2^17 +
        // spread * 2^9 + (511 - place in the list), which sums exactly in a
        // double and tells the winner by its place. The pixels are walked in
        // memory order; should a value lie outside 0..255 the key is
        // picked the long way instead.
        double top = -1;
        bool inRange = true;
#if defined(__SSE2__)
        __m128d best = _mm_set1_pd(-1);
        __m128d ok = _mm_castsi128_pd(_mm_set1_epi32(-1));
        const __m128d hiScale = _mm_set1_pd(131072.0), spScale = _mm_set1_pd(512.0);
        const __m128d zero = _mm_setzero_pd(), full = _mm_set1_pd(255.0);
#endif
        bool done = false;
#if defined(OVIK_IPI_AVX)
        if (hasAvx()) {
            // A channel that holds one value throughout (blue, for some
            // looks) need not be read pixel by pixel.
            if (bSame) {
                scoreKeyAvx<true>(cr, cg, cb, bConst, rankTerms_.data(), stretches_.data() + from,
                                  stretches_.data() + to, top, inRange);
            } else {
                scoreKeyAvx<false>(cr, cg, cb, 0.0, rankTerms_.data(), stretches_.data() + from,
                                   stretches_.data() + to, top, inRange);
            }
            done = true;
        }
#endif
        for (size_t n = from; n < to && !done; ++n) {
            const Stretch& st = stretches_[n];
            const double* rt = rankTerms_.data() + st.rank;
            size_t i = 0;
#if defined(__SSE2__)
            for (; i + 2 <= st.len; i += 2) {
                const size_t e = st.at + i;
                const __m128d r = _mm_loadu_pd(cr + e), g = _mm_loadu_pd(cg + e),
                              b = _mm_loadu_pd(cb + e);
                const __m128d hi = _mm_max_pd(_mm_max_pd(r, g), b);
                const __m128d lo = _mm_min_pd(_mm_min_pd(r, g), b);
                const __m128d score = _mm_add_pd(
                    _mm_add_pd(_mm_mul_pd(hi, hiScale), _mm_mul_pd(_mm_sub_pd(hi, lo), spScale)),
                    _mm_loadu_pd(rt + i));
                best = _mm_max_pd(best, score);
                ok = _mm_and_pd(ok, _mm_and_pd(_mm_cmpge_pd(lo, zero), _mm_cmple_pd(hi, full)));
            }
#endif
            for (; i < st.len; ++i) {
                const size_t e = st.at + i;
                const double hi = std::max(std::max(cr[e], cg[e]), cb[e]);
                const double lo = std::min(std::min(cr[e], cg[e]), cb[e]);
                inRange = inRange && lo >= 0 && hi <= 255;
                // The three parts cannot overlap, since 255 * 512 + 511 is 131071, one less than
                // the next step of the largest channel. A pixel 200, 50, 10 at place 3 scores
                // 26214400 + 97280 + 508 = 26312188.
                top = std::max(top, hi * 131072.0 + (hi - lo) * 512.0 + rt[i]);
            }
        }
#if defined(__SSE2__)
        double lanes[2];
        _mm_storeu_pd(lanes, best);
        top = std::max(top, std::max(lanes[0], lanes[1]));
        inRange = inRange && _mm_movemask_pd(ok) == 3;
#endif
        const size_t first = readsAt_[k];
        size_t at = static_cast<size_t>(reads_[first]);
        if (inRange && scoresExact_) {
            // Both larger parts are multiples of 512, so the low nine bits are 511 minus the
            // place: 26312188 & 511 is 508, which gives place 3.
            const int64_t place = 511 - (static_cast<int64_t>(top) & 511);
            at = static_cast<size_t>(reads_[first + static_cast<size_t>(place)]);
        } else {
            double bestMax = -1, bestSpread = -1;
            for (size_t n = first; n < readsAt_[k + 1]; ++n) {
                const size_t i = static_cast<size_t>(reads_[n]);
                const double hi = std::max({cr[i], cg[i], cb[i]});
                const double spread = hi - std::min({cr[i], cg[i], cb[i]});
                // Strictly better only: on a full tie the pixel nearer the
                // key centre, listed earlier, stays.
                if (hi > bestMax || (hi == bestMax && spread > bestSpread)) {
                    at = i;
                    bestMax = hi;
                    bestSpread = spread;
                }
            }
        }
        out[k] = {cr[at] / 255, cg[at] / 255, cb[at] / 255};
    }
}

// These values repeat the initialisers in the class. A field added there has to be reset here as
// well, or a restarted run would differ from a fresh one.
bool SideSim::restart() {
    restartBase();
    started = false;
    n = 0;
    ri = 0;
    hues = {360, 180};
    panel.reset();
    return true;
}

bool BrimSim::restart() {
    restartBase();
    ps.clear();
    started = false;
    return true;
}

namespace {

// A fresh detector that keeps the memory of its level list.
void restartBeat(BeatG& beat) {
    // Moving the list out and back carries its buffer past the assignment of a new BeatG, which
    // would otherwise drop it.
    std::vector<BeatG::Level> levels = std::move(beat.s);
    levels.clear();
    beat = BeatG{};
    beat.s = std::move(levels);
}

}  // namespace

bool PartySim::restart() {
    restartBase();
    restartBeat(beat);
    rings.clear();
    bar = 0;
    return true;
}

bool PrismSim::restart() {
    restartBase();
    restartBeat(beat);
    flashes.clear();
    return true;
}

// Sweeps one panel at a time, 5 pixels a step. pos is the distance still to go: from 180 a panel
// takes 36 steps that move and one last step at 0, 37 in all, and from 320 it takes 65. Nothing is
// cleared between panels, so the earlier colour stays until it is covered.
void SideSim::step(double, const AudioFrame*) {
    if (!started) {
        // Each draw has its own statement because C++ leaves the order of evaluating function
        // arguments open, and the random sequence has to be the same each time.
        const double h = 360 * rng.next();
        const double s = 100 * rng.next();
        const double l = 100 * rng.next();
        cv.fillAll(hsl(h, s, l), 1);
        started = true;
    }
    if (!panel) {
        n = 1 - n;
        const double h1 = 360 * rng.next();
        double h2 = 360 * rng.next();
        while (std::abs(h2 - h1) < 60) h2 = 360 * rng.next();
        hues = {h1, h2};
        const int edge = ri;
        ri = (ri + 1) % 4;
        panel = Panel{edge, edge == 1 || edge == 3 ? 320.0 : 180.0};
    }
    const Rgb c = hsl(hues[static_cast<size_t>(n)], 100, 50);
    const double pos = panel->pos;
    switch (panel->edge) {
        case 0:  // grows down from the top row
            cv.fillRect(0, 0, W, H - pos, c);
            break;
        case 1:  // grows in from the right column
            cv.fillRect(pos, 0, W - pos, H, c);
            break;
        case 2:  // grows up from the bottom row
            cv.fillRect(0, pos, W, H - pos, c);
            break;
        default:  // grows in from the left column
            cv.fillRect(0, 0, W - pos, H, c);
            break;
    }
    if (pos != 0) {
        panel->pos = std::max(pos - 5, 0.0);
    } else {
        panel.reset();
    }
}

// Seven numbers are drawn whatever the arguments, so both kinds of ember use up the same stretch
// of the random sequence. r7 has to be below 1, or ci would point past the two colours.
BrimSim::P BrimSim::make(bool initial, bool upward) {
    const double r1 = rng.next(), r2 = rng.next(), r3 = rng.next(), r4 = rng.next();
    const double r5 = rng.next(), r6 = rng.next(), r7 = rng.next();
    P p;
    p.x = W * r1;
    p.y = initial ? H * r2 : upward ? H + 50 * r2 : -50 * r2;
    p.sx = r4 < 0.5 ? -r3 : r3;
    p.sy = r6 < 0.5 ? -r5 : r5;
    p.rad = 1;
    p.ci = static_cast<int>(std::floor(2 * r7));
    p.dir = upward ? -1 : 1;
    return p;
}

// Does not look at seen, because each picture is built on the last one: 2/15 of ground over it
// leaves 13/15 of a trail, about half after five steps.
void BrimSim::step(double, const AudioFrame*) {
    constexpr double fade = 2.0 / 15;
    if (!started) {
        for (int i = 0; i < 30; ++i) {
            ps.push_back(make(true, false));
            ps.push_back(make(true, true));
        }
        cv.fillAll(bg, fade);
        started = true;
    }
    cv.fillAll(bg, fade);
    if (ps.size() <= 199) {
        ps.push_back(make(false, false));
        ps.push_back(make(false, true));
    }
    for (P& p : ps) {
        cv.fillRect(p.x, p.y, p.rad, p.rad, cs[static_cast<size_t>(p.ci)], 2.0 / 3);
        p.y += p.dir * p.sx * 10;
        p.x -= p.sy;
        // The draw is made only while the ember still grows, so how many numbers a step uses
        // depends on the embers' sizes. Growth ends at a size below 20.75.
        if (p.rad < 20) p.rad += 0.75 * rng.next();
    }
    // The margin of 50 at the left and top is wider than the largest ember, so none is removed
    // there while part of it still shows.
    std::erase_if(ps, [](const P& p) { return p.x < -50 || p.x > 400 || p.y < -50 || p.y > 280; });
}

namespace {

// The level bar's rainbow: six hue sectors blended linearly across the width.
Rgb barColour(int x) {
    const double s = (x + 0.5) / W * 6;
    const double i = std::min(std::floor(s), 5.0);
    const Rgb a = hsl(60 * i, 100, 50);
    const Rgb b = hsl(60 * (i + 1), 100, 50);
    const double f = s - i;
    return {a.r + f * (b.r - a.r), a.g + f * (b.g - a.g), a.b + f * (b.b - a.b)};
}

}  // namespace

void PartySim::step(double, const AudioFrame* audio) {
    // Every step starts by painting the whole canvas black, so the drawing of
    // a step that nobody looks at is lost anyway; only the state moves on.
    const bool draw = seen;
    if (draw) cv.fillAll({0, 0, 0}, 1);
    if (!audio) return;

    if (beat.detect(audio->time, audio->bass, 50)) {
        if (rings.size() >= 16) rings.erase(rings.begin());
        rings.push_back({0, 50});
    }
    for (size_t k = rings.size(); k-- > 0;) {
        Ring& ring = rings[k];
        const double half = ring.size / 2;
        if (draw)
            cv.strokeRect(W / 2.0 - half, H / 2.0 - half, ring.size, ring.size, 15,
                          hsl(std::fmod(std::floor(ring.size), 360.0), 100, 50),
                          std::max(ring.life / 50, 0.0));
        ring.size += 8;
        ring.life -= 1;
    }
    // A ring starts at size 0 and life 50, so it ends after 50 steps at size 400; its last drawing
    // has size 392 and opacity 0.02.
    std::erase_if(rings, [](const Ring& r) { return r.life <= 0 || r.size > 400; });

    const std::vector<double>& bytes = audio->bytes;
    const size_t k = std::min<size_t>(bytes.size(), 32);
    double level = 0;
    if (k > 0) {
        double peak = 0, sq = 0;
        for (size_t i = 0; i < k; ++i) {
            peak = std::max(peak, bytes[i]);
            sq += bytes[i] * bytes[i];
        }
        level = 0.4 * peak + 0.6 * std::sqrt(sq / static_cast<double>(k));
    }
    const double target = std::min(std::pow(level / 255, 0.9) * 1.15, 1.0) * W;
    // The bar jumps up at once and sinks smoothly.
    bar = bar < target ? target : bar + 0.32 * (target - bar);
    // Must stay below the update of bar, which has to move on in steps that are not drawn too.
    if (!draw) return;
    if (bar > 0) {
        static const Canvas::ColFn rainbow = barColour;
        cv.fillRect(0, 0, bar, 30, {}, 1, false, rainbow);
    }

    if (k == 0) return;
    const double kd = static_cast<double>(k);
    // Rounding the width up and the offset down leaves no gaps: 32 values give bars 5 wide at 0,
    // 5, 10 and so on, while 3 values give bars 54 wide at 0, 53 and 106, overlapping by one.
    const double w = std::max(std::ceil(160 / kd), 1.0);
    for (size_t i = 0; i < k; ++i) {
        const double id = static_cast<double>(i);
        const Rgb c = hsl(255 / kd * id, 100, 50);
        const double u = std::floor(160 * id / kd);
        const double h = -45 * bytes[i] / 255;
        cv.fillRect(W / 2.0 + u, H, w, h, c);
        cv.fillRect(W / 2.0 - u - w, H, w, h, c);
    }
}

void PrismSim::step(double, const AudioFrame* audio) {
    // As in PartySim: a step nobody looks at only moves the state on.
    const bool draw = seen;
    if (draw) cv.fillAll({0, 0, 0}, 1);
    if (!audio) return;

    if (beat.detect(audio->time, audio->bass, 50)) flashes.push_back(1.0);
    // A flash is drawn at full strength in the step of its beat and is gone after about twenty
    // steps.
    for (double& f : flashes) {
        if (draw) cv.fillAll({255, 255, 255}, std::max(f, 0.0));
        f -= 0.05;
    }
    // All flashes fade at the same rate and new ones join at the back, so the spent ones are
    // together at the front.
    size_t gone = 0;
    while (gone < flashes.size() && flashes[gone] <= 0) ++gone;
    flashes.erase(flashes.begin(), flashes.begin() + static_cast<std::ptrdiff_t>(gone));

    const size_t c = audio->bytes.size();
    if (c == 0 || !draw) return;
    const size_t k = std::min<size_t>(c, 64);
    for (size_t d = 0; d < k; ++d) {
        // Spreads k samples evenly over the whole spectrum: with 512 bytes, it takes every eighth.
        // d stays below k, so the index stays below c.
        const double v = audio->bytes[c * d / k];
        const double rad = v / 255 * H * 0.6 * 0.5;
        const double m = k == 1 ? 0 : static_cast<double>(d) / static_cast<double>(k - 1);
        const Rgb col = hsl(255 - 255 * m, 100, 50);
        if (rad > 0) {
            cv.fillCircle(W / 2.0 + W / 2.0 * m, H / 2.0, rad, col, true);
            cv.fillCircle(W / 2.0 - W / 2.0 * m, H / 2.0, rad, col, true);
        }
    }
}

}  // namespace ovik::IpiCore
