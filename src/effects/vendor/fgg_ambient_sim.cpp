#include <algorithm>
#include <cmath>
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

Rgb times(const Rgb& c, double k) {
    return {c.r * k, c.g * k, c.b * k};
}

Rgb toOut(const Rgb& c) {
    return {c.r / 255, c.g / 255, c.b / 255};
}

const Rgb kWhite{255, 255, 255};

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

void PlasmaSim::tick(std::span<const double> raw, double /*ms*/) {
    time += 0.016;
    elapsed += 16;

    // Analyser magnitudes, smoothed like a browser analyser's.
    if (waDb(raw, db_)) {
        if (!anSm) {
            anSm.emplace(static_cast<size_t>(nBins));
            for (size_t j = 0; j < static_cast<size_t>(nBins); ++j) {
                (*anSm)[j] = std::pow(10.0, db_[j] / 20);
            }
        } else {
            for (size_t j = 0; j < static_cast<size_t>(nBins); ++j) {
                (*anSm)[j] = 0.8 * (*anSm)[j] + 0.2 * std::pow(10.0, db_[j] / 20);
            }
        }
    } else if (anSm) {
        for (double& a : *anSm) a *= 0.8;
    }
    for (size_t j = 0; j < static_cast<size_t>(nBins); ++j) {
        const double a = anSm ? (*anSm)[j] : 0.0;
        bytes_[j] = a > 0 ? clampD(std::floor((20 * std::log10(a) + 100) * 255 / 70), 0, 255) : 0;
    }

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
        for (int m = 0; m < nSpec; ++m) {
            const double h =
                std::min(1.2 * bytes_[static_cast<size_t>(nBins * m / nSpec)] / 255, 1.2);
            if (h < 0.08) continue;
            const double th = kTau * m / nSpec;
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
    }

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
        const double ang = std::atan2(dy, dx);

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

        for (size_t a = 0; a < nRotArcs; ++a) {
            const Arc& arc = arcs_[a];
            addC(c, arc.col,
                 arc.alpha * cov(arcDist(d, ang, arc.r, arc.a0, arc.a1, x, y, kCx, kCy), arc.w));
        }

        if (d >= rIn && d <= rOut) {
            const double t = (d - rIn) / (rOut - rIn);
            const Rgb col = t < 0.5 ? lerp(ringX, ringY, 2 * t) : lerp(ringY, ringZ, 2 * (t - 0.5));
            addC(c, col, std::min(0.32 * smoothBass + 0.1, 0.36) * 2 * std::min(t, 1 - t));
        }

        for (size_t a = nRotArcs; a < nArcs; ++a) {
            const Arc& arc = arcs_[a];
            addC(c, arc.col,
                 arc.alpha * cov(arcDist(d, ang, arc.r, arc.a0, arc.a1, x, y, kCx, kCy), arc.w));
        }

        for (size_t bi = 0; bi < nBoltsLive; ++bi) {
            const Bolt& b = bolts_[bi];
            double V = segDist(x, y, b.p[0].x, b.p[0].y, b.p[1].x, b.p[1].y);
            for (size_t k = 1; k < 5; ++k) {
                V = std::min(V, segDist(x, y, b.p[k].x, b.p[k].y, b.p[k + 1].x, b.p[k + 1].y));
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

AuroraSim::AuroraSim(const Grid& grid) : Sim(grid), buf(static_cast<size_t>(g.n)) {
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

}  // namespace

void AuroraSim::tick(std::span<const double> /*raw*/, double /*ms*/) {
    time += 0.016;
    const double br = (std::sin(0.8 * time) + 1) / 2;
    const double fl = (std::sin(2.1 * time + 1.3) + 1) / 2;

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
    if (g.n == 0) return;

    const double dA = std::min(0.15 * fl + 0.35 * br + 0.5, 1.0);
    const double glowA = 0.9 * dA;
    const double coreA = 0.35 * dA;
    const double widen = 1 + 0.4 * fl;
    const double blur = 18 * br + 14;

    for (size_t i = 0; i < static_cast<size_t>(g.n); ++i) {
        const double x = g.pts[i].x, y = g.pts[i].y;
        Rgb c = times(buf[i], 0.82);
        const double gx = x / 800;
        const double env = envelope(gx);
        const int k = static_cast<int>(80 * gx);
        const int lo = std::max(0, k - 6);
        const int hi = std::min(k + 6, nPoints - 2) + 1;
        for (const Band& b : waves) {
            double B = std::numeric_limits<double>::infinity();
            for (int j = lo; j < hi; ++j) {
                B = std::min(B, segDist(x, y, 10.0 * j, b.curve[static_cast<size_t>(j)],
                                        10.0 * (j + 1), b.curve[static_cast<size_t>(j + 1)]));
            }
            const double D = b.lw * widen;
            over(c, b.glow, blurCov(B, D, blur) * glowA * env);
            over(c, b.rgb, cov(B, D) * dA * env);
            over(c, kWhite, cov(B, std::max(D / 4, 0.5)) * coreA);
        }
        double f = 0;
        if (y < 75) {
            f = 0.7 * (1 - y / 75);
        } else if (y > 425) {
            f = 0.7 * (y - 425) / 75;
        }
        c = times(c, 1 - f);
        buf[i] = c;
        out[i] = toOut(c);
    }
}

}  // namespace ovik::FggCore
