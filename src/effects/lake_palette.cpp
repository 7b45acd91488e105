/*
 * Turns a position on the board and a time into the colour of one point of water. Building a
 * LakeFrame does the work that every key shares: it picks the base colour (a single colour or the
 * current palette step) and prepares the waves, rings, blobs or noise layers of the chosen kind.
 * color() then runs once per key; kinds 6 and 7 shade a tilted surface through LakeLit, while the
 * others turn the brightness from light() into a colour. Randomness comes from hashes of slot and
 * cell numbers, so the same time gives the same picture and nothing carries over from frame to
 * frame. The free functions build a whole frame for a single point.
 */
#include "effects/lake_palette.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>

#include "effects/frame_rules.h"
#include "effects/option_store.h"
#include "effects/option_table.h"

namespace ovik {

namespace {

constexpr double kTwoPi = 2 * std::numbers::pi;
constexpr uint32_t kP = 374761393u;

// m * P + add, wrapping at 32 bits (a negative add is its two's complement).
uint32_t seed(int64_t m, int64_t add = 0) {
    // The product is taken unsigned because signed overflow would be undefined; the cast then
    // keeps the low 32 bits.
    return static_cast<uint32_t>(static_cast<uint64_t>(m) * kP + static_cast<uint64_t>(add));
}

// The unit hash of a seed plus a salt, wrapping at 32 bits.
double H(uint32_t s, int64_t salt = 0) {
    return unitHash(s + static_cast<uint32_t>(static_cast<uint64_t>(salt)));
}

// floor(v) as an integer; 0 for values that are not finite or too large, so
// no conversion overflows (the water just stands still there).
int64_t floorInt(double v) {
    const double f = std::floor(v);
    // The test is written as a negation so that not-a-number, which fails both comparisons, also
    // ends up at 0. The bounds sit just inside the 64-bit range.
    if (!(f > -9.2e18 && f < 9.2e18)) return 0;
    return static_cast<int64_t>(f);
}

// The vector must not be zero, since its length is the divisor.
LakeVec unit(double x, double y, double z) {
    const double n = std::sqrt(x * x + y * y + z * z);
    return {x / n, y / n, z / n};
}

double dot(const LakeVec& a, const LakeVec& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// Smooth value noise at (x, y) in the lattice layer k, blended towards layer
// k + 1 by fz (already eased).
double noiseAt(double x, double y, int64_t k, double fz, int64_t seedValue) {
    // Neighbouring squares hash the same corner numbers, so the noise has no seams. It is also
    // continuous in time: when fz reaches 1 the value is layer k + 1 alone, which is where the
    // next k starts with fz at 0.
    const int64_t i = floorInt(x), j = floorInt(y);
    const double fx = smooth(x - std::floor(x));
    const double fy = smooth(y - std::floor(y));
    auto corner = [seedValue](int64_t ci, int64_t cj, int64_t ck) {
        const int64_t K = (ci + 64) * 131 + (cj + 64) * 977 + seedValue;
        return unitHash(seed(K) + static_cast<uint32_t>(static_cast<uint64_t>(ck) * 668265263u));
    };
    auto lerp = [](double a, double b, double f) { return a + (b - a) * f; };
    auto alongX = [&](int64_t cj, int64_t ck) {
        return lerp(corner(i, cj, ck), corner(i + 1, cj, ck), fx);
    };
    auto alongY = [&](int64_t ck) { return lerp(alongX(j, ck), alongX(j + 1, ck), fy); };
    return lerp(alongY(k), alongY(k + 1), fz);
}

std::optional<std::string> monoOverride() {
    const char* v = std::getenv("FX_LAKE_MONO");
    if (!v) return std::nullopt;
    // Copied at once, because the buffer getenv points to may change with later environment calls.
    return std::string(v);
}

}  // namespace

const LakeVec& lakeSunL() {
    static const LakeVec v = unit(-1.2, -1.2, 1.1);
    return v;
}

const LakeVec& lakeSunH() {
    // The halfway direction between the sun and a viewer straight above (0, 0, 1); a surface
    // normal close to it gives the strongest highlight.
    static const LakeVec v = [] {
        const LakeVec& l = lakeSunL();
        return unit(l.x, l.y, l.z + 1);
    }();
    return v;
}

const std::array<LakeWave, 3>& lakeLitWaves() {
    // Wave numbers 5, 6.5 and 8 in the directions 10, -60 and 130 degrees.
    static const std::array<LakeWave, 3> waves = {{
        {4.92403876506104, 0.8682408883346516, 1.8, 0, 0.12},
        {3.25, -5.629165124598851, 1.2, 1.7, 0.07},
        {-5.142300877492314, 6.128355544951824, 1.5, 4.1, 0.04},
    }};
    return waves;
}

const std::array<LakeWave, 3>& lakeGerstnerW() {
    // Wave numbers 5, 6.2 and 4.4 in the directions 0, 35 and -40 degrees.
    static const std::array<LakeWave, 3> waves = {{
        {5, 0, 1.9, 0, 1.0},
        {5.07874267459175, 3.5561739053764856, 1.6, 2.1, 0.45},
        {3.3705955497235034, -2.828265482620773, 1.3, 4.4, 0.35},
    }};
    return waves;
}

const std::array<LakeWave, 6>& lakeSwell() {
    static const std::array<LakeWave, 6> waves = [] {
        std::array<LakeWave, 6> out{};
        for (int64_t i = 0; i < 6; ++i) {
            const uint32_t s = seed(i);
            const double di = static_cast<double>(i);
            // Each wave gets its own sixth of the circle, turned by at most 0.4 * 60 = 24 degrees,
            // so the six never bunch into one direction. Wave numbers come out between 5 and 8.5.
            // The last entry, the amplitude, stays 0 because swell() does not read it.
            const double angle = kTwoPi * (di + 0.4 * H(s, 2123806905)) / 6;
            const double k = 5 + 3.5 * mod1(0.618 * di + 0.3 * H(s, -1502895128));
            out[static_cast<size_t>(i)] = {k * std::cos(angle), k * std::sin(angle),
                                           1.6 + 1.5 * mod1(0.382 * di + 0.3 * H(s, -834629865)),
                                           kTwoPi * H(s, -166364602), 0};
        }
        return out;
    }();
    return waves;
}

// An override wins over the stored options: "off" forces the palette even when the user chose a
// single colour, and other text is parsed as a hex colour.
std::optional<Rgb> lakeMonoFrom(const std::optional<std::string>& override) {
    if (override) {
        if (*override == "off") return std::nullopt;
        return parseHex(*override);
    }
    if (optIs(oLakeCMode(), "1")) return optColor(oLakeColor());
    return std::nullopt;
}

std::optional<Rgb> lakeMono() {
    // The environment is read once per process, on the first call; the options are read again on
    // every call, so a change there takes effect at once.
    static const std::optional<std::string> override = monoOverride();
    return lakeMonoFrom(override);
}

Hsv lakePaletteStep(std::span<const Hsv> palette, double t) {
    if (palette.empty()) return {};
    const size_t n = palette.size();
    const double N = static_cast<double>(n);
    const double ph = t / 3.6;
    const double c = std::floor(ph);
    // Each colour stands for 82% of its 3.6 s (about 2.95 s) and blends into the next during the
    // rest. With six colours, t = 7.2 gives c = 2 and w = 0, so the third colour; t = 24 gives c =
    // 6, which wraps to the first.
    const double w = clamp01((ph - c - 0.82) / 0.18);
    const double pos = (c + smooth(w)) / N;
    // q lies in 0..N; a time that is not finite stands at the first colour.
    double q = N * mod1(pos);
    if (!std::isfinite(q)) q = 0;
    const double fq = std::floor(q);
    // The remainder matters when q has rounded up to N itself: index n then becomes 0.
    const size_t i = static_cast<size_t>(fq) % n;
    const size_t j = (i + 1) % n;
    const double f = q - fq;
    const Hsv& a = palette[i];
    const Hsv& b = palette[j];
    // The hue takes the shorter way round the wheel. From 0.99 to 0.09 the difference of -0.9
    // becomes +0.1, so the hue rises through 1 to 1.09; the result may therefore lie outside 0 to
    // 1.
    return {a.h + (mod1(b.h - a.h + 0.5) - 0.5) * f, a.s + (b.s - a.s) * f, a.v + (b.v - a.v) * f};
}

Rgb lakeColor(std::span<const Hsv> palette, double x, double y, double t, int64_t kind,
              const std::optional<Rgb>& single) {
    return LakeFrame(palette, t, kind, single).color(x, y);
}

// The palette can be empty because only the brightness is read. For kinds 6 and 7 this returns the
// slow noise, which color() does not use for them.
double lakeLight(double x, double y, double t, int64_t kind) {
    return LakeFrame({}, t, kind, std::nullopt).light(x, y);
}

// X is already stretched (3.1 times the board position), unlike the x of lakeColor and lakeLight.
LakeSlope lakeLitGrad(double X, double y, double t, int64_t kind) {
    return LakeLit(t, kind).grad(X, y);
}

double lakeNoise(double x, double y, double z, int64_t seedValue) {
    return noiseAt(x, y, floorInt(z), smooth(z - std::floor(z)), seedValue);
}

LakeLit::LakeLit(double t, int64_t kind) {
    // Kind 7 flattens the waves to a quarter so that the rings of the drops stand out.
    const double gain = kind == 7 ? 0.25 : 1;
    const std::array<LakeWave, 3>& waves = lakeLitWaves();
    for (size_t i = 0; i < waves.size(); ++i) {
        gain_[i] = waves[i].a * gain;
        shift_[i] = waves[i].w * t;
    }
    if (kind != 7) return;

    // Raindrops: short-lived rings on the surface.
    const int64_t h = floorInt(2 * t);
    // Half-second slots, each with at most one drop, born up to 0.3 s into the slot. Slot h - 6 is
    // 2.7 to 3.5 s old and can still be alive; slot h - 7 would be at least 3.2 s old, past the 3
    // s limit. So drops_ takes at most seven entries.
    for (int64_t n = h - 6; n <= h; ++n) {
        const uint32_t s = seed(n + 6);
        if (H(s, 355641919) >= 0.45) continue;  // no drop in this slot
        const double r = t - 0.5 * (static_cast<double>(n) + 0.6 * H(s, 1023907182));
        if (!(r > 0 && r < 3)) continue;
        drops_[dropCount_++] = {3.1 * H(s, 1692172445), H(s, -1934529588), 0.72 * r,
                                smooth(clamp01(r / 0.3)) * 0.045 * std::exp(-r / 1.2)};
    }
}

// Returns the slope of the surface, not its height: a wave a * sin(phase) contributes a *
// cos(phase) times its wave number along each axis.
LakeSlope LakeLit::grad(double X, double y) const {
    LakeSlope g;
    const std::array<LakeWave, 3>& waves = lakeLitWaves();
    for (size_t i = 0; i < waves.size(); ++i) {
        const LakeWave& w = waves[i];
        const double c = gain_[i] * std::cos(w.kx * X + w.ky * y - shift_[i] + w.p);
        g.gx += c * w.kx;
        g.gy += c * w.ky;
    }
    for (size_t i = 0; i < dropCount_; ++i) {
        const Drop& drop = drops_[i];
        const double vx = X - drop.cx;
        const double vy = y - drop.cy;
        const double d = std::hypot(vx, vy);
        // At the very centre of a ring the direction is undefined and the division by d below
        // would fail, so the drop adds nothing there.
        if (d < 0.000001) continue;
        const double A = d - drop.radius;
        const double amp = drop.amp * std::exp(-A * A / 0.16);
        // The derivative of exp(-A * A / 0.16) * cos(5.5 * A) with respect to the distance;
        // multiplying by vx / d and vy / d points it outwards from the centre.
        const double slope = amp * (std::cos(5.5 * A) * (-2 * A / 0.16) - 5.5 * std::sin(5.5 * A));
        g.gx += vx * slope / d;
        g.gy += vy * slope / d;
    }
    return g;
}

LakeFrame::LakeFrame(std::span<const Hsv> palette, double t, int64_t kind,
                     const std::optional<Rgb>& single)
    : t_(t), kind_(kind) {
    // Lit kinds keep the base colour as hue, saturation and value because color() shifts the hue
    // and saturation per key; the others need only the finished RGB.
    if (kind == 6 || kind == 7) {
        baseHsv_ = single ? lakeToHsv(*single) : lakePaletteStep(palette, t);
        lit_.emplace(t, kind);
    } else if (single) {
        base_ = *single;
    } else {
        const Hsv p = lakePaletteStep(palette, t);
        base_ = hsv(p.h, p.s, p.v);
    }

    // Prepares exactly what light() reads for the same kind, so a new kind needs a matching case
    // in both switches.
    switch (kind) {
        case 2:
        case 9:
            // cell() trusts these flags, so they must be cleared before the first key is drawn.
            known_.fill(false);
            break;
        case 3: {
            // Rings spreading from raindrops, two drops a second.
            const int64_t o = floorInt(2 * t);
            for (int64_t n = o - 8; n <= o; ++n) {
                const uint32_t s = seed(n + 8, -18157085);
                const double birth = 0.5 * (static_cast<double>(n) + 0.4 * H(s, -1336530526));
                const double u = t - birth;
                // Must come before the weight is computed: past 3.6 s the base of the power would
                // be negative and the result not a number.
                if (!(u > 0 && u < 3.6)) continue;
                rings_[count_++] = {3.1 * H(s, -668265263), H(s), 0.72 * u,
                                    std::pow(1 - u / 3.6, 1.2) * smooth(clamp01(u / 0.6))};
            }
            break;
        }
        case 4: {
            const std::array<LakeWave, 6>& waves = lakeSwell();
            for (size_t i = 0; i < waves.size(); ++i) shift_[i] = waves[i].w * t;
            break;
        }
        case 5: {
            // Bright and dark blobs popping up ten times a second.
            const int64_t o = floorInt(t / 0.1);
            // Slots ahead of now are included because a blob swells before its peak at e as well
            // as fading after it. At 0.6 s from the peak only exp(-8), about 0.0003, of its
            // strength is left.
            for (int64_t n = o - 5; n <= o + 5; ++n) {
                const uint32_t s = seed(n + 5, 1015779030);
                const double e = 0.1 * (static_cast<double>(n) + H(s, 1621906244));
                const double u = t - e;
                if (std::abs(u) > 0.6) continue;
                // About three blobs in ten darken the water by 0.45; the others brighten it by
                // 0.18 to 0.3.
                const double strength = H(s, -668265263) < 0.3 ? -0.45 : 0.3 * (0.6 + 0.4 * H(s));
                blobs_[count_++] = {3.1 * H(s, -2004795789), H(s, -1336530526),
                                    strength * std::exp(-u * u / 0.045)};
            }
            break;
        }
        case 8: {
            const std::array<LakeWave, 3>& waves = lakeGerstnerW();
            for (size_t i = 0; i < waves.size(); ++i) {
                shift_[i] = waves[i].w * t;
                ampSum_ += waves[i].a;
            }
            break;
        }
        default: {
            // The two noise octaves move through time at different rates. Layer and eased fraction
            // depend on the time alone, so they are worked out once here rather than per key.
            const double z1 = 0.91 * t, z2 = 1.4 * t;
            noiseK1_ = floorInt(z1);
            noiseF1_ = smooth(z1 - std::floor(z1));
            noiseK2_ = floorInt(z2);
            noiseF2_ = smooth(z2 - std::floor(z2));
            break;
        }
    }
}

Rgb LakeFrame::color(double x, double y) {
    if (lit_) {
        // A lit surface: the slope tilts the normal, which shades the water
        // and moves its hue a little; the sun adds a highlight.
        const LakeSlope g = lit_->grad(3.1 * x, y);
        const double len = std::sqrt(g.gx * g.gx + g.gy * g.gy + 1);
        const LakeVec n{-g.gx / len, -g.gy / len, 1 / len};
        // Both dot products are cut at 0. For the highlight this is essential: an even power would
        // turn a negative value into a bright spot on the side facing away.
        const double diff = std::max(0.0, dot(n, lakeSunL()));
        const double specular = std::pow(std::max(0.0, dot(n, lakeSunH())), 16);
        const double F = 0.25 * specular;
        // The constant is the z component of lakeSunL(), which is what diff equals when the normal
        // points straight up; it has to change together with the sun's direction.
        const double G = 2 * (diff - 0.5439149940775637);  // zero on flat water
        const Rgb colour = hsv(baseHsv_.h - 0.02 * G, baseHsv_.s * (1 - 0.12 * G), baseHsv_.v);
        // Flat water has diff 0.544 and F about 0.03, giving 0.535 before the power and about 0.25
        // after it.
        const double L = std::pow(std::min(0.65 * diff + 0.15 + F, 1.0), 2.2);
        return {L * (F + colour.r * (1 - F)), L * (F + colour.g * (1 - F)),
                L * (F + colour.b * (1 - F))};
    }
    const double l0 = light(x, y);
    // Other kinds are raised to a floor of lakeP0 so that dark water keeps some colour; the blobs
    // of kind 5 already rest at 0.62.
    const double l = kind_ == 5 ? l0 : lakeP0 + (1 - lakeP0) * l0;
    const double L = std::pow(l, 2.2);
    // The cube keeps the whitening to the peaks: 0.08 at full brightness but only 0.01 at half.
    const double m = 0.08 * l0 * l0 * l0;  // whitens the brightest spots
    return {L * (m + base_.r * (1 - m)), L * (m + base_.g * (1 - m)), L * (m + base_.b * (1 - m))};
}

// Not const, because kinds 2 and 9 fill the cell cache as they go. Glints take the plain x, the
// others X, the 0 to 3.1 scale on which drops and blobs are placed.
double LakeFrame::light(double x, double y) {
    const double X = 3.1 * x;
    switch (kind_) {
        case 2:
            return glints(x, y);
        case 3:
            return rainRings(X, y);
        case 4:
            return swell(X, y);
        case 5:
            return blobs(X, y);
        case 8:
            return crests(X, y);
        case 9:
            return caustics(X, y);
        default:
            return slowNoise(X, y);
    }
}

// Neighbouring keys look at overlapping 3 by 3 blocks of cells, so each cell inside the window is
// computed once per frame. Cells outside the window are computed on every request, with the same
// result.
LakeFrame::Cell LakeFrame::cell(int64_t col, int64_t row) {
    const int64_t i = col - kCol0, j = row - kRow0;
    if (i < 0 || i >= kCols || j < 0 || j >= kRows) return makeCell(col, row);
    const size_t at = static_cast<size_t>(i * kRows + j);
    if (!known_[at]) {
        cells_[at] = makeCell(col, row);
        known_[at] = true;
    }
    return cells_[at];
}

LakeFrame::Cell LakeFrame::makeCell(int64_t col, int64_t row) const {
    const double t = t_;
    if (kind_ == 2) {
        // A glint's place in its cell and how bright it twinkles now.
        const uint32_t s = seed(8 * col + row + 40);
        const double px = static_cast<double>(col) + 0.5 * (H(s, -1224685173) - 0.5);
        const double py = static_cast<double>(row) + 0.5 * (H(s, -556419910) - 0.5);
        // The sixth power makes short flashes out of a slow sine: at half its height the glint
        // shows only 1/64 of its brightness.
        const double T = std::pow(
            std::abs(std::sin(kTwoPi * H(s, 111845353) + (0.8 + 1.6 * H(s, 780110616)) * 0.7 * t)),
            6);
        return {px, py, T};
    }
    // Where the cell's drifting point is now.
    const uint32_t s = seed(7 * col + 131 * row + 500);
    // One random number sets both rates, and they always differ by 0.1, so the point does not
    // retrace a fixed loop. The swing of 0.35 around the middle keeps it inside its own cell.
    const double r = 0.5 * H(s, 2033458841);
    const double qx =
        static_cast<double>(col) + 0.5 + 0.35 * std::sin(kTwoPi * H(s, 696928315) + (r + 0.6) * t);
    const double qy =
        static_cast<double>(row) + 0.5 + 0.35 * std::cos(kTwoPi * H(s, 1365193578) + (r + 0.5) * t);
    return {qx, qy, 0};
}

// Kind 2: glints twinkling in a grid of jittered cells.
double LakeFrame::glints(double x, double y) {
    const double a = 15 * x, b = 4 * y;
    const int64_t ca = floorInt(a), cb = floorInt(b);
    double sumTD = 0, sumD = 0;
    for (int64_t ci = ca - 1; ci <= ca + 1; ++ci) {
        for (int64_t cj = cb - 1; cj <= cb + 1; ++cj) {
            const Cell c = cell(ci, cj);
            const double d2 = (a - c.a) * (a - c.a) + (b - c.b) * (b - c.b);
            const double D = std::exp(-d2 / 0.605);
            sumTD += c.c * D;
            sumD += D;
        }
    }
    if (!(sumD > 0)) return 0;
    // The average twinkle of the nearby glints, weighted by closeness, then raised by half and
    // capped: an average of 0.4 gives 0.6.
    return std::min(1.5 * sumTD / sumD, 1.0);
}

// Kind 3: the rings of the live drops.
double LakeFrame::rainRings(double X, double y) const {
    double sum = 0;
    for (size_t i = 0; i < count_; ++i) {
        const Ring& r = rings_[i];
        // B is the distance from the ring's front, negative inside it. Each ring is a bright crest
        // at the front with a weaker dark trough 0.38 behind it.
        const double B = std::hypot(X - r.cx, y - r.cy) - r.radius;
        const double ring =
            std::exp(-B * B / 0.14) - 0.8 * std::exp(-(B + 0.38) * (B + 0.38) / 0.14);
        sum += r.weight * ring;
    }
    const double v = std::tanh(1.3 * sum);
    // Still water rests at 0.3. Crests use the wide range up to 1 and troughs the narrow one down
    // to 0, and both halves meet at 0.3.
    return v > 0 ? 0.3 + 0.7 * v : 0.3 + 0.3 * v;
}

// Kind 4: six long waves crossing.
double LakeFrame::swell(double X, double y) const {
    const std::array<LakeWave, 6>& waves = lakeSwell();
    double sum = 0;
    for (size_t i = 0; i < waves.size(); ++i) {
        const LakeWave& w = waves[i];
        sum += std::sin(w.kx * X + w.ky * y - shift_[i] + w.p);
    }
    // The root of 3 is the typical (root mean square) size of a sum of six independent unit sines;
    // a sum of that size gives about 0.86.
    return 0.5 + 0.5 * std::tanh(0.9 * sum / std::sqrt(3.0));
}

// Kind 5: the live blobs.
double LakeFrame::blobs(double X, double y) const {
    double sum = 0;
    for (size_t i = 0; i < count_; ++i) {
        const Blob& b = blobs_[i];
        const double d2 = (X - b.cx) * (X - b.cx) + (y - b.cy) * (y - b.cy);
        sum += b.weight * std::exp(-d2 / 0.08);
    }
    // Undisturbed water sits at 0.62; the centre of the strongest bright blob reaches 0.92 and
    // that of a dark one 0.17. Overlapping blobs add up, hence the clamp.
    return clamp01(0.62 + sum);
}

// Kind 8: sharp-crested rolling waves.
double LakeFrame::crests(double X, double y) const {
    const std::array<LakeWave, 3>& waves = lakeGerstnerW();
    double sum = 0;
    for (size_t i = 0; i < waves.size(); ++i) {
        const LakeWave& w = waves[i];
        const double th = w.kx * X + w.ky * y - shift_[i] + w.p;
        // Three rounds towards the solution of q = th - 0.75 * sin(q), each feeding the last
        // estimate back in. The factor must stay below 1 for the rounds to converge.
        const double th1 = th - 0.75 * std::sin(th);
        const double th2 = th - 0.75 * std::sin(th1);
        const double th3 = th - 0.75 * std::sin(th2);
        sum += w.a * std::cos(th3);
    }
    const double m = (sum / ampSum_ + 1) / 2;
    // The clamp keeps a rounding error just below 0 from reaching the power, which would give
    // not-a-number.
    return std::pow(clamp01(m), 2.2);
}

// Kind 9: bright lines where two drifting cells meet.
double LakeFrame::caustics(double X, double y) {
    const double px = 2.2 * X, py = 2.2 * y;
    const int64_t fx = floorInt(px), fy = floorInt(py);
    // The nearest and second nearest distances. The start value 9 exceeds any distance within the
    // 3 by 3 block, so both are replaced.
    double f1 = 9, f2 = 9;
    for (int64_t cm = fx - 1; cm <= fx + 1; ++cm) {
        for (int64_t cn = fy - 1; cn <= fy + 1; ++cn) {
            const Cell q = cell(cm, cn);
            const double d = std::hypot(px - q.a, py - q.b);
            if (d < f1) {
                f2 = f1;
                f1 = d;
            } else if (d < f2) {
                f2 = d;
            }
        }
    }
    // Brightest, at 1, where the two distances are equal, on the border between two cells; a
    // difference of 0.25 leaves about 0.35.
    return std::exp(-(f2 - f1) * (f2 - f1) / 0.06);
}

// Any other kind: two octaves of slow value noise.
double LakeFrame::slowNoise(double X, double y) const {
    const double q1 = noiseAt(2.2 * X, 2.2 * y, noiseK1_, noiseF1_, 111);
    // The offsets and the other seed keep the finer octave from lining up with the coarse one.
    const double q2 = noiseAt(2.1 * 2.2 * X + 5.3, 2.1 * 2.2 * y + 1.7, noiseK2_, noiseF2_, 121);
    // Stretches the contrast: a mix of 0.42 or less is dark, 0.72 or more is fully lit.
    return smooth(clamp01((0.65 * q1 + 0.35 * q2 - 0.42) / 0.3));
}

Hsv lakeToHsv(const Rgb& c) {
    return toHsv(c);
}

}  // namespace ovik
