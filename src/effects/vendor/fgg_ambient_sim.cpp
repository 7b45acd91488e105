#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <numbers>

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

}  // namespace

AuroraSim::AuroraSim(const Grid& grid, Precision precision)
    : Sim(grid), buf(static_cast<size_t>(g.n)), precision_(precision) {
    makeBands();
    // The filler past the curve's end: flat segments of the usual run.
    for (Curve& cv : curves_) cv.len2.fill(kSegW * kSegW);
    places_.reserve(static_cast<size_t>(g.n));
    dist_.resize(static_cast<size_t>(g.n) * waves.size());
    glow_.resize(dist_.size());
    for (const Grid::Point& p : g.pts) {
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
        places_.push_back(pl);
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
    std::fill(buf.begin(), buf.end(), Rgb{});
    std::fill(out.begin(), out.end(), Rgb{});
    time = 0;
    waves = {};
    makeBands();
    return true;
}

void AuroraSim::moveCurves(double br) {
    if (precision_ == Precision::exact) {
        for (Band& b : waves) {
            for (int k = 0; k < nPoints; ++k) {
                const double al = time * b.speed + 2 * kTau * k / (nPoints - 1) + b.ph;
                b.curve[static_cast<size_t>(k)] =
                    (b.amp * std::sin(al) + b.h0 * b.amp * std::sin(2.3 * al + 1.1) +
                     b.h1 * b.amp * std::cos(0.7 * al + 2.6)) *
                        (1 + 0.5 * br) +
                    500 * b.y;
            }
        }
        return;
    }
    // Point k's angle is the band's angle at point 0 plus a fixed step k d,
    // so each of the three waves is its value at point 0 turned by a fixed
    // rotation: sin(a + k d) = sin a cos k d + cos a sin k d. Three sines and
    // three cosines per band instead of three per point; the rotations are
    // exact to the last bit or two, far below what a byte can show.
    struct Turns {
        std::array<double, nPoints> c1, s1, c2, s2, c3, s3;
    };
    static const Turns turns = [] {
        Turns t{};
        for (int k = 0; k < nPoints; ++k) {
            const size_t i = static_cast<size_t>(k);
            const double d = 2 * kTau * k / (nPoints - 1);
            t.c1[i] = std::cos(d);
            t.s1[i] = std::sin(d);
            t.c2[i] = std::cos(2.3 * d);
            t.s2[i] = std::sin(2.3 * d);
            t.c3[i] = std::cos(0.7 * d);
            t.s3[i] = std::sin(0.7 * d);
        }
        return t;
    }();
    const double grow = 1 + 0.5 * br;
    for (Band& b : waves) {
        const double a0 = time * b.speed + b.ph;
        const double sa = std::sin(a0), ca = std::cos(a0);
        const double sb = std::sin(2.3 * a0 + 1.1), cb = std::cos(2.3 * a0 + 1.1);
        const double sc = std::sin(0.7 * a0 + 2.6), cc = std::cos(0.7 * a0 + 2.6);
        const double amp = b.amp, amp0 = b.h0 * b.amp, amp1 = b.h1 * b.amp;
        const double mid = 500 * b.y;
        for (size_t k = 0; k < static_cast<size_t>(nPoints); ++k) {
            const double w1 = sa * turns.c1[k] + ca * turns.s1[k];
            const double w2 = sb * turns.c2[k] + cb * turns.s2[k];
            const double w3 = cc * turns.c3[k] - sc * turns.s3[k];
            b.curve[k] = (amp * w1 + amp0 * w2 + amp1 * w3) * grow + mid;
        }
    }
}

void AuroraSim::tick(std::span<const double> /*raw*/, double /*ms*/) {
    time += 0.016;
    const double br = (std::sin(0.8 * time) + 1) / 2;
    const double fl = (std::sin(2.1 * time + 1.3) + 1) / 2;

    moveCurves(br);
    if (g.n == 0) return;

    const double dA = std::min(0.15 * fl + 0.35 * br + 0.5, 1.0);
    const double glowA = 0.9 * dA;
    const double coreA = 0.35 * dA;
    const double widen = 1 + 0.4 * fl;
    const double blur = 18 * br + 14;
    // The glow's spread as blurCov works it out: a key more than kErfOne
    // spreads beyond a stroke's edge gets none of its glow.
    const double s = std::max(0.5 * blur, 0.5) * std::numbers::sqrt2;

    for (size_t bi = 0; bi < waves.size(); ++bi) {
        const Band& b = waves[bi];
        Curve& cv = curves_[bi];
        for (size_t j = 0; j < nSegs; ++j) {
            cv.ay[j] = b.curve[j];
            cv.dy[j] = b.curve[j + 1] - b.curve[j];
            cv.len2[j] = kSegW * kSegW + cv.dy[j] * cv.dy[j];
        }
        // Heights of runs of 2, 4 and then 8 points.
        std::array<double, nPoints - 1> low2, high2;
        std::array<double, nPoints - 3> low4, high4;
        for (size_t j = 0; j < low2.size(); ++j) {
            low2[j] = std::min(b.curve[j], b.curve[j + 1]);
            high2[j] = std::max(b.curve[j], b.curve[j + 1]);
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

    // Per band: the stroke width, how far its glow reaches, and the core's
    // width.
    std::array<double, 5> width{}, reach{}, core{};
    for (size_t bi = 0; bi < waves.size(); ++bi) {
        width[bi] = waves[bi].lw * widen;
        reach[bi] = width[bi] / 2 + kErfOne * s + kSlack;
        core[bi] = std::max(width[bi] / 4, 0.5);
    }

    // Three passes over the keys, each a run of like work that the processor
    // can overlap: the distances, the glows, then the blending in order.
    const size_t nb = waves.size();
    const auto measure = precision_ == Precision::exact ? curveDist : curveDistFast;
    for (size_t i = 0; i < static_cast<size_t>(g.n); ++i) {
        const double x = g.pts[i].x, y = g.pts[i].y;
        const Place& pl = places_[i];
        for (size_t bi = 0; bi < nb; ++bi) {
            dist_[i * nb + bi] = measure(curves_[bi], x, y, pl.lo, pl.hi, reach[bi]);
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
        Rgb c = times(buf[i], 0.82);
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
        buf[i] = c;
        out[i] = toOut(c);
    }
}

// Built twice, for processors with and without the wide registers, and
// picked once at load; every lane does the same sums either way, so both give
// the same bits. ThreadSanitizer instruments the load-time picker, which then
// runs before the sanitizer is ready, so its builds keep the plain one.
#if defined(__SANITIZE_THREAD__)
#define OVIK_WIDE_CLONES
#else
#define OVIK_WIDE_CLONES __attribute__((target_clones("avx2", "default")))
#endif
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

// As curveDist, down to the least squared offset; its square root is then
// the distance, within a rounding or two of the hypot of the nearest offset
// that curveDist takes.
OVIK_WIDE_CLONES double AuroraSim::curveDistFast(const Curve& cv, double x, double y, int lo,
                                                 int hi, double far) {
    const size_t first = static_cast<size_t>(lo);
    const size_t n = static_cast<size_t>(hi - lo);
    const double low = std::min(cv.low8[first], cv.low8[first + n - 7]);
    const double high = std::max(cv.high8[first], cv.high8[first + n - 7]);
    if (std::max(low - y, y - high) > far) return std::numeric_limits<double>::infinity();

    using V4 = double __attribute__((vector_size(32)));
    const V4 X = {x, x, x, x}, Y = {y, y, y, y}, run = {kSegW, kSegW, kSegW, kSegW};
    const V4 zero = {0, 0, 0, 0}, one = {1, 1, 1, 1};
    const double inf = std::numeric_limits<double>::infinity();
    const V4 none = {inf, inf, inf, inf};
    const double nd = static_cast<double>(n);
    const V4 count = {nd, nd, nd, nd};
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
        const double ud = static_cast<double>(u);
        const V4 lane = {ud, ud + 1, ud + 2, ud + 3};
        const V4 qs = lane < count ? qq : none;
        m = qs < m ? qs : m;
    }
    const double least = std::min(std::min(m[0], m[1]), std::min(m[2], m[3]));
    if (least > far * far * (1 + 1e-9)) return inf;
    return std::sqrt(least);
}

}  // namespace ovik::FggCore
