/*
 * Computes the colour of one key at a time for the fixed music looks, and assembles the ambient
 * list from these and the palette families. Most fixed looks turn y into a board row, read a level
 * from the music frame and map it to a colour; the heart and the stars work from the key's own
 * place instead. The neon looks also pass through easing and fading objects that live outside the
 * function, while the others depend only on their arguments and the board. The list is built on
 * first use, and its order is the order of the push_back calls.
 */
#include "effects/music_ambient.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "boards/mus_geo.h"
#include "effects/color_routines.h"
#include "effects/frame_rules.h"
#include "effects/music_builder.h"
#include "effects/palettes.h"
#include "effects/render_routines.h"

namespace ovik {

namespace {

constexpr std::array<Rgb, 6> HEAT = {{
    {0, 0, 0},
    {0.35, 0, 0.7},
    {1, 0.08, 0.25},
    {1, 0.55, 0},
    {1, 0.95, 0.5},
    {1, 1, 1},
}};

constexpr std::array<Rgb, 5> FIRE = {{
    {0, 0, 0},
    {0.75, 0.04, 0},
    {1, 0.35, 0},
    {1, 0.75, 0.08},
    {1, 1, 0.55},
}};

// Where the four colour zones of the neon spectrum end (each starts where
// the one before ends).
constexpr std::array<double, 4> NEON_ZONES = {0.22, 0.47, 0.78, 1.01};

Rgb whiten(const Rgb& c, double w) {
    return {c.r + (1 - c.r) * w, c.g + (1 - c.g) * w, c.b + (1 - c.b) * w};
}

// The key's row on the board: R rows, r from the top, k from the bottom.
struct Row {
    // The lowest row has k = 0 and the top row r = 0, so r + k is R - 1 throughout.
    int64_t R;
    int64_t r;
    int64_t k;
    // How much of this row a bar of height v covers, 0..1. With R = 4 and k = 1, v = 0.4 gives
    // (0.4 - 0.25) * 4 = 0.6; rows below are full and rows above empty.
    double fill(double v) const {
        const double n = static_cast<double>(R);
        return clamp01((v - static_cast<double>(k) / n) * n);
    }
};
Row rowAt(double y) {
    const int64_t R = MusGeo::current().rows;
    const auto r = static_cast<int64_t>(std::round(static_cast<double>(R - 1) * y));
    return {R, r, R - 1 - r};
}

// A per-column flicker that changes 15 times a second, only while the bar
// has something to flicker.
double jitter(double x, double t, double level) {
    if (!(level > 0.01)) return 0;
    // Both casts truncate, so keys with the same x share a seed and the whole column flickers
    // together, holding each value for a fifteenth of a second.
    return (keyHash(static_cast<int64_t>(997 * x), static_cast<int64_t>(15 * t)) - 0.5) * 0.15;
}

// Whether the key sits in the row of the bar's falling peak while the bar
// itself is low there.
bool onPeakCap(const Row& row, double filled, double level, double peak) {
    if (!(filled < 0.3 && peak > 0.1)) return false;
    // With R = 6, a peak of 0.7 gives floor(4.2) = 4, the fifth row from the bottom. A peak of 1
    // would give 6, one row too high, hence the cap at R - 1.
    const double top =
        std::min(std::floor(peak * static_cast<double>(row.R)), static_cast<double>(row.R - 1));
    return static_cast<double>(row.r) == static_cast<double>(row.R - 1) - top &&
           peakNear(peak, level);
}

Rgb classicEq(const Music& m, double, double x, double y, const KeySlot&) {
    const Row row = rowAt(y);
    const Rgb c =
        hsv(0.33 - static_cast<double>(row.k) / static_cast<double>(row.R - 1) * 0.33, 1, 1);
    const double level = m.col(x);
    const double g = row.fill(level);
    if (onPeakCap(row, g, level, m.colPeak(x))) return {0.9, 0.9, 0.9};
    return times(c, g);
}

// The returned function holds ease and fade by reference, so both must outlive it. Brightness goes
// through the fade for each key, while the colour is computed afresh on each call.
MusicFn neonLook(EasedBands& ease, KeyFade& fade, bool flowing) {
    return
        [&ease, &fade, flowing](const Music& m, double t, double x, double y, const KeySlot& key) {
            const Row row = rowAt(y);
            const double level = ease.band(m, t, x);
            const double xc = clamp01(x);
            Rgb c;
            if (flowing) {
                c = neonRing(0.55 * t + xc * 2.4);
            } else {
                // The search stops at index 3 at the latest. For xc = 0.5 it passes 0.22 and 0.47
                // and settles on zone 2, which spans 0.47 to 0.78. The last end is 1.01, so xc = 1
                // still lies inside its zone.
                size_t i = 0;
                while (i < 3 && !(xc < NEON_ZONES[i])) ++i;
                const double s = i == 0 ? 0.0 : NEON_ZONES[i - 1];
                const double e = NEON_ZONES[i];
                const double zi = static_cast<double>(i);
                c = neonRing(clamp01((xc - s) / (e - s)) * 0.4 + zi + t / 6);
                // Each zone's right edge melts into the next zone's colour.
                if (i < 3) c = mix(c, neonRing(t / 6 + zi + 1), clamp01((xc - (e - 0.015)) / 0.03));
            }
            // Height of the bar above this row's lower edge, counted in rows. Without flicker,
            // level 0.5 on 6 rows gives 3.3 - 2 = 1.3 at k = 2, and a target of 0.45 + 0.55 * 0.12
            // = 0.516. Keys deeper inside the bar are brighter and whiter.
            const double v = static_cast<double>(row.R) * (level * 1.1 + jitter(x, t, level)) -
                             static_cast<double>(row.k);
            const double white = 0.14 * clamp01((v - 1.5) / 3);
            const double target = clamp01(v) * (0.45 + 0.55 * clamp01((v - 1) / 2.5));
            return times(whiten(c, white), fade.value(t, key, target));
        };
}

Rgb waterfall(const Music& m, double, double x, double y, const KeySlot&) {
    const Row row = rowAt(y);
    // Each row up reads one history step further back, so the bottom row is live. A flow level of
    // 0.5 gives g = 2.25, a quarter of the way from HEAT[2] to HEAT[3].
    const double g = 5 * clamp01(0.9 * m.histFlow(row.k, x));
    // At g = 5 the cap keeps i + 1 on the last stop, and the mix weight of 1 selects that stop.
    const auto i = std::min(static_cast<size_t>(g), size_t{4});
    return mix(HEAT[i], HEAT[i + 1], g - static_cast<double>(i));
}

Rgb heart(const Music& m, double, double, double, const KeySlot& key) {
    const double d = heartK(key);
    if (d < 1) {
        const double v = std::max(m.pulse(3.5), m.level * 0.8) * 0.55 + 0.45;
        return {v, 0.04 * v, 0.16 * v};
    }
    // Glow just outside the outline: with bass at 0 it ends at d = 1, with bass at 1 it reaches d
    // = 1.55.
    const double glow = 0.55 * clamp01((m.bass * 0.55 + 1 - d) * 4);
    // The ring is brightest where q is 0, at d = 1 + 2.6 * beatAge. Half a second after a beat
    // that is d = 2.3; the linear factor ends it at 1.1 seconds.
    const double q = (d - 1 - 2.6 * m.beatAge) / 0.22;
    const double ring = std::max(1 - m.beatAge / 1.1, 0.0) * std::exp(-q * q) * 0.8;
    const double v = std::max(glow, ring);
    return {v, 0.3 * v, 0.6 * v};
}

double bassOf(const std::array<double, Music::bandN>& row) {
    return (row[0] + row[1] + row[2]) / 3;
}

Rgb bassSurge(const Music& m, double, double, double y, const KeySlot&) {
    const Row row = rowAt(y);
    // The range is taken only over history rows that the board can show, at most histRows of them.
    const auto rows = static_cast<size_t>(std::min<int64_t>(Music::histRows, row.R));
    double lo = bassOf(m.hist[0]), hi = lo;
    for (size_t i = 1; i < rows; ++i) {
        const double a = bassOf(m.hist[i]);
        lo = std::min(lo, a);
        hi = std::max(hi, a);
    }
    const double u =
        bassOf(m.hist[static_cast<size_t>(std::min<int64_t>(row.k, Music::histRows - 1))]);
    // Brightness follows a row's place between the lowest and highest recent bass, so steady bass
    // stays dim however loud. With lo = 0.2 and hi = 0.8, the loudest row gets about 0.80 and the
    // quietest 0.064. The 0.12 keeps the divisor above 0 when all rows are equal.
    double v = clamp01(hi * 0.08 + (0.6 * hi + 0.4) * (u - lo) / (hi - lo + 0.12));
    if (m.tune.wave > 0) {
        // A beat wave running up from the bottom row.
        const double q = static_cast<double>(row.R) * m.beatAge / 0.35 - static_cast<double>(row.k);
        const double wave = (m.beatHit * 0.45 + 0.55) * m.tune.wave * std::exp(-q * q / 1.2) *
                            std::max(1 - m.beatAge / 0.6, 0.0);
        v = std::max(v, wave);
    }
    return hsv(0.72 + 0.25 * v, 1 - 0.5 * std::pow(v, 4), std::pow(v, 1.4));
}

Rgb starfield(const Music& m, double t, double x, double y, const KeySlot&) {
    // The hash depends on position alone, so a key stays a star or stays dark. The same u also
    // sets its twinkle phase and speed, and whether it flashes on beats.
    const double u = keyHash(static_cast<int64_t>(997 * x), static_cast<int64_t>(991 * y));
    if (u >= 0.35) return {};
    // The negative half of the sine is cut before the even power, which would otherwise turn it
    // into a second twinkle. The power of 8 narrows what is left to short flashes.
    const double g = std::pow(std::max(std::sin(50 * u + (3 * u + 1) * t), 0.0), 8);
    double h = (m.treble * 0.9 + 0.3) * g;
    if (u < 0.12) h += m.pulse(4) * 0.8;
    h = std::min(h, 1.0);
    return {0.85 * h, 0.9 * h, h};
}

Rgb flame(const Music& m, double t, double x, double y, const KeySlot&) {
    const Row row = rowAt(y);
    const double level = m.col(x);
    const double hb = static_cast<double>(row.k) / static_cast<double>(row.R - 1);
    // Level 0.5 without flicker saturates the bottom row; halfway up, (0.575 - 0.475) * 3 = 0.3,
    // dimmed by 0.8 to 0.24.
    const double f = clamp01((level * 1.15 + jitter(x, t, level) - 0.95 * hb) * 3) * (1 - 0.4 * hb);
    const double g = 4 * clamp01(f);
    const auto i = std::min(static_cast<size_t>(g), size_t{3});
    return mix(FIRE[i], FIRE[i + 1], g - static_cast<double>(i));
}

std::string familyName(MusicLook look, const std::string& palette) {
    for (const MusicLookRow& row : musicLooks()) {
        if (row.look == look) return std::string(row.prefix) + palette;
    }
    // A look without a row in the family table goes by the palette name alone.
    return palette;
}

}  // namespace

const std::vector<FixedMusicRow>& fixedMusicLooks() {
    static const std::vector<FixedMusicRow> rows = {
        {FixedMusicLook::classicEq, "经典均衡器"},    {FixedMusicLook::neon, "霓光频谱"},
        {FixedMusicLook::neonFlow, "霓光频谱(流彩)"}, {FixedMusicLook::waterfall, "频谱瀑布"},
        {FixedMusicLook::heart, "律动爱心"},          {FixedMusicLook::bassSurge, "低音上涌"},
        {FixedMusicLook::starfield, "律动星空"},      {FixedMusicLook::flame, "律动火焰"},
    };
    return rows;
}

MusicFn fixedMusicLook(FixedMusicLook look) {
    switch (look) {
        case FixedMusicLook::classicEq:
            return classicEq;
        case FixedMusicLook::neon:
            return neonLook(neonEase(), neonFade(), false);
        case FixedMusicLook::neonFlow:
            return neonLook(neonEase2(), neonFade2(), true);
        case FixedMusicLook::waterfall:
            return waterfall;
        case FixedMusicLook::heart:
            return heart;
        case FixedMusicLook::bassSurge:
            return bassSurge;
        case FixedMusicLook::starfield:
            return starfield;
        case FixedMusicLook::flame:
            return flame;
    }
    // Reached only by a value outside the enum.
    return {};
}

const std::vector<ReactiveEffect>& ambientMusic() {
    static const std::vector<ReactiveEffect> list = [] {
        std::vector<ReactiveEffect> out;
        struct Coloured {
            std::string name;
            Stops stops;
        };
        // Stops are converted once per palette here and reused by every family below.
        std::vector<Coloured> pal;
        for (const Palette& p : palettes()) pal.push_back({p.name, hsvStops(p.hexes)});

        for (const Coloured& p : pal) {
            for (MusicLook look : {MusicLook::spectrumBars, MusicLook::beatFlash}) {
                out.push_back(mus(familyName(look, p.name), musicLook(look, p.stops)));
            }
        }
        for (const FixedMusicRow& row : fixedMusicLooks()) {
            out.push_back(mus(std::string(row.name), fixedMusicLook(row.look)));
        }

        // The lambdas capture nothing and fetch the meter and the fade at each call. All soft
        // spectrum entries receive this same pair of sources.
        const SoftSources soft{
            [](const Music& m, double t, double x) { return softBandMeter().band(m, t, x); },
            [](const KeySlot& key, double t, double target) {
                return softFade().value(t, key, target);
            }};
        const Palette& original = softSpectrumOriginal();
        out.push_back(mus(familyName(MusicLook::softSpectrum, original.name),
                          musicLook(MusicLook::softSpectrum, hsvStops(original.hexes), soft)));
        for (const Coloured& p : pal) {
            out.push_back(mus(familyName(MusicLook::softSpectrum, p.name),
                              musicLook(MusicLook::softSpectrum, p.stops, soft)));
        }

        // The remaining fifteen families, palette by palette, in the order
        // of the family table after the soft spectrum, bars and flash.
        for (const Coloured& p : pal) {
            // Starting at 3 relies on the soft spectrum, bars and flash filling the first three
            // table rows; moving one of them would list a family twice and drop another.
            for (size_t i = 3; i < musicLooks().size(); ++i) {
                const MusicLook look = musicLooks()[i].look;
                out.push_back(mus(familyName(look, p.name), musicLook(look, p.stops)));
            }
        }
        return out;
    }();
    return list;
}

}  // namespace ovik
