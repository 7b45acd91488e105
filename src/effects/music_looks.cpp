/*
 * Builds the colour functions of the music looks. musicLook picks a case once and returns a
 * closure that owns its colour stops; the closure then runs for each key and computes the colour
 * from the music frame, the time and the key's position in the music box. The closures keep no
 * state of their own, so per-beat randomness comes from hashing the beat number and stays the same
 * from frame to frame. Row counts, centres and ring widths are taken from the geometry and key fit
 * current on the thread, so these must be published before the first key is coloured.
 */
#include "effects/music_looks.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <utility>

#include "boards/key_fit.h"
#include "boards/mus_geo.h"
#include "effects/frame_rules.h"
#include "effects/render_routines.h"

namespace ovik {

namespace {

// The hash constants of the key hash, for the per-beat and per-cell sums
// below (all wrap at 32 bits).
constexpr uint32_t kA = 374761393u;
constexpr uint32_t kB = 668265263u;

// Taking the larger value per channel makes the result independent of the order of the beats, and
// overlapping beats do not add up beyond the brightest one.
void maxInto(Rgb& into, const Rgb& c) {
    into = {std::max(into.r, c.r), std::max(into.g, c.g), std::max(into.b, c.b)};
}

// The key's row on the board, top row 0, and the board's row count.
struct RowOf {
    int64_t n;
    int64_t row;
};
// Rounds to the nearest row, halves going down the board: with 6 rows y = 0.5 gives 2.5 and so row
// 3.
RowOf rowOf(double y) {
    const int64_t n = MusGeo::current().rows;
    return {n, static_cast<int64_t>(std::round(static_cast<double>(n - 1) * y))};
}

// How much of this key's row a level rising from the bottom row covers.
double bar(const RowOf& r, double v) {
    const double n = static_cast<double>(r.n);
    return clamp01((v - static_cast<double>(r.n - 1 - r.row) / n) * n);
}

// Keeps the low 32 bits, which is defined for negative values too: -1 becomes 4294967295.
uint32_t low32(int64_t v) {
    return static_cast<uint32_t>(static_cast<uint64_t>(v));
}

bool sameParity(int64_t a, int64_t b) {
    return ((a % 2) + 2) % 2 == ((b % 2) + 2) % 2;
}

// The centre names, kept as constants so that no text is built per key.
const std::string& centreName(MusicLook look) {
    static const std::string shock = "冲击波", core = "能量核心", rings = "频谱圆环",
                             bottomCore = "底部能量核心", bottomRings = "底部频谱圆环";
    switch (look) {
        case MusicLook::shockWave:
            return shock;
        case MusicLook::energyCore:
            return core;
        case MusicLook::bottomEnergyCore:
            return bottomCore;
        case MusicLook::bottomSpectrumRings:
            return bottomRings;
        default:
            return rings;
    }
}

// The glowing core disc with its pale pink rim.
Rgb core(const Stops& stops, double t, double x, double y, const Point& c, double R,
         double hueFall) {
    // Horizontal distance counts 2.6 times, which turns the circle into an ellipse in box
    // coordinates.
    const double e = std::hypot(2.6 * (x - c.x), y - c.y);
    const double rim = (e - R) / 0.08;
    const double h = 0.35 * std::exp(-rim * rim);
    // The disc reaches full strength a third of a unit inside R and is 0 from R outwards. At e = R
    // only the rim is left, which gives 0.35, 0.26 and 0.35 for the three channels.
    const double f = clamp01(3 * (R - e));
    const Rgb k = hgrad(stops, 0.02 * t + 0.92 - hueFall * e);
    return {k.r * f + (1 - k.r * f) * h, k.g * f + (0.75 - k.g * f) * h,
            k.b * f + (1 - k.b * f) * h};
}

}  // namespace

// The count is part of the return type. A surplus row does not compile, but a missing one would
// leave a value-initialised entry at the end.
const std::array<MusicLookRow, 18>& musicLooks() {
    static const std::array<MusicLookRow, 18> rows = {{
        {MusicLook::softSpectrum, "柔光频谱·"},
        {MusicLook::spectrumBars, "频谱柱·"},
        {MusicLook::beatFlash, "节拍闪光·"},
        {MusicLook::mirrorSpectrum, "镜像频谱·"},
        {MusicLook::soundWave, "声浪·"},
        {MusicLook::loopSpectrum, "律动环绕·"},
        {MusicLook::shockWave, "冲击波·"},
        {MusicLook::beatSparks, "节拍星火·"},
        {MusicLook::energyCore, "能量核心·"},
        {MusicLook::volumeBreath, "音量呼吸·"},
        {MusicLook::spectrumGlow, "频谱彩光·"},
        {MusicLook::dualSpectrum, "双向频谱·"},
        {MusicLook::spectrumRings, "频谱圆环·"},
        {MusicLook::bottomEnergyCore, "底部能量核心·"},
        {MusicLook::bottomSpectrumRings, "底部频谱圆环·"},
        {MusicLook::beatRipples, "节拍涟漪·"},
        {MusicLook::beatSweep, "节拍扫光·"},
        {MusicLook::beatChecker, "节拍棋盘·"},
    }};
    return rows;
}

const Palette& softSpectrumOriginal() {
    static const Palette p{
        "原版", {"#2A5CFF", "#00C8FF", "#3CF0A0", "#FFE6B4", "#FF6EC8", "#E020FF", "#7A3CFF"}};
    return p;
}

// Stops are moved into the one closure that is returned. centreName runs once here, so the
// closures look up the centre by a ready name for each key.
MusicFn musicLook(MusicLook look, Stops stops, SoftSources soft) {
    const std::string& centre = centreName(look);
    switch (look) {
        case MusicLook::softSpectrum:
            return [stops = std::move(stops), soft = std::move(soft)](
                       const Music& m, double t, double x, double y, const KeySlot& key) {
                const RowOf r = rowOf(y);
                const double xc = clamp01(x);
                const double v = soft.band(m, t, xc);
                // How many rows of light stand above this row's lower edge. The cap of 1.2 leaves
                // room above 1: with 6 rows the top row needs v of about 1.06 before it is full.
                const double A = static_cast<double>(r.n) * std::min(v, 1.2) -
                                 static_cast<double>(r.n - 1 - r.row);
                // Whitening starts one row below the tip and reaches its full 18% four rows below
                // it, so the tip keeps its pure colour.
                const double w = 0.18 * clamp01((A - 1) / 3);
                Rgb c = hgrad(stops, 0.02 * t + 0.8 * xc);
                c = {c.r + (1 - c.r) * w, c.g + (1 - c.g) * w, c.b + (1 - c.b) * w};
                // Dividing by 1.35 spreads the edge over more than one row, which softens it
                // further than bar does.
                const double level = soft.fade(key, t, smooth(clamp01(A / 1.35)));
                return times(c, level);
            };
        case MusicLook::spectrumBars:
            return [stops = std::move(stops)](const Music& m, double, double x, double y,
                                              const KeySlot&) {
                const RowOf r = rowOf(y);
                const double level = m.col(x);
                const double peak = m.colPeak(x);
                const double g = bar(r, level);
                const Rgb k = hgrad(stops, 0.85 * x);
                // The peak marker is drawn only on keys the bar hardly lights, so it does not
                // cover the bar itself.
                if (g < 0.3 && peak > 0.1) {
                    // The limit keeps a full peak on the board: with 6 rows a peak of 1 gives 6,
                    // cut to 5, which is row 0. A peak of 0.55 gives 3, which is row 2.
                    const double top = std::min(std::floor(peak * static_cast<double>(r.n)),
                                                static_cast<double>(r.n - 1));
                    if (static_cast<double>(r.row) == static_cast<double>(r.n - 1) - top &&
                        peakNear(peak, level)) {
                        return Rgb{k.r + 0.45 * (1 - k.r), k.g + 0.45 * (1 - k.g),
                                   k.b + 0.45 * (1 - k.b)};
                    }
                }
                return times(k, g);
            };
        case MusicLook::beatFlash:
            return [stops = std::move(stops)](const Music& m, double, double x, double y,
                                              const KeySlot&) {
                // The stops must not be empty, because N divides below.
                const auto N = static_cast<int64_t>(stops.size());
                // The double remainder keeps the index at 0 or above for a negative beat number.
                // With 7 stops beat 9 gives 2 / 7, so successive beats walk through the stops.
                const double p =
                    static_cast<double>(((m.beatN % N) + N) % N) / static_cast<double>(N);
                const double e = m.pulse(2.6);
                // At e = 1 the flash covers the board evenly. As e falls, the darkening grows with
                // the distance from the middle, so the light shrinks inwards: at e = 0.5 a corner
                // is down to about 0.46.
                const double a = 1 - 0.9 * (1 - e) * std::hypot(2.2 * (x - 0.5), y - 0.5);
                const double I = std::min(1.0, 0.85 * e * std::max(a, 0.0) + 0.25 * m.level);
                return times(hgrad(stops, p), I);
            };
        case MusicLook::mirrorSpectrum:
            return [stops = std::move(stops)](const Music& m, double t, double x, double y,
                                              const KeySlot&) {
                // Runs from 0 in the middle to 1 at both edges, so x = 0.25 and x = 0.75 read the
                // same column.
                const double mid = 2 * std::abs(x - 0.5);
                return times(hgrad(stops, 0.03 * t + 0.75 * mid), bar(rowOf(y), m.col(mid)));
            };
        case MusicLook::soundWave:
            return [stops = std::move(stops)](const Music& m, double t, double x, double y,
                                              const KeySlot&) {
                const double A = 0.22 * m.level + 0.06 + 0.3 * m.col(x) + 0.2 * m.pulse(5);
                // There are 1.4 waves across the box, and the -3.5 t term carries them to the
                // right at about 0.4 box widths per second.
                const double th = -3.5 * t + 2 * std::numbers::pi * 1.4 * x;
                const double w = 0.12 + 0.18 * m.bass;
                const double u1 = (y - (0.5 + A * std::sin(th))) / w;
                // The second wave is inverted, 0.7 times as high and 0.9 rad ahead, and it peaks
                // at 0.45, so it reads as an echo of the first.
                const double u2 = (y - (0.5 - 0.7 * A * std::sin(th + 0.9))) / w;
                const double I = std::max(std::exp(-u1 * u1), 0.45 * std::exp(-u2 * u2));
                return times(hgrad(stops, -0.08 * t + 0.7 * x), I);
            };
        case MusicLook::loopSpectrum:
            return [stops = std::move(stops)](const Music& m, double t, double x, double y,
                                              const KeySlot&) {
                // Shifts x by the difference between this board's mainX and that of k99 before the
                // loop position is taken; on the k99 geometry the shift is 0.
                const double shift = MusGeo::current().mainX - MusGeo::k99().mainX;
                const double q = loopPos(x - shift, y);
                // The column position rises from 0 at q = 0 to 1 at q = 0.5 and falls back to 0 at
                // q = 1, so both ends of the loop read the same column and no seam shows in the
                // level.
                const double v =
                    1.05 * std::pow(m.col(1 - std::abs(2 * q - 1)), 1.2) + 0.35 * m.pulse(5);
                return times(hgrad(stops, 0.04 * static_cast<double>(m.beatN) - 0.12 * t + q),
                             std::min(v, 1.0));
            };
        case MusicLook::shockWave:
            return [stops = std::move(stops), &centre](const Music& m, double, double x, double y,
                                                       const KeySlot&) {
                const Point c = musCenter(centre);
                const double e = std::hypot(3.2 * (x - c.x), y - c.y);
                Rgb out;
                for (int i = 0; i < m.beatCount; ++i) {
                    const MusicBeat& b = m.beats[static_cast<size_t>(i)];
                    // Written as a negated comparison so that a NaN age is skipped as well.
                    if (!(b.age < 1.3)) continue;
                    const double R = 3.4 * b.age;
                    // Reaches 0 exactly at the 1.3 s limit, so a ring fades out instead of being
                    // cut off. A full hit at age 0.65 has k = 0.5 and a radius of 2.21.
                    const double k = (0.5 + 0.5 * b.hit) * (1 - b.age / 1.3);
                    const double u = (e - R) / 0.28;
                    const double ring = std::exp(-u * u);
                    // A faint glow trails behind the front, strongest just inside the ring and
                    // weaker towards the centre.
                    const double fill = e < R ? 0.18 * std::exp(-2 * (R - e)) * k : 0.0;
                    maxInto(out,
                            times(hgrad(stops, 0.13 * static_cast<double>(b.n)), ring * k + fill));
                }
                return out;
            };
        case MusicLook::beatSparks:
            return [stops = std::move(stops)](const Music& m, double t, double x, double y,
                                              const KeySlot&) {
                const auto bx = static_cast<int64_t>(997 * x);
                const auto by = static_cast<int64_t>(991 * y);
                Rgb out;
                for (int i = 0; i < std::min(m.beatCount, 3); ++i) {
                    const MusicBeat& b = m.beats[static_cast<size_t>(i)];
                    if (!(b.age < 1.5)) continue;
                    // Depends only on the key's position and the beat number, so the same keys
                    // stay lit for the whole life of a beat.
                    const uint32_t which = low32(bx + 31 * by) * kA + low32(b.n) * kB;
                    // Stronger beats light more keys: a full hit takes hashes below 0.49, a hit of
                    // 0 only those below 0.14.
                    if (!(0.14 + 0.35 * b.hit > unitHash(which))) continue;
                    const uint32_t hue = low32(by + b.n) * kB + low32(bx) * kA;
                    maxInto(out, times(hgrad(stops, unitHash(hue)), std::exp(-3 * b.age)));
                }
                // Changes 12 times per second, so each choice of twinkling keys lasts about 83 ms.
                // At full treble, keys with a hash below 0.12 are raised to a pale minimum.
                const auto k = static_cast<int64_t>(12 * t);
                if (0.12 * m.treble > unitHash(low32(7 * bx + by) * kA + low32(k) * kB)) {
                    out = {std::max(out.r, 0.6), std::max(out.g, 0.6), std::max(out.b, 0.65)};
                }
                return out;
            };
        case MusicLook::energyCore:
            return [stops = std::move(stops), &centre](const Music& m, double t, double x, double y,
                                                       const KeySlot&) {
                // The 0.12 keeps a small core visible without any bass.
                const double R = 1.1 * m.bass + 0.12 + 0.2 * m.pulse(6);
                return core(stops, t, x, y, musCenter(centre), R, 0.35);
            };
        case MusicLook::volumeBreath:
            return [stops = std::move(stops)](const Music& m, double t, double x, double,
                                              const KeySlot&) {
                return times(hgrad(stops, 0.04 * t + 0.6 * x), std::pow(m.level, 0.9));
            };
        case MusicLook::spectrumGlow:
            return [stops = std::move(stops)](const Music& m, double t, double x, double,
                                              const KeySlot&) {
                return times(hgrad(stops, 0.02 * t + 0.8 * x), std::pow(m.col(x), 1.2));
            };
        case MusicLook::dualSpectrum:
            return [stops = std::move(stops)](const Music& m, double, double x, double y,
                                              const KeySlot&) {
                const double d = std::abs(y - 0.5);
                // Light grows from the middle row towards both edges. For a column at 0.5 the edge
                // value is 0.575: the key is full while 2 * d is at most 0.325 and dark from 0.575
                // on.
                const double e = clamp01(4 * (1.15 * m.col(x) - 2 * d));
                return times(hgrad(stops, 0.25 * x + 0.6 - 0.7 * d), e);
            };
        case MusicLook::spectrumRings:
        case MusicLook::bottomSpectrumRings: {
            const bool bottom = look == MusicLook::bottomSpectrumRings;
            return [stops = std::move(stops), &centre, bottom](const Music& m, double t, double x,
                                                               double y, const KeySlot&) {
                const Point c = musCenter(centre);
                const double h = std::hypot(2.4 * (x - c.x), y - c.y);
                // Scales the distance to a column position. For a centre at 0.5, 0.5 a corner is
                // 1.3 away, which gives 0.96; the bottom variant divides by more and is limited to
                // 1.
                const double r = bottom ? std::min(h / 1.85, 1.0) : h / 1.35;
                return times(hgrad(stops, -0.05 * t + 0.8 * r), std::pow(m.col(r), 1.3));
            };
        }
        case MusicLook::bottomEnergyCore:
            return [stops = std::move(stops), &centre](const Music& m, double t, double x, double y,
                                                       const KeySlot&) {
                const double R = 1.6 * m.bass + 0.25 + 0.3 * m.pulse(6);
                return core(stops, t, x, y, musCenter(centre), R, 0.3);
            };
        case MusicLook::beatRipples:
            return [stops = std::move(stops)](const Music& m, double, double x, double y,
                                              const KeySlot&) {
                // Scaled by the key fit's spread, so the ring widens along with that value. The
                // fit must be current on this thread before the first key.
                const double width = 0.2 * KeyFit::current().spread;
                Rgb out;
                for (int i = 0; i < m.beatCount; ++i) {
                    const MusicBeat& b = m.beats[static_cast<size_t>(i)];
                    if (!(b.age < 1.5)) continue;
                    const uint32_t s = low32(b.n) * kA;
                    // The addends are 1, 2 and 3 times kB, which draws separate values for x, y
                    // and hue from one beat number. The ranges keep the centre inside the box: x
                    // within 0.05..0.95 and y within 0.1..0.9.
                    const double cx = 0.05 + 0.9 * unitHash(s + 668265263u);
                    const double cy = 0.1 + 0.8 * unitHash(s + 1336530526u);
                    const double l = (std::hypot(3.2 * (x - cx), y - cy) - 2.6 * b.age) / width;
                    const double k = (0.5 + 0.5 * b.hit) * (1 - b.age / 1.5) * std::exp(-l * l);
                    maxInto(out, times(hgrad(stops, unitHash(s + 2004795789u)), k));
                }
                return out;
            };
        case MusicLook::beatSweep:
            return [stops = std::move(stops)](const Music& m, double, double x, double,
                                              const KeySlot&) {
                // Grows from 0 towards 1.2, so the bar starts 0.1 outside one edge and ends 0.1
                // outside the other. At age 0.2 it is 0.76, which puts an even beat at 0.66 and an
                // odd one at 0.34.
                const double e = 1.2 * (1 - std::exp(-5 * m.beatAge));
                // Odd beats run from right to left, even ones from left to
                // right; keys already passed keep a trail.
                const bool odd = !sameParity(m.beatN, 0);
                const double pos = odd ? 1.1 - e : e - 0.1;
                const bool passed = odd ? x > pos : x < pos;
                const double trail = passed ? 0.45 * std::exp(-4 * std::abs(pos - x)) : 0.0;
                const double u = (x - pos) / 0.07;
                const double I =
                    std::min(1.0, (trail + std::exp(-u * u)) * std::exp(-1.2 * m.beatAge));
                return times(hgrad(stops, 0.17 * static_cast<double>(m.beatN)), I);
            };
        case MusicLook::beatChecker:
            return [stops = std::move(stops)](const Music& m, double, double x, double y,
                                              const KeySlot&) {
                // Columns are a ninth of the box wide and rows go in pairs by integer division, so
                // rows 0 and 1 share a cell.
                const int64_t cell = static_cast<int64_t>(9 * x) + rowOf(y).row / 2;
                // The beat number's parity picks the lit half, so the halves swap on each beat.
                if (!sameParity(cell, m.beatN)) return Rgb{};
                return times(hgrad(stops, 0.13 * static_cast<double>(m.beatN)),
                             0.25 + 0.75 * m.pulse(3));
            };
    }
    // Reached only by a value that matches no case; the caller then gets a default-constructed
    // MusicFn.
    return {};
}

}  // namespace ovik
