#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <numbers>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

#include "effects/vendor/fgg_sims.h"

namespace ovik::FggCore {

namespace {

constexpr double kTau = 2 * std::numbers::pi;
constexpr double kCx = 400, kCy = 250;  // canvas centre

double clampD(double v, double lo, double hi) {
    return std::min(std::max(v, lo), hi);
}

Rgb hex255(uint32_t hex) {
    return {static_cast<double>((hex >> 16) & 0xFF), static_cast<double>((hex >> 8) & 0xFF),
            static_cast<double>(hex & 0xFF)};
}

Rgb lerp(const Rgb& a, const Rgb& b, double u) {
    return {a.r + (b.r - a.r) * u, a.g + (b.g - a.g) * u, a.b + (b.b - a.b) * u};
}

Rgb toOut(const Rgb& c) {
    return {c.r / 255, c.g / 255, c.b / 255};
}

const Rgb kWhite{255, 255, 255};

// Room for rounding where a distance is bounded from below: far more than
// the error of a canvas distance, far less than anything drawn.
constexpr double kSlack = 1e-6;
// The curves' points lie 10 units apart.
constexpr double kSegW = 10;
// From here on erf gives exactly 1: its tail term is below half the spacing
// of doubles just under 1. So where both ends of a blurred stroke lie this
// many spreads away, blurCov is exactly 0.
constexpr double kErfOne = 6;
// A bolt lights keys less than 8 units from it.
constexpr double kBoltReach = 8 + kSlack;

}  // namespace

const std::array<std::array<Rgb, 2>, 5>& auroraColors() {
    static const std::array<std::array<Rgb, 2>, 5> colors = {{
        {hex255(0x00FFC8), hex255(0x00C8A0)},
        {hex255(0x8200FF), hex255(0x6400C8)},
        {hex255(0xFF0096), hex255(0xC80078)},
        {hex255(0x00A0FF), hex255(0x0078C8)},
        {hex255(0xFFC800), hex255(0xC8A000)},
    }};
    return colors;
}

// --- Plasma ------------------------------------------------------------------

PlasmaSim::PlasmaSim(const Grid& grid) : Sim(grid), buf(static_cast<size_t>(g.n)) {}

bool PlasmaSim::restart() {
    std::fill(buf.begin(), buf.end(), Rgb{});
    std::fill(out.begin(), out.end(), Rgb{});
    smoothed.fill(0);
    smoothBass = 0;
    time = 0;
    elapsed = 0;
    if (anSm) {
        anSpare_ = std::move(*anSm);
        anSm.reset();
    }
    rng = Rng{seed};
    db_.fill(0);
    bytes_.fill(0);
    arcs_ = {};
    bolts_ = {};
    return true;
}

// Analyser magnitudes, smoothed like a browser analyser's, and their bytes.
// Neighbouring bins often hold the same value (every bin of one music band
// does), so a result is reused for as long as its input repeats.
void PlasmaSim::analyse(std::span<const double> raw) {
    if (waDb(raw, db_)) {
        const bool first = !anSm;
        if (first) {
            anSm.emplace(std::move(anSpare_));
            anSm->resize(static_cast<size_t>(nBins));
        }
        std::vector<double>& sm = *anSm;
        double db = 0, lin = 0;
        for (size_t j = 0; j < static_cast<size_t>(nBins); ++j) {
            if (j == 0 || db_[j] != db) {
                db = db_[j];
                lin = std::pow(10.0, db / 20);
            }
            sm[j] = first ? lin : 0.8 * sm[j] + 0.2 * lin;
        }
    } else if (anSm) {
        for (double& a : *anSm) a *= 0.8;
    }
    if (!anSm) {
        bytes_.fill(0);
        return;
    }
    const std::vector<double>& sm = *anSm;
    double a = 0, byte = 0;
    for (size_t j = 0; j < static_cast<size_t>(nBins); ++j) {
        if (j == 0 || sm[j] != a) {
            a = sm[j];
            byte = a > 0 ? clampD(std::floor((20 * std::log10(a) + 100) * 255 / 70), 0, 255) : 0;
        }
        bytes_[j] = byte;
    }
}

void PlasmaSim::tick(std::span<const double> raw, double /*ms*/) {
    time += 0.016;
    elapsed += 16;
    analyse(raw);

    double bass = 0, mid = 0, high = 0;
    for (size_t j = 0; j <= 9; ++j) bass += bytes_[j];
    for (size_t j = 10; j <= 84; ++j) mid += bytes_[j];
    for (size_t j = 85; j <= 852; ++j) high += bytes_[j];
    bass = bass / 10 / 255;
    mid = mid / 75 / 255;
    high = high / 768 / 255;
    const double avg = (bass + mid + high) / 3;

    const double hue = std::fmod(20 * time + 270, 360.0);
    const Rgb coreCol = hsl(hue, 67, 45);
    const Rgb outerCol = hsl(hue + 25, 67, 63);

    smoothBass += (1.2 * bass - smoothBass) * 0.25;
    const double R = 40 * smoothBass + 80;
    const double Ri = 0.54 * R;
    const double L = std::min(1.2 * (0.5 * mid + 0.9 * bass), 1.2);
    const double discA = std::min(0.12 + 0.22 * L, 0.5);

    // Rotating arcs inside the core.
    size_t nArcs = 0;
    {
        const double rot = (2.2 * smoothBass + 1.6) * time;
        const double aMax = std::min(0.22 * L + 0.06, 0.42);
        const double half = 0.1 * L + 0.06;
        const double w = 1.6 * L + 0.7;
        for (int l = 0; l < nRot; ++l) {
            const double th = kTau * l / nRot;
            const double al = (0.6 + 0.4 * std::sin(1.4 * time + 3.2 * l)) * aMax;
            if (!(al > 0.02)) continue;
            const double r =
                (0.12 * std::sin(1.7 * l + 2.4 * time) + 0.06 * std::sin(0.9 * l + 3.3 * time) +
                 0.28 + 0.55 * (0.5 + 0.5 * std::sin(0.65 * l + 1.1 * time))) *
                Ri;
            arcs_[nArcs++] = {
                r, th + rot - half, th + rot + half, w, al, hsl(2.2 * l + hue + 55, 77, 59)};
        }
    }
    const size_t nRotArcs = nArcs;
    // The ring of spectrum arcs.
    const double rIn = 0.62 * R, rOut = 0.98 * R;
    {
        const double rMid = (rIn + rOut) / 2;
        const double amp = std::max((rOut - rIn) / 2, 1.0);
        const double rot = (1.2 * smoothBass + 0.9) * time;
        for (int m = 0; m < nSpectrum; ++m) {
            const double h =
                std::min(1.2 * bytes_[static_cast<size_t>(nBins * m / nSpectrum)] / 255, 1.2);
            if (h < 0.08) continue;
            const double th = kTau * m / nSpectrum;
            const double half = 0.18 * h + 0.04;
            const double r =
                (0.28 * std::sin(1.35 * m + 2.2 * time) + 0.12 * std::sin(2.1 * m + 3.7 * time)) *
                    amp +
                rMid;
            arcs_[nArcs++] = {r,
                              th + rot - half,
                              th + rot + half,
                              2.2 * h + 0.8,
                              std::min(0.32 * h + 0.08, 0.45),
                              hsl(0.8 * m + hue + 34, 77, 63)};
        }
    }
    // Lightning bolts from the core's edge, longer when louder.
    size_t nBoltsLive = 0;
    for (int m = 0; m < nBolts; ++m) {
        const double v = 1.2 * bytes_[static_cast<size_t>(nBins * m / nBolts)] / 255;
        double& sm = smoothed[static_cast<size_t>(m)];
        sm += (v - sm) * 0.25;
        const double s = sm;
        if (!(s > 0.15)) continue;
        const double a = 0.0002 * elapsed + kTau * m / nBolts;
        const double ca = std::cos(a), sa = std::sin(a);
        const Grid::Point P{kCx + R * ca, kCy + R * sa};
        const double qx = 225 * s * ca, qy = 225 * s * sa;
        Bolt& b = bolts_[nBoltsLive++];
        b.s = s;
        b.p[0] = P;
        for (int k = 1; k <= 4; ++k) {
            const double t = 0.2 * k;
            const double j = (rng.next() - 0.5) * 40 * s;
            const double bend = std::sin(t * std::numbers::pi) * j;
            b.p[static_cast<size_t>(k)] = {P.x + t * qx - bend * sa, P.y + t * qy + bend * ca};
        }
        b.p[5] = {P.x + qx, P.y + qy};
        b.x0 = b.x1 = P.x;
        b.y0 = b.y1 = P.y;
        for (const Grid::Point& pt : b.p) {
            b.x0 = std::min(b.x0, pt.x);
            b.x1 = std::max(b.x1, pt.x);
            b.y0 = std::min(b.y0, pt.y);
            b.y1 = std::max(b.y1, pt.y);
        }
        b.x0 -= kBoltReach;
        b.x1 += kBoltReach;
        b.y0 -= kBoltReach;
        b.y1 += kBoltReach;
    }
    // A key further from an arc's circle than its reach is further from the
    // arc itself (its end points lie on the circle), so the stroke leaves it
    // untouched.
    for (size_t a = 0; a < nArcs; ++a) arcs_[a].reach = 0.5 + 0.5 * arcs_[a].w + kSlack;

    const double fade = avg < 0.1 ? 0.5 : 0.85;
    const Rgb discA0 = hsl(hue + 210, 77, 35), discB = hsl(hue + 10, 79, 55),
              discC = hsl(hue + 20, 67, 51);
    const Rgb ringX = hsl(hue + 10, 73, 63), ringY = hsl(hue + 6, 77, 59),
              ringZ = hsl(hue + 2, 67, 55);

    for (size_t i = 0; i < static_cast<size_t>(g.n); ++i) {
        const double x = g.pts[i].x, y = g.pts[i].y;
        Rgb c = times(buf[i], fade);
        const double dx = x - kCx, dy = y - kCy;
        const double d = std::hypot(dx, dy);
        // The angle only matters near an arc; most keys are near none.
        double ang = 0;
        bool haveAng = false;
        const auto drawArc = [&](const Arc& arc) {
            if (std::abs(d - arc.r) > arc.reach) return;
            if (!haveAng) {
                ang = std::atan2(dy, dx);
                haveAng = true;
            }
            addC(c, arc.col,
                 arc.alpha * cov(arcDist(d, ang, arc.r, arc.a0, arc.a1, x, y, kCx, kCy), arc.w));
        };

        const double k1 = clampD(1.25 - std::abs(d - 0.6 * R), 0, 1);
        const double k2 = clampD(2 * smoothBass + 2 - std::abs(d - R), 0, 1);
        addC(c, coreCol, (0.4 * smoothBass + 0.6) * k2);
        addC(c, outerCol, (0.28 * smoothBass + 0.22) * k1);

        if (d <= Ri) {
            const double e = clampD((d - 0.08 * Ri) / (0.92 * Ri), 0, 1);
            if (e < 0.55) {
                const double u = e / 0.55;
                addC(c, lerp(discA0, discB, u), 0.35 * discA + 0.65 * discA * u);
            } else {
                const double u = (e - 0.55) / 0.45;
                addC(c, lerp(discB, discC, u), discA * (1 - u));
            }
        }

        for (size_t a = 0; a < nRotArcs; ++a) drawArc(arcs_[a]);

        if (d >= rIn && d <= rOut) {
            const double t = (d - rIn) / (rOut - rIn);
            const Rgb col = t < 0.5 ? lerp(ringX, ringY, 2 * t) : lerp(ringY, ringZ, 2 * (t - 0.5));
            addC(c, col, std::min(0.32 * smoothBass + 0.1, 0.36) * 2 * std::min(t, 1 - t));
        }

        for (size_t a = nRotArcs; a < nArcs; ++a) drawArc(arcs_[a]);

        for (size_t bi = 0; bi < nBoltsLive; ++bi) {
            const Bolt& b = bolts_[bi];
            // Outside the widened box every segment is 8 or more away.
            if (x < b.x0 || x > b.x1 || y < b.y0 || y > b.y1) continue;
            // V is the smallest segDist over the five segments. Squared
            // offsets rank them; exact lengths are taken only of those within
            // rounding of the nearest, and only when it may be under 8.
            std::array<Grid::Point, 5> off;
            std::array<double, 5> q2;
            double least = std::numeric_limits<double>::infinity();
            for (size_t k = 0; k < 5; ++k) {
                const double sx = b.p[k + 1].x - b.p[k].x, sy = b.p[k + 1].y - b.p[k].y;
                off[k] = segOffset(x, y, b.p[k].x, b.p[k].y, sx, sy, sx * sx + sy * sy);
                q2[k] = off[k].x * off[k].x + off[k].y * off[k].y;
                least = std::min(least, q2[k]);
            }
            if (least > 64 * (1 + 1e-9)) continue;
            const double near = least * (1 + 1e-9) + 1e-300;
            double V = std::numeric_limits<double>::infinity();
            for (size_t k = 0; k < 5; ++k) {
                if (q2[k] <= near) V = std::min(V, std::hypot(off[k].x, off[k].y));
            }
            if (!(V < 8)) continue;
            const double X = std::min(b.s + 0.2, 1.0);
            addC(c, coreCol, 0.3 * X * cov(V, 2 * b.s + 4));
            addC(c, kWhite, 0.8 * X * clampD(1.25 - V, 0, 1));
        }

        // Vignette.
        const double q = (d - 150) / 200;
        c = q < 1 ? times(c, 1 - 0.55 * std::max(q, 0.0)) : times(c, 0.45);

        buf[i] = c;
        out[i] = toOut(c);
    }
}

// --- Aurora ------------------------------------------------------------------

// Built twice, for processors with and without the wide registers, and
// picked once at load; every lane does the same sums either way, so both give
// the same bits. ThreadSanitizer instruments the load-time picker, which then
// runs before the sanitizer is ready, so its builds keep the plain one, as
// do clang's (the fuzz builds), which clones no function used before its
// definition.
#if defined(__SANITIZE_THREAD__) || defined(__clang__)
#define OVIK_WIDE_CLONES
#else
#define OVIK_WIDE_CLONES __attribute__((target_clones("avx2", "default")))
#endif

namespace {

// The horizontal envelope of the bands: faint at the canvas's left and right
// edges, full across the middle fifth.
double envelope(double gx) {
    if (gx < 0.1) return 0.7 * gx / 0.1;
    if (gx < 0.4) return 0.7 + 0.3 * (gx - 0.1) / 0.3;
    if (gx <= 0.6) return 1;
    if (gx < 0.9) return 1 - 0.3 * (gx - 0.6) / 0.3;
    return std::max(0.0, 0.7 * (1 - gx) / 0.1);
}

using V2 = double __attribute__((vector_size(16)));

// blurCov(B, D, blur) for the spread s it works out, with both error
// functions taken side by side: each lane does exactly the sums erf does.
double glowCov(double B, double D, double s) {
    const V2 x = V2{B + D / 2, B - D / 2} / V2{s, s};
    const V2 zero = {0, 0}, one = {1, 1};
    const V2 sign = x < zero ? -one : one;
    const V2 a = x < zero ? -x : x;
    const V2 t = one / (one + 0.3275911 * a);
    const V2 e = {std::exp(-a[0] * a[0]), std::exp(-a[1] * a[1])};
    const V2 y =
        one - (((((1.061405429 * t - 1.453152027) * t) + 1.421413741) * t - 0.284496736) * t +
               0.254829592) *
                  t * e;
    const V2 v = sign * y;
    return std::max(0.0, (v[0] - v[1]) / 2);
}

// The fast step's vectors: eight floats (one per band) and their bits, four
// floats (a colour). Vectors are moved with memcpy only and handed to helpers
// by reference: where the wide registers are missing they are worked in
// halves, lane by lane alike.
using F8 = float __attribute__((vector_size(32)));
using I8 = int32_t __attribute__((vector_size(32)));
using F4 = float __attribute__((vector_size(16)));

// e^x, lane by lane, for x <= 0: the power of two split off by rounding
// x / ln 2, the rest from a polynomial, within two float roundings. Below
// -60 it is e^-60 (under 1e-26, far below anything a byte can show): so
// neither it nor its products in erf come near the floats below the normal
// ones, which the processor works out many times slower.
[[gnu::always_inline]] inline void expNeg(F8& x) {
    const F8 floor = F8{} - 60.0f;
    x = x < floor ? floor : x;
    // Adding 1.5 * 2^23 rounds to a whole number, which the low bits of the
    // sum then hold.
    const F8 magic = F8{} + 12582912.0f;
    const F8 k = x * 1.44269504f + magic;
    const I8 n = __builtin_bit_cast(I8, k) - __builtin_bit_cast(I8, magic);
    const F8 kf = k - magic;
    const F8 r = x - kf * 0.693359375f - kf * -2.12194440e-4f;
    F8 p = F8{} + 1.9875691500e-4f;
    p = p * r + 1.3981999507e-3f;
    p = p * r + 8.3334519073e-3f;
    p = p * r + 4.1665795894e-2f;
    p = p * r + 1.6666665459e-1f;
    p = p * r + 5.0000001201e-1f;
    const F8 y = p * r * r + r + 1.0f;
    const I8 bits = (n + 127) << 23;
    x = y * __builtin_bit_cast(F8, bits);
}

// erf as the exact step works it out (the same sums, in floats).
[[gnu::always_inline]] inline void erf8(F8& x) {
    const F8 zero{}, one = zero + 1.0f;
    const F8 sign = x < zero ? -one : one;
    const F8 a = x < zero ? -x : x;
    const F8 t = one / (one + 0.3275911f * a);
    F8 e = -(a * a);
    expNeg(e);
    const F8 poly =
        ((((1.061405429f * t - 1.453152027f) * t + 1.421413741f) * t - 0.284496736f) * t +
         0.254829592f) *
        t;
    x = sign * (one - poly * e);
}

// The square roots of the lanes, four at a time where the processor has them.
[[gnu::always_inline]] inline void sqrt8(F8& v) {
#if defined(__SSE__)
    __m128 lo, hi;
    std::memcpy(&lo, &v, sizeof lo);
    std::memcpy(&hi, reinterpret_cast<const char*>(&v) + sizeof lo, sizeof hi);
    lo = _mm_sqrt_ps(lo);
    hi = _mm_sqrt_ps(hi);
    std::memcpy(&v, &lo, sizeof lo);
    std::memcpy(reinterpret_cast<char*>(&v) + sizeof lo, &hi, sizeof hi);
#else
    for (int i = 0; i < 8; ++i) v[i] = std::sqrt(v[i]);
#endif
}

// The float just at or below v.
float floatAtMost(double v) {
    float f = static_cast<float>(v);
    if (static_cast<double>(f) > v) f = std::nextafter(f, -std::numeric_limits<float>::infinity());
    return f;
}

}  // namespace

AuroraSim::AuroraSim(const Grid& grid, Precision precision) : Sim(grid), precision_(precision) {
    makeBands();
    const size_t n = static_cast<size_t>(g.n);
    if (precision_ == Precision::exact) {
        buf_.resize(n);
        // The filler past the curve's end: flat segments of the usual run.
        for (Curve& cv : curves_) cv.len2.fill(kSegW * kSegW);
        places_.reserve(n);
        dist_.resize(n * waves.size());
        glow_.resize(dist_.size());
    } else {
        keys_.resize(n);
        for (int k = 0; k < nPoints; ++k) {
            const double d = 2 * kTau * k / (nPoints - 1);
            Turn& t = turns_[static_cast<size_t>(k)];
            t.c1 = static_cast<float>(std::cos(d));
            t.s1 = static_cast<float>(std::sin(d));
            t.c2 = static_cast<float>(std::cos(2.3 * d));
            t.s2 = static_cast<float>(std::sin(2.3 * d));
            t.c3 = static_cast<float>(std::cos(0.7 * d));
            t.s3 = static_cast<float>(std::sin(0.7 * d));
        }
    }
    for (size_t i = 0; i < n; ++i) {
        const Grid::Point& p = g.pts[i];
        Place pl;
        const double gx = p.x / 800;
        pl.env = envelope(gx);
        const int k = static_cast<int>(80 * gx);
        pl.lo = std::max(0, k - 6);
        pl.hi = std::min(k + 6, nPoints - 2) + 1;
        double f = 0;
        if (p.y < 75) {
            f = 0.7 * (1 - p.y / 75);
        } else if (p.y > 425) {
            f = 0.7 * (p.y - 425) / 75;
        }
        pl.keep = 1 - f;
        if (precision_ == Precision::exact) {
            places_.push_back(pl);
            continue;
        }
        Key& key = keys_[i];
        key.x = static_cast<float>(p.x);
        key.y = static_cast<float>(p.y);
        key.env = static_cast<float>(pl.env);
        // A key never comes out brighter than its fade lets it.
        key.keep = floatAtMost(pl.keep);
        key.lo = static_cast<uint8_t>(std::clamp(pl.lo, 0, static_cast<int>(nSegs)));
        key.n =
            static_cast<uint8_t>(std::clamp(pl.hi - pl.lo, 0, static_cast<int>(nSegs) - key.lo));
    }
}

void AuroraSim::makeBands() {
    Rng rng{seed};
    for (size_t i = 0; i < waves.size(); ++i) {
        Band& b = waves[i];
        const double r1 = rng.next(), r2 = rng.next(), r3 = rng.next(), r4 = rng.next(),
                     r5 = rng.next();
        b.y = 0.2 + 0.15 * static_cast<double>(i);
        b.amp = 28 + 32 * r1;
        b.h0 = 0.35 + 0.2 * r2;
        b.h1 = 0.18 + 0.12 * r3;
        b.ph = kTau * static_cast<double>(i) / 5;
        b.speed = 0.5 + 0.6 * r4;
        b.lw = 1.5 + 2.5 * r5;
        b.rgb = auroraColors()[i][0];
        b.glow = auroraColors()[i][1];
    }
}

bool AuroraSim::restart() {
    std::fill(buf_.begin(), buf_.end(), Rgb{});
    for (Key& k : keys_) k.r = k.g = k.b = 0;
    std::fill(out.begin(), out.end(), Rgb{});
    time = 0;
    waves = {};
    makeBands();
    return true;
}

AuroraSim::Look AuroraSim::look(const std::array<Band, 5>& waves, double br, double fl) {
    Look l;
    l.dA = std::min(0.15 * fl + 0.35 * br + 0.5, 1.0);
    l.glowA = 0.9 * l.dA;
    l.coreA = 0.35 * l.dA;
    const double widen = 1 + 0.4 * fl;
    const double blur = 18 * br + 14;
    l.s = std::max(0.5 * blur, 0.5) * std::numbers::sqrt2;
    for (size_t bi = 0; bi < waves.size(); ++bi) {
        l.width[bi] = waves[bi].lw * widen;
        l.core[bi] = std::max(l.width[bi] / 4, 0.5);
    }
    return l;
}

void AuroraSim::moveCurves(double br) {
    for (size_t bi = 0; bi < waves.size(); ++bi) {
        const Band& b = waves[bi];
        for (int k = 0; k < nPoints; ++k) {
            const double al = time * b.speed + 2 * kTau * k / (nPoints - 1) + b.ph;
            heights_[bi][static_cast<size_t>(k)] =
                (b.amp * std::sin(al) + b.h0 * b.amp * std::sin(2.3 * al + 1.1) +
                 b.h1 * b.amp * std::cos(0.7 * al + 2.6)) *
                    (1 + 0.5 * br) +
                500 * b.y;
        }
    }
}

void AuroraSim::tick(std::span<const double> /*raw*/, double /*ms*/) {
    time += 0.016;
    const double br = (std::sin(0.8 * time) + 1) / 2;
    const double fl = (std::sin(2.1 * time + 1.3) + 1) / 2;
    if (precision_ == Precision::exact) {
        tickExact(br, fl);
    } else {
        tickFast(br, fl);
    }
}

void AuroraSim::tickExact(double br, double fl) {
    moveCurves(br);
    if (g.n == 0) return;

    const Look l = look(waves, br, fl);
    const double dA = l.dA, glowA = l.glowA, coreA = l.coreA, s = l.s;

    for (size_t bi = 0; bi < waves.size(); ++bi) {
        const std::array<double, nPoints>& curve = heights_[bi];
        Curve& cv = curves_[bi];
        for (size_t j = 0; j < nSegs; ++j) {
            cv.ay[j] = curve[j];
            cv.dy[j] = curve[j + 1] - curve[j];
            cv.len2[j] = kSegW * kSegW + cv.dy[j] * cv.dy[j];
        }
        // Heights of runs of 2, 4 and then 8 points.
        std::array<double, nPoints - 1> low2, high2;
        std::array<double, nPoints - 3> low4, high4;
        for (size_t j = 0; j < low2.size(); ++j) {
            low2[j] = std::min(curve[j], curve[j + 1]);
            high2[j] = std::max(curve[j], curve[j + 1]);
        }
        for (size_t j = 0; j < low4.size(); ++j) {
            low4[j] = std::min(low2[j], low2[j + 2]);
            high4[j] = std::max(high2[j], high2[j + 2]);
        }
        for (size_t j = 0; j < cv.low8.size(); ++j) {
            cv.low8[j] = std::min(low4[j], low4[j + 4]);
            cv.high8[j] = std::max(high4[j], high4[j + 4]);
        }
    }

    // Per band: how far its glow reaches: a key more than kErfOne spreads
    // beyond a stroke's edge gets none of its glow.
    const std::array<double, 5>&width = l.width, &core = l.core;
    std::array<double, 5> reach{};
    for (size_t bi = 0; bi < waves.size(); ++bi) reach[bi] = width[bi] / 2 + kErfOne * s + kSlack;

    // Three passes over the keys, each a run of like work that the processor
    // can overlap: the distances, the glows, then the blending in order.
    const size_t nb = waves.size();
    for (size_t i = 0; i < static_cast<size_t>(g.n); ++i) {
        const double x = g.pts[i].x, y = g.pts[i].y;
        const Place& pl = places_[i];
        for (size_t bi = 0; bi < nb; ++bi) {
            dist_[i * nb + bi] = curveDist(curves_[bi], x, y, pl.lo, pl.hi, reach[bi]);
        }
    }
    for (size_t i = 0; i < static_cast<size_t>(g.n); ++i) {
        for (size_t bi = 0; bi < nb; ++bi) {
            const double B = dist_[i * nb + bi];
            const double D = width[bi];
            // Too far for the glow means too far for the line and its core.
            glow_[i * nb + bi] =
                B != std::numeric_limits<double>::infinity() && (B - D / 2) / s < kErfOne
                    ? glowCov(B, D, s)
                    : -1;
        }
    }
    for (size_t i = 0; i < static_cast<size_t>(g.n); ++i) {
        const Place& pl = places_[i];
        Rgb c = times(buf_[i], 0.82);
        for (size_t bi = 0; bi < nb; ++bi) {
            const Band& b = waves[bi];
            const double D = width[bi];
            const double B = dist_[i * nb + bi];
            if (B == std::numeric_limits<double>::infinity()) continue;
            const double gc = glow_[i * nb + bi];
            // A blend at a share of exactly 0 leaves the colour as it is:
            // most keys lie in a band's glow but off its line and core.
            if (gc > 0) over(c, b.glow, gc * glowA * pl.env);
            if (const double a = cov(B, D); a > 0) over(c, b.rgb, a * dA * pl.env);
            if (const double a = cov(B, core[bi]); a > 0) over(c, kWhite, a * coreA);
        }
        c = times(c, pl.keep);
        buf_[i] = c;
        out[i] = toOut(c);
    }
}

OVIK_WIDE_CLONES double AuroraSim::curveDist(const Curve& cv, double x, double y, int lo, int hi,
                                             double far) {
    // The segments lo .. hi - 1 join points lo .. hi, 8 to 14 of them, which
    // two runs of 8 cover: a key further above or below all of them than
    // `far` is further than that from every segment.
    const size_t first = static_cast<size_t>(lo);
    const size_t n = static_cast<size_t>(hi - lo);
    const double low = std::min(cv.low8[first], cv.low8[first + n - 7]);
    const double high = std::max(cv.high8[first], cv.high8[first + n - 7]);
    if (std::max(low - y, y - high) > far) return std::numeric_limits<double>::infinity();

    // The distance is the smallest segDist over the segments. The offsets to
    // all of them are worked out four at a time, each lane doing exactly the
    // sums segDist does (a segment's run is exactly 10; the clamp of the
    // projection to 0 .. 1 may differ from segDist's only in the sign of a
    // zero, which leaves the offset as it is). Squared lengths rank the
    // segments, and the exact lengths are taken only of those within
    // rounding of the nearest, so the result is the very value the full
    // minimum gives. Vectors are moved with memcpy only: where the wide
    // registers are missing they are worked in halves, lane by lane alike.
    using V4 = double __attribute__((vector_size(32)));
    const V4 X = {x, x, x, x}, Y = {y, y, y, y}, run = {kSegW, kSegW, kSegW, kSegW};
    const V4 zero = {0, 0, 0, 0}, one = {1, 1, 1, 1};
    const double inf = std::numeric_limits<double>::infinity();
    const V4 none = {inf, inf, inf, inf};
    const double nd = static_cast<double>(n);
    const V4 count = {nd, nd, nd, nd};
    std::array<double, lanes> ex, ey, q;
    // Where each segment starts: 10 j.
    static const std::array<double, nSegs + lanes> starts = [] {
        std::array<double, nSegs + lanes> a{};
        for (size_t j = 0; j < a.size(); ++j) a[j] = kSegW * static_cast<double>(j);
        return a;
    }();
    V4 m = none;
    for (size_t u = 0; u < lanes; u += 4) {
        const size_t j = first + u;
        V4 ax, ay, dy, len2;
        std::memcpy(&ax, &starts[j], sizeof ax);
        std::memcpy(&ay, &cv.ay[j], sizeof ay);
        std::memcpy(&dy, &cv.dy[j], sizeof dy);
        std::memcpy(&len2, &cv.len2[j], sizeof len2);
        const V4 t0 = ((X - ax) * run + (Y - ay) * dy) / len2;
        const V4 t1 = t0 > zero ? t0 : zero;
        const V4 t = t1 < one ? t1 : one;
        const V4 ox = X - (ax + t * run), oy = Y - (ay + t * dy);
        const V4 qq = ox * ox + oy * oy;
        std::memcpy(&ex[u], &ox, sizeof ox);
        std::memcpy(&ey[u], &oy, sizeof oy);
        std::memcpy(&q[u], &qq, sizeof qq);
        // Lanes past the window never count.
        const double ud = static_cast<double>(u);
        const V4 lane = {ud, ud + 1, ud + 2, ud + 3};
        const V4 qs = lane < count ? qq : none;
        m = qs < m ? qs : m;
    }
    const double least = std::min(std::min(m[0], m[1]), std::min(m[2], m[3]));
    if (least > far * far * (1 + 1e-9)) return inf;
    const double near = least * (1 + 1e-9) + 1e-300;
    double B = inf;
    for (size_t u = 0; u < n; ++u) {
        if (q[u] <= near) B = std::min(B, std::hypot(ex[u], ey[u]));
    }
    return B;
}

// The exact step's sums in floats, the five bands side by side in the lanes
// of a vector: the curves, distances, glows, shares and what each band's
// blends make of a colour are worked out for all five at once. Nothing is
// skipped: a key too far from a band for its glow gets shares of exactly 0
// from it, which leave its colour as it is, as the exact step does by
// leaving the band out.
OVIK_WIDE_CLONES void AuroraSim::tickFast(double br, double fl) {
    // Point k's angle is the band's angle at point 0 plus a fixed step k d,
    // so each of the three waves is its value at point 0 turned by a fixed
    // rotation: sin(a + k d) = sin a cos k d + cos a sin k d. Three sines and
    // three cosines per band instead of three per point.
    std::array<float, 8> p1{}, q1{}, p2{}, q2{}, p3{}, q3{}, mid{};
    const double grow = 1 + 0.5 * br;
    for (size_t bi = 0; bi < waves.size(); ++bi) {
        const Band& b = waves[bi];
        const double a0 = time * b.speed + b.ph;
        const double a1 = b.amp * grow, a2 = b.h0 * b.amp * grow, a3 = b.h1 * b.amp * grow;
        p1[bi] = static_cast<float>(a1 * std::sin(a0));
        q1[bi] = static_cast<float>(a1 * std::cos(a0));
        p2[bi] = static_cast<float>(a2 * std::sin(2.3 * a0 + 1.1));
        q2[bi] = static_cast<float>(a2 * std::cos(2.3 * a0 + 1.1));
        // The third wave is a cosine: cos(a + k d) = cos a cos k d - sin a sin k d.
        p3[bi] = static_cast<float>(a3 * std::cos(0.7 * a0 + 2.6));
        q3[bi] = static_cast<float>(-a3 * std::sin(0.7 * a0 + 2.6));
        mid[bi] = static_cast<float>(500 * b.y);
    }
    F8 P1, Q1, P2, Q2, P3, Q3, M;
    std::memcpy(&P1, p1.data(), sizeof P1);
    std::memcpy(&Q1, q1.data(), sizeof Q1);
    std::memcpy(&P2, p2.data(), sizeof P2);
    std::memcpy(&Q2, q2.data(), sizeof Q2);
    std::memcpy(&P3, p3.data(), sizeof P3);
    std::memcpy(&Q3, q3.data(), sizeof Q3);
    std::memcpy(&M, mid.data(), sizeof M);
    const F8 zero{}, one = zero + 1.0f;
    const F8 run = zero + static_cast<float>(kSegW);
    const F8 run2 = zero + static_cast<float>(kSegW * kSegW);
    F8 prev{};
    for (size_t k = 0; k < static_cast<size_t>(nPoints); ++k) {
        const Turn& t = turns_[k];
        const F8 h = P1 * t.c1 + Q1 * t.s1 + P2 * t.c2 + Q2 * t.s2 + P3 * t.c3 + Q3 * t.s3 + M;
        // Eight floats are written where five belong: the next point's
        // overwrite the three spare ones.
        std::memcpy(&height_[nBands * k], &h, sizeof h);
        if (k > 0) {
            const F8 dy = h - prev;
            const F8 inv = one / (run2 + dy * dy);
            std::memcpy(&inv_[nBands * (k - 1)], &inv, sizeof inv);
        }
        prev = h;
    }
    if (keys_.empty()) return;

    const Look l = look(waves, br, fl);
    std::array<float, 8> w2{}, lw{}, cw{};
    for (size_t bi = 0; bi < waves.size(); ++bi) {
        w2[bi] = static_cast<float>(l.width[bi] / 2);
        // cov(d, w) is 0.5 + 0.5 w - d, clamped to 0 .. 1.
        lw[bi] = static_cast<float>(0.5 + 0.5 * l.width[bi]);
        cw[bi] = static_cast<float>(0.5 + 0.5 * l.core[bi]);
    }
    F8 W2, LW, CW;
    std::memcpy(&W2, w2.data(), sizeof W2);
    std::memcpy(&LW, lw.data(), sizeof LW);
    std::memcpy(&CW, cw.data(), sizeof CW);
    const float invS = static_cast<float>(1 / l.s);
    const F8 erfOne = zero + static_cast<float>(kErfOne);
    // The shares' scales in the bands' lanes, 0 in the spare ones, and the
    // bands' glow and line colours channel by channel.
    std::array<float, 8> ga{}, da{}, ca{}, gr{}, gg{}, gb{}, lr{}, lg{}, lb{};
    for (size_t bi = 0; bi < waves.size(); ++bi) {
        ga[bi] = static_cast<float>(l.glowA);
        da[bi] = static_cast<float>(l.dA);
        ca[bi] = static_cast<float>(l.coreA);
        const Rgb& gc = waves[bi].glow;
        const Rgb& lc = waves[bi].rgb;
        gr[bi] = static_cast<float>(gc.r);
        gg[bi] = static_cast<float>(gc.g);
        gb[bi] = static_cast<float>(gc.b);
        lr[bi] = static_cast<float>(lc.r);
        lg[bi] = static_cast<float>(lc.g);
        lb[bi] = static_cast<float>(lc.b);
    }
    F8 GA, DA, CA, GR, GG, GB, LR, LG, LB;
    std::memcpy(&GA, ga.data(), sizeof GA);
    std::memcpy(&DA, da.data(), sizeof DA);
    std::memcpy(&CA, ca.data(), sizeof CA);
    std::memcpy(&GR, gr.data(), sizeof GR);
    std::memcpy(&GG, gg.data(), sizeof GG);
    std::memcpy(&GB, gb.data(), sizeof GB);
    std::memcpy(&LR, lr.data(), sizeof LR);
    std::memcpy(&LG, lg.data(), sizeof LG);
    std::memcpy(&LB, lb.data(), sizeof LB);
    const F4 top = {255, 255, 255, 255}, faint = {1e-20f, 1e-20f, 1e-20f, 1e-20f};
    // Each lane's segment past the first of a step of three, and its offset.
    const F8 segA = {0, 0, 0, 0, 0, 1, 1, 1}, segB = {1, 1, 2, 2, 2, 2, 2, 3};
    const F8 offA = segA * run, offB = segB * run, run3 = run * 3.0f;

    // A key's distance to each band, and then what it makes of the key's
    // colour. Keys are taken two at a time, the two distances first: the
    // second key's work does not wait on the first's, and each key's glow
    // and blending is a long chain of sums the processor can overlap with
    // the other's.
    const auto distance = [&](const Key& key, F8& B) __attribute__((always_inline)) {
        // The least squared offset to each band's segments lo .. lo + n - 1,
        // three segments at a time: the sixteen lanes of two vectors hold
        // five bands of segment j, five of j + 1, five of j + 2 and one of
        // j + 3, which is not counted.
        const F8 Y = zero + key.y;
        const F8 big = zero + 1e30f;
        F8 leastA = big, leastB = big;
        // The key's offset from each lane's segment's start, three runs less
        // at each step: whole runs are taken off a float's grid without
        // rounding while the offset stays within the key's binade, and by a
        // rounding at most beyond it.
        const float x0 = key.x - static_cast<float>(kSegW) * static_cast<float>(key.lo);
        F8 dxA = (zero + x0) - offA, dxB = (zero + x0) - offB;
        const float* h = &height_[nBands * key.lo];
        const float* iv = &inv_[nBands * key.lo];
        for (size_t left = key.n; left > 0; left = left > 3 ? left - 3 : 0) {
            F8 curA, curB, nextA, nextB, invA, invB;
            std::memcpy(&curA, h, sizeof curA);
            std::memcpy(&curB, h + 8, sizeof curB);
            std::memcpy(&nextA, h + nBands, sizeof nextA);
            std::memcpy(&nextB, h + nBands + 8, sizeof nextB);
            std::memcpy(&invA, iv, sizeof invA);
            std::memcpy(&invB, iv + 8, sizeof invB);
            const F8 dyA = nextA - curA, dyB = nextB - curB;
            const F8 oyA = Y - curA, oyB = Y - curB;
            F8 tA = (dxA * run + oyA * dyA) * invA, tB = (dxB * run + oyB * dyB) * invB;
            tA = tA > zero ? tA : zero;
            tB = tB > zero ? tB : zero;
            tA = tA < one ? tA : one;
            tB = tB < one ? tB : one;
            const F8 exA = dxA - tA * run, eyA = oyA - tA * dyA;
            const F8 exB = dxB - tB * run, eyB = oyB - tB * dyB;
            F8 qA = exA * exA + eyA * eyA, qB = exB * exB + eyB * eyB;
            if (left < 3) {
                // Segments past the window do not count.
                const F8 n = zero + static_cast<float>(left);
                qA = segA < n ? qA : big;
                qB = segB < n ? qB : big;
            }
            leastA = qA < leastA ? qA : leastA;
            leastB = qB < leastB ? qB : leastB;
            h += 3 * nBands;
            iv += 3 * nBands;
            dxA -= run3;
            dxB -= run3;
        }
        // Each band's least over its three lanes.
        // (Lanes of leastA are 0 to 7, of leastB 8 to 15; constant lane lists,
        // which both compilers take.)
        const F8 l2 = __builtin_shufflevector(leastA, leastB, 5, 6, 7, 8, 9, 5, 6, 7);
        const F8 l3 = __builtin_shufflevector(leastA, leastB, 10, 11, 12, 13, 14, 5, 6, 7);
        F8 least = l2 < leastA ? l2 : leastA;
        least = l3 < least ? l3 : least;
        B = least;
        sqrt8(B);
    };
    const auto finish = [&](Key & key, const F8& B, size_t i) __attribute__((always_inline)) {
        // The glow: blurCov's two error functions.
        F8 near = (B + W2) * invS, far = (B - W2) * invS;
        const auto inReach = far < erfOne;
        erf8(near);
        erf8(far);
        F8 glow = (near - far) * 0.5f;
        glow = glow > zero ? glow : zero;
        glow = inReach ? glow : zero;
        const F8 G = glow * (GA * key.env);
        F8 L = LW - B;
        L = L > zero ? L : zero;
        L = (L < one ? L : one) * (DA * key.env);
        F8 C = CW - B;
        C = C > zero ? C : zero;
        C = (C < one ? C : one) * CA;

        // A band's three blends (glow, line, core) take each channel c to
        // P c + A, with P = (1 - C)(1 - L)(1 - G) and A = (1 - C)((1 - L) G
        // glow + L line) + C white; a spare lane is P = 1, A = 0. Taken in
        // band order, what band b adds is scaled by the P of the bands after
        // it, and the trail by all of them.
        const F8 keepC = one - C, keepCL = keepC * (one - L);
        const F8 P = keepCL * (one - G);
        const F8 kG = keepCL * G, kL = keepC * L, kC = C * 255.0f;
        const F8 Ar = kG * GR + kL * LR + kC;
        const F8 Ag = kG * GG + kL * LG + kC;
        const F8 Ab = kG * GB + kL * LB + kC;
        // later[b] = P[b + 1] P[b + 2] ... P[7], by three doublings.
        // (Lane 8 is the first of `one`.)
        F8 later = __builtin_shufflevector(P, one, 1, 2, 3, 4, 5, 6, 7, 8);
        later *= __builtin_shufflevector(later, one, 1, 2, 3, 4, 5, 6, 7, 8);
        later *= __builtin_shufflevector(later, one, 2, 3, 4, 5, 6, 7, 8, 8);
        later *= __builtin_shufflevector(later, one, 4, 5, 6, 7, 8, 8, 8, 8);
        const F8 R = Ar * later, Gn = Ag * later, Bl = Ab * later;
        const float trail = later[0] * P[0] * 0.82f;
        // The three channels' sums over the lanes: each folded to four
        // lanes, then the four by three turned and added up.
        const F4 r4 =
            __builtin_shufflevector(R, R, 0, 1, 2, 3) + __builtin_shufflevector(R, R, 4, 5, 6, 7);
        const F4 g4 = __builtin_shufflevector(Gn, Gn, 0, 1, 2, 3) +
                      __builtin_shufflevector(Gn, Gn, 4, 5, 6, 7);
        const F4 b4 = __builtin_shufflevector(Bl, Bl, 0, 1, 2, 3) +
                      __builtin_shufflevector(Bl, Bl, 4, 5, 6, 7);
        const F4 none{};
        const F4 rg = __builtin_shufflevector(r4, g4, 0, 4, 1, 5) +
                      __builtin_shufflevector(r4, g4, 2, 6, 3, 7);
        const F4 b0 = __builtin_shufflevector(b4, none, 0, 4, 1, 5) +
                      __builtin_shufflevector(b4, none, 2, 6, 3, 7);
        F4 c = F4{key.r, key.g, key.b, 0} * trail;
        c += __builtin_shufflevector(rg, b0, 0, 1, 4, 5) +
             __builtin_shufflevector(rg, b0, 2, 3, 6, 7);
        // Rounding may not lift a channel past full. A key left dark fades
        // by 0.82 a step without end: below 1e-20 (of 255) it is dark, before
        // it reaches the floats below the normal ones, which the processor
        // works out many times slower.
        c = c < top ? c : top;
        c = c > faint ? c : F4{};
        const double keep = key.keep;
        const double r = c[0] * keep, g = c[1] * keep, b = c[2] * keep;
        key.r = static_cast<float>(r);
        key.g = static_cast<float>(g);
        key.b = static_cast<float>(b);
        constexpr double unit = 1.0 / 255;
        out[i] = {r * unit, g * unit, b * unit};
    };
    size_t i = 0;
    for (; i + 1 < keys_.size(); i += 2) {
        F8 B0, B1;
        distance(keys_[i], B0);
        distance(keys_[i + 1], B1);
        finish(keys_[i], B0, i);
        finish(keys_[i + 1], B1, i + 1);
    }
    if (i < keys_.size()) {
        F8 B;
        distance(keys_[i], B);
        finish(keys_[i], B, i);
    }
}

}  // namespace ovik::FggCore
