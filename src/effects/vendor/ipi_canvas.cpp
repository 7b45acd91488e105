#include "effects/vendor/ipi_canvas.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include "effects/frame_rules.h"

namespace ovik::IpiCore {

namespace {

constexpr size_t kPixels = static_cast<size_t>(W) * H;

// A clipped, inclusive index range along one axis; empty when lo > hi. Worked
// out in doubles first so that far-off coordinates cannot overflow an int.
struct Span {
    int lo = 0, hi = -1;
    bool empty() const { return lo > hi; }
};

Span clip(double lo, double hi, int last) {
    const double l = std::max(0.0, lo);
    const double h = std::min(static_cast<double>(last), hi);
    if (!(l <= h)) return {};
    return {static_cast<int>(l), static_cast<int>(h)};
}

}  // namespace

Canvas::Canvas() : r(kPixels, 0.0), g(kPixels, 0.0), b(kPixels, 0.0) {}

void Canvas::keepOnly(std::span<const int> pixels) {
    sparse_ = true;
    inRange_ = true;
    same_ = {0, 0, 0};
    isSame_ = {true, true, true};
    r.assign(pixels.size(), 0.0);
    g.assign(pixels.size(), 0.0);
    b.assign(pixels.size(), 0.0);
    slots_.assign(kPixels, -1);
    runs_.clear();
    rowRuns_.fill(0);
    int lastRow = -1;
    for (size_t k = 0; k < pixels.size(); ++k) {
        const int p = pixels[k];
        if (p < 0 || static_cast<size_t>(p) >= kPixels) continue;
        slots_[static_cast<size_t>(p)] = static_cast<int32_t>(k);
        const int y = p / W, x = p % W;
        if (y == lastRow && runs_.back().x1 == x - 1) {
            runs_.back().x1 = x;
            continue;
        }
        while (lastRow < y)
            rowRuns_[static_cast<size_t>(++lastRow)] = static_cast<uint32_t>(runs_.size());
        runs_.push_back({x, x, k});
    }
    while (lastRow < H)
        rowRuns_[static_cast<size_t>(++lastRow)] = static_cast<uint32_t>(runs_.size());
    keptRows_ = {H, -1};
    for (int j = 0; j < H; ++j) {
        if (rowRuns_[static_cast<size_t>(j)] == rowRuns_[static_cast<size_t>(j) + 1]) continue;
        keptRows_.lo = std::min(keptRows_.lo, j);
        keptRows_.hi = j;
    }
}

int64_t Canvas::slot(int i) const {
    if (i < 0 || static_cast<size_t>(i) >= kPixels) return -1;
    return sparse_ ? slots_[static_cast<size_t>(i)] : i;
}

void Canvas::clear() {
    inRange_ = true;
    same_ = {0, 0, 0};
    isSame_ = {true, true, true};
    std::fill(r.begin(), r.end(), 0.0);
    std::fill(g.begin(), g.end(), 0.0);
    std::fill(b.begin(), b.end(), 0.0);
}

template <typename Fn>
void Canvas::eachInRow(int j, int lo, int hi, Fn&& fn) {
    if (!sparse_) {
        fn(lo, hi, static_cast<size_t>(j) * W + static_cast<size_t>(lo));
        return;
    }
    // Skip the row's stretches that end left of lo by halving.
    const Run* const first = runs_.data() + rowRuns_[static_cast<size_t>(j)];
    const Run* const last = runs_.data() + rowRuns_[static_cast<size_t>(j) + 1];
    const Run* from0 =
        std::partition_point(first, last, [lo](const Run& run) { return run.x1 < lo; });
    for (const Run* p = from0; p != last; ++p) {
        const Run& run = *p;
        if (run.x0 > hi) break;
        const int from = std::max(lo, run.x0), to = std::min(hi, run.x1);
        if (from <= to) fn(from, to, run.at + static_cast<size_t>(from - run.x0));
    }
}

namespace {

inline void blendPlain(double& v, double c, double k) {
    v = roundStore(v + (c - v) * k);
}

inline void blendLighter(double& v, double c, double k) {
    v = std::min(255.0, roundStore(v + c * k));
}

}  // namespace

void Canvas::blend(size_t i, const Rgb& c, double k, bool lighter) {
    if (lighter) {
        blendLighter(r[i], c.r, k);
        blendLighter(g[i], c.g, k);
        blendLighter(b[i], c.b, k);
    } else {
        blendPlain(r[i], c.r, k);
        blendPlain(g[i], c.g, k);
        blendPlain(b[i], c.b, k);
    }
}

void Canvas::put(int i, const Rgb& c, double a, bool lighter) {
    note(c, a);
    const int64_t at = slot(i);
    if (at < 0) return;
    isSame_ = {false, false, false};
    blend(static_cast<size_t>(at), c, a, lighter);
}

namespace {

#if defined(__SSE2__)
// roundStore on two values at once, step for step the same arithmetic.
inline __m128d roundStore2(__m128d v) {
    const __m128d sign = _mm_set1_pd(-0.0);
    const __m128d big = _mm_set1_pd(4503599627370496.0);
    const __m128d a = _mm_andnot_pd(sign, v);
    __m128d t = _mm_sub_pd(_mm_add_pd(a, big), big);
    const __m128d half = _mm_cmpeq_pd(_mm_sub_pd(a, t), _mm_set1_pd(0.5));
    t = _mm_add_pd(t, _mm_and_pd(half, _mm_set1_pd(1.0)));
    const __m128d small = _mm_cmplt_pd(a, big);
    const __m128d m = _mm_or_pd(_mm_and_pd(small, t), _mm_andnot_pd(small, a));
    return _mm_or_pd(m, _mm_and_pd(sign, v));
}
#endif

#if defined(__x86_64__) && defined(__GNUC__)
#define OVIK_IPI_AVX 1
// The lanes of a four-lane mask that the first n (1..3) values fill.
__attribute__((target("avx"))) inline __m256i tailLanes(size_t n) {
    alignas(32) static constexpr int64_t masks[4][4] = {
        {0, 0, 0, 0}, {-1, 0, 0, 0}, {-1, -1, 0, 0}, {-1, -1, -1, 0}};
    return _mm256_load_si256(reinterpret_cast<const __m256i*>(masks[n]));
}

// The same blend four pixels at a time on processors with AVX: truncation is
// one instruction there, and the rounding is done exactly as roundStore does
// it (the whole part, then a step away from zero when the rest is at least a
// half), so the results are the same bit for bit. Only plain multiplies and
// adds are used (AVX has no fused multiply-add). Four values at once:
template <bool Lighter>
__attribute__((target("avx"))) inline __m256d blend4(__m256d old, __m256d cc, __m256d kk) {
    const __m256d half = _mm256_set1_pd(0.5), minusHalf = _mm256_set1_pd(-0.5);
    const __m256d one = _mm256_set1_pd(1.0);
    const __m256d x = Lighter ? _mm256_add_pd(old, _mm256_mul_pd(cc, kk))
                              : _mm256_add_pd(old, _mm256_mul_pd(_mm256_sub_pd(cc, old), kk));
    __m256d t = _mm256_round_pd(x, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
    const __m256d frac = _mm256_sub_pd(x, t);
    t = _mm256_add_pd(t, _mm256_and_pd(_mm256_cmp_pd(frac, half, _CMP_GE_OQ), one));
    t = _mm256_sub_pd(t, _mm256_and_pd(_mm256_cmp_pd(frac, minusHalf, _CMP_LE_OQ), one));
    if constexpr (Lighter) t = _mm256_min_pd(t, _mm256_set1_pd(255.0));
    return t;
}

template <bool Lighter>
__attribute__((target("avx"))) size_t blendStretchAvx(double* v, size_t n, double c, double k) {
    const __m256d cc = _mm256_set1_pd(c), kk = _mm256_set1_pd(k);
    size_t i = 0;
    for (; i + 4 <= n; i += 4)
        _mm256_storeu_pd(v + i, blend4<Lighter>(_mm256_loadu_pd(v + i), cc, kk));
    if (i < n) {
        // The last one to three pixels: the lanes past the end are neither
        // read nor written.
        const __m256i lanes = tailLanes(n - i);
        _mm256_maskstore_pd(v + i, lanes,
                            blend4<Lighter>(_mm256_maskload_pd(v + i, lanes), cc, kk));
        i = n;
    }
    return i;
}

bool hasAvx() {
    static const bool yes = __builtin_cpu_supports("avx");
    return yes;
}

// The plain blend four pixels at a time when the old value, the colour value
// and the coverage all lie in 0..255, 0..255 and 0..1 (the colour not -0).
// Then x = old + (c - old) * k lies in +0..255, where rounding half away from
// zero is rounding half up, and floor(x + 0.5) gives exactly that: x + 0.5
// is exact unless it crosses into a higher power of two, which only ever
// rounds it to a whole number it had reached anyway or, below 1, up to 1 -
// and that happens for one x only, the double just below 0.5, put back down.
__attribute__((target("avx"))) inline __m256d blendNear4(__m256d old, __m256d cc, __m256d kk) {
    const __m256d x = _mm256_add_pd(old, _mm256_mul_pd(_mm256_sub_pd(cc, old), kk));
    const __m256d t = _mm256_round_pd(_mm256_add_pd(x, _mm256_set1_pd(0.5)),
                                      _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
    const __m256d below = _mm256_cmp_pd(x, _mm256_set1_pd(0x1.fffffffffffffp-2), _CMP_EQ_OQ);
    return _mm256_sub_pd(t, _mm256_and_pd(below, _mm256_set1_pd(1.0)));
}

__attribute__((target("avx"))) void blendNearAvx(double* v, size_t n, double c, double k) {
    const __m256d cc = _mm256_set1_pd(c), kk = _mm256_set1_pd(k);
    size_t i = 0;
    for (; i + 4 <= n; i += 4) _mm256_storeu_pd(v + i, blendNear4(_mm256_loadu_pd(v + i), cc, kk));
    if (i < n) {
        const __m256i lanes = tailLanes(n - i);
        _mm256_maskstore_pd(v + i, lanes, blendNear4(_mm256_maskload_pd(v + i, lanes), cc, kk));
    }
}

// blend4, or blendNear4 where it serves (Near, never with Lighter).
template <bool Lighter, bool Near>
__attribute__((target("avx"), always_inline)) inline __m256d blendAny4(__m256d old, __m256d cc,
                                                                       __m256d kk) {
    if constexpr (Near) {
        return blendNear4(old, cc, kk);
    } else {
        return blend4<Lighter>(old, cc, kk);
    }
}

// One stretch of a rectangle's row, columns i0..i1 at channel entries from
// `at` on, each column with its own coverage (kx * a) * ky, kx being the
// share of the column inside x0..x1 (exactly 1 strictly inside): the same
// numbers, in the same order, as the pixel-by-pixel rule, so the same result.
// Columns with no share are left alone; so are the channels marked skip.
template <bool Lighter, bool Near>
__attribute__((target("avx"), always_inline)) inline void rectRowAvx(
    double* const* ch, const bool* skip, const double* cc, int i0, int i1, size_t at, double x0,
    double x1, double a, double ky) {
    const __m256d xx0 = _mm256_set1_pd(x0), xx1 = _mm256_set1_pd(x1);
    const __m256d aa = _mm256_set1_pd(a), kky = _mm256_set1_pd(ky);
    const __m256d one = _mm256_set1_pd(1.0), zero = _mm256_setzero_pd();
    const __m256d steps = _mm256_set_pd(3, 2, 1, 0);
    const size_t n = static_cast<size_t>(i1 - i0 + 1);
    for (size_t i = 0; i < n; i += 4) {
        const __m256d col =
            _mm256_add_pd(_mm256_set1_pd(static_cast<double>(i0 + static_cast<int>(i))), steps);
        const __m256d kx =
            _mm256_sub_pd(_mm256_min_pd(_mm256_add_pd(col, one), xx1), _mm256_max_pd(col, xx0));
        const __m256d k = _mm256_mul_pd(_mm256_mul_pd(kx, aa), kky);
        __m256i lanes = _mm256_castpd_si256(_mm256_cmp_pd(kx, zero, _CMP_GT_OQ));
        if (n - i < 4)
            lanes = _mm256_castpd_si256(
                _mm256_and_pd(_mm256_castsi256_pd(lanes), _mm256_castsi256_pd(tailLanes(n - i))));
        const bool all = _mm256_movemask_pd(_mm256_castsi256_pd(lanes)) == 15;
        for (size_t c = 0; c < 3; ++c) {
            if (skip[c]) continue;
            double* v = ch[c] + at + i;
            const __m256d cv = _mm256_set1_pd(cc[c]);
            if (all) {
                _mm256_storeu_pd(v, blendAny4<Lighter, Near>(_mm256_loadu_pd(v), cv, k));
            } else {
                _mm256_maskstore_pd(v, lanes,
                                    blendAny4<Lighter, Near>(_mm256_maskload_pd(v, lanes), cv, k));
            }
        }
    }
}

// A whole rectangle of one colour, columns colLo..colHi and rows rowLo..rowHi
// of the canvas (clipped already), row by row as rectRowAvx. runs and rowRuns
// describe a canvas that keeps only some pixels (rowRuns null: all pixels):
// then each row visits the stretches of kept pixels it meets, left to right.
template <bool Lighter, bool Near, typename Run>
__attribute__((target("avx"))) void rectAvx(double* const* ch, const bool* skip, const double* cc,
                                            const Run* runs, const uint32_t* rowRuns, int colLo,
                                            int colHi, int rowLo, int rowHi, double x0, double x1,
                                            double y0, double y1, double a) {
    for (int j = rowLo; j <= rowHi; ++j) {
        const double ky = std::min(y1, j + 1.0) - std::max(y0, static_cast<double>(j));
        if (ky <= 0) continue;
        if (rowRuns == nullptr) {
            rectRowAvx<Lighter, Near>(ch, skip, cc, colLo, colHi,
                                      static_cast<size_t>(j) * W + static_cast<size_t>(colLo), x0,
                                      x1, a, ky);
            continue;
        }
        const Run* const first = runs + rowRuns[static_cast<size_t>(j)];
        const Run* const last = runs + rowRuns[static_cast<size_t>(j) + 1];
        // A row holds a dozen stretches or so: walking them beats halving.
        const Run* p = first;
        while (p != last && p->x1 < colLo) ++p;
        for (; p != last && p->x0 <= colHi; ++p) {
            const int from = std::max(colLo, p->x0), to = std::min(colHi, p->x1);
            if (from <= to) {
                rectRowAvx<Lighter, Near>(ch, skip, cc, from, to,
                                          p->at + static_cast<size_t>(from - p->x0), x0, x1, a, ky);
            }
        }
    }
}
#endif

// One channel of a stretch of pixels blended with one colour value and one
// coverage, several pixels at a time where the processor allows.
template <bool Lighter>
void blendStretch(double* v, size_t n, double c, double k) {
    size_t i = 0;
#if defined(OVIK_IPI_AVX)
    if (hasAvx()) i = blendStretchAvx<Lighter>(v, n, c, k);
#endif
#if defined(__SSE2__)
    const __m128d cc = _mm_set1_pd(c), kk = _mm_set1_pd(k), top = _mm_set1_pd(255.0);
    for (; i + 2 <= n; i += 2) {
        const __m128d old = _mm_loadu_pd(v + i);
        if constexpr (Lighter) {
            const __m128d sum = roundStore2(_mm_add_pd(old, _mm_mul_pd(cc, kk)));
            _mm_storeu_pd(v + i, _mm_min_pd(sum, top));
        } else {
            _mm_storeu_pd(v + i, roundStore2(_mm_add_pd(old, _mm_mul_pd(_mm_sub_pd(cc, old), kk))));
        }
    }
#endif
    for (; i < n; ++i) {
        if constexpr (Lighter) {
            blendLighter(v[i], c, k);
        } else {
            blendPlain(v[i], c, k);
        }
    }
}

// Below 2^51 in size, so that a difference of two such values is exact.
constexpr double kExactSize = 2251799813685248.0;

bool wholeAndSmall(double c) {
    return std::fabs(c) <= kExactSize && roundStore(c) == c;
}

// Whether every value (all whole, being stored ones) is below 2^51 in size.
bool allWholeSized(const double* v, size_t n) {
    size_t i = 0;
#if defined(__SSE2__)
    const __m128d sign = _mm_set1_pd(-0.0), lim = _mm_set1_pd(kExactSize);
    __m128d ok = _mm_castsi128_pd(_mm_set1_epi32(-1));
    for (; i + 2 <= n; i += 2) {
        ok = _mm_and_pd(ok, _mm_cmple_pd(_mm_andnot_pd(sign, _mm_loadu_pd(v + i)), lim));
    }
    if (_mm_movemask_pd(ok) != 3) return false;
#endif
    for (; i < n; ++i) {
        if (!(std::fabs(v[i]) <= kExactSize)) return false;
    }
    return true;
}

}  // namespace

bool Canvas::nearOk(double c, double k) const {
    return inRange_ && c >= 0 && c <= 255 &&
           std::bit_cast<uint64_t>(c) != std::bit_cast<uint64_t>(-0.0) && !std::signbit(k) &&
           k <= 1;
}

void Canvas::fillAll(const Rgb& c, double a) {
    // Three passes over contiguous channels, so the compiler can vectorise.
    const size_t n = r.size();
    double* pr = r.data();
    double* pg = g.data();
    double* pb = b.data();
    if (a == 1 && wholeAndSmall(c.r) && wholeAndSmall(c.g) && wholeAndSmall(c.b) &&
        (inRange_ || (allWholeSized(pr, n) && allWholeSized(pg, n) && allWholeSized(pb, n)))) {
        // Full strength with a whole colour: for whole old and c well below
        // 2^52, old + (c - old) * 1 is exactly c, and so is its rounding.
        // Every stored value is whole, so only the size needs a look, and not
        // even that while all values are known to lie in 0..255.
        note(c, a);
        std::fill(pr, pr + n, c.r);
        std::fill(pg, pg + n, c.g);
        std::fill(pb, pb + n, c.b);
        same_ = {c.r, c.g, c.b};
        isSame_ = {true, true, true};
        return;
    }
    note(c, a);
    double* const base[3] = {pr, pg, pb};
    const double cc[3] = {c.r, c.g, c.b};
    for (size_t ch = 0; ch < 3; ++ch) {
        if (unchanged(ch, cc[ch], false)) continue;
#if defined(OVIK_IPI_AVX)
        if (hasAvx() && nearOk(cc[ch], a)) {
            blendNearAvx(base[ch], n, cc[ch], a);
        } else {
            blendStretch<false>(base[ch], n, cc[ch], a);
        }
#else
        blendStretch<false>(base[ch], n, cc[ch], a);
#endif
        // A channel that held one value everywhere still does.
        if (isSame_[ch]) blendPlain(same_[ch], cc[ch], a);
    }
}

template <bool Lighter>
void Canvas::fillRectWith(double x0, double x1, double y0, double y1, const Rgb& c, double a,
                          const ColFn& col) {
    const Span cols = clip(std::floor(x0), std::ceil(x1) - 1, W - 1);
    const Span rows = clip(std::floor(y0), std::ceil(y1) - 1, H - 1);
    if (cols.empty() || rows.empty()) return;
    // Channels the rectangle cannot change are left alone; the others no
    // longer hold one value everywhere.
    const bool skip[3] = {!col && unchanged(0, c.r, Lighter), !col && unchanged(1, c.g, Lighter),
                          !col && unchanged(2, c.b, Lighter)};
    for (size_t ch = 0; ch < 3; ++ch) isSame_[ch] = isSame_[ch] && skip[ch];
#if defined(OVIK_IPI_AVX)
    if (!col && hasAvx()) {
        // One colour: every stretch of a row in one pass, edge columns included.
        double* const ch[3] = {r.data(), g.data(), b.data()};
        const double cc[3] = {c.r, c.g, c.b};
        const uint32_t* rowRuns = sparse_ ? rowRuns_.data() : nullptr;
        // Rows without kept pixels have nothing to draw.
        const int lo = std::max(rows.lo, keptRows_.lo), hi = std::min(rows.hi, keptRows_.hi);
        // Every coverage (kx * a) * ky stays within 0..1 when a does.
        if (!Lighter && nearOk(c.r, a) && nearOk(c.g, a) && nearOk(c.b, a)) {
            rectAvx<false, true>(ch, skip, cc, runs_.data(), rowRuns, cols.lo, cols.hi, lo, hi, x0,
                                 x1, y0, y1, a);
        } else {
            rectAvx<Lighter, false>(ch, skip, cc, runs_.data(), rowRuns, cols.lo, cols.hi, lo, hi,
                                    x0, x1, y0, y1, a);
        }
        return;
    }
#endif
    for (int j = rows.lo; j <= rows.hi; ++j) {
        const double ky = std::min(y1, j + 1.0) - std::max(y0, static_cast<double>(j));
        if (ky <= 0) continue;
        // Any column, as the rule has it.
        auto one = [&](int i, size_t at) {
            const double kx = std::min(x1, i + 1.0) - std::max(x0, static_cast<double>(i));
            if (kx <= 0) return;
            const double k = kx * a * ky;
            const Rgb& px = col ? col(i) : c;
            if (col) note(px, a);
            if constexpr (Lighter) {
                if (!skip[0]) blendLighter(r[at], px.r, k);
                if (!skip[1]) blendLighter(g[at], px.g, k);
                if (!skip[2]) blendLighter(b[at], px.b, k);
            } else {
                if (!skip[0]) blendPlain(r[at], px.r, k);
                if (!skip[1]) blendPlain(g[at], px.g, k);
                if (!skip[2]) blendPlain(b[at], px.b, k);
            }
        };
        // Strictly between the first and the last column the rectangle
        // covers the whole column (x0 < i and i + 1 < x1), so kx is exactly 1
        // and the coverage 1 * a * ky = a * ky for all of them.
        const double k = a * ky;
        eachInRow(j, cols.lo, cols.hi, [&](int i0, int i1, size_t at) {
            if (col) {
                for (int i = i0; i <= i1; ++i) one(i, at + static_cast<size_t>(i - i0));
                return;
            }
            int from = i0, to = i1;
            if (from == cols.lo) one(from++, at++);
            if (from > to) return;
            if (to == cols.hi) {
                one(to, at + static_cast<size_t>(to - from));
                --to;
            }
            if (from > to) return;
            const size_t n = static_cast<size_t>(to - from + 1);
            if (!skip[0]) blendStretch<Lighter>(r.data() + at, n, c.r, k);
            if (!skip[1]) blendStretch<Lighter>(g.data() + at, n, c.g, k);
            if (!skip[2]) blendStretch<Lighter>(b.data() + at, n, c.b, k);
        });
    }
}

void Canvas::fillRect(double x, double y, double w, double h, const Rgb& c, double a, bool lighter,
                      const ColFn& col) {
    if (!(a > 0)) return;
    const double x0 = std::min(x, x + w), x1 = std::max(x, x + w);
    const double y0 = std::min(y, y + h), y1 = std::max(y, y + h);
    if (!col) note(c, a);
    if (lighter) {
        fillRectWith<true>(x0, x1, y0, y1, c, a, col);
    } else {
        fillRectWith<false>(x0, x1, y0, y1, c, a, col);
    }
}

void Canvas::strokeRect(double x, double y, double w, double h, double lw, const Rgb& c, double a) {
    const double hw = lw / 2;
    if (lw > w || lw > h) {
        fillRect(x - hw, y - hw, w + lw, h + lw, c, a);
        return;
    }
    // The side bands stop where the top and bottom bands begin, so no pixel
    // is covered twice except along fractional edges.
    fillRect(x - hw, y - hw, w + lw, lw, c, a);
    fillRect(x - hw, y + h - hw, w + lw, lw, c, a);
    fillRect(x - hw, y + hw, lw, h - lw, c, a);
    fillRect(x + w - hw, y + hw, lw, h - lw, c, a);
}

template <bool Lighter>
void Canvas::fillCircleWith(double cx, double cy, double rad, const Rgb& c) {
    const Span cols = clip(std::floor(cx - rad), std::ceil(cx + rad), W - 1);
    const Span rows = clip(std::floor(cy - rad), std::ceil(cy + rad), H - 1);
    if (cols.empty() || rows.empty()) return;
    for (size_t ch = 0; ch < 3; ++ch) isSame_[ch] = false;
    for (int j = rows.lo; j <= rows.hi; ++j) {
        const double dy = j + 0.5 - cy;
        eachInRow(j, cols.lo, cols.hi, [&](int i0, int i1, size_t at0) {
            for (int i = i0; i <= i1; ++i) {
                const size_t at = at0 + static_cast<size_t>(i - i0);
                const double dx = i + 0.5 - cx;
                double k = rad + 0.5 - std::sqrt(dx * dx + dy * dy);
                if (k <= 0) continue;
                if (k >= 1) k = 1;
                if constexpr (Lighter) {
                    blendLighter(r[at], c.r, k);
                    blendLighter(g[at], c.g, k);
                    blendLighter(b[at], c.b, k);
                } else {
                    blendPlain(r[at], c.r, k);
                    blendPlain(g[at], c.g, k);
                    blendPlain(b[at], c.b, k);
                }
            }
        });
    }
}

void Canvas::fillCircle(double cx, double cy, double rad, const Rgb& c, bool lighter) {
    if (!(rad > 0)) return;
    note(c, 1);  // the coverage never passes 1
    if (lighter) {
        fillCircleWith<true>(cx, cy, rad, c);
    } else {
        fillCircleWith<false>(cx, cy, rad, c);
    }
}

Rgb hex(int v) {
    return {static_cast<double>((v >> 16) & 255), static_cast<double>((v >> 8) & 255),
            static_cast<double>(v & 255)};
}

Rgb hsl(double h, double s, double l) {
    s = std::clamp(s / 100, 0.0, 1.0);
    l = std::clamp(l / 100, 0.0, 1.0);
    const double q = l < 0.5 ? l * (1 + s) : l + s - l * s;
    const double p = 2 * l - q;
    const double t = std::fmod(std::fmod(h, 360.0) + 360.0, 360.0) / 360.0;
    auto f = [p, q](double u) {
        if (u < 0) u += 1;
        if (u > 1) u -= 1;
        if (u < 1.0 / 6) return p + (q - p) * 6 * u;
        if (u < 0.5) return q;
        if (u < 2.0 / 3) return p + (q - p) * (2.0 / 3 - u) * 6;
        return p;
    };
    return {f(t + 1.0 / 3) * 255, f(t) * 255, f(t - 1.0 / 3) * 255};
}

double Rng::next() {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return static_cast<double>(s >> 11) * 0x1.0p-53;
}

double hash(int64_t a, int64_t b) {
    // The same wrapping 32-bit mix as the key-press renderers' hash.
    return keyHash(a, b);
}

}  // namespace ovik::IpiCore
